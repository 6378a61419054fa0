#pragma once

#include <cstddef>
#include <cstdint>

namespace pelloran::gbk {

// Two-byte codes: a first byte from 0x81 to 0xFE, a second from 0x40 to 0xFE.
inline constexpr unsigned kFirstLead = 0x81;
inline constexpr unsigned kFirstTrail = 0x40;
inline constexpr std::size_t kLeadCount = 0xFE - kFirstLead + 1;
inline constexpr std::size_t kTrailCount = 0xFE - kFirstTrail + 1;

/// The character of each code, or 0 where there is none (generated from glibc).
extern const std::uint16_t kToUnicode[kLeadCount][kTrailCount];

}  // namespace pelloran::gbk
