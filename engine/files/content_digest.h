#pragma once

// A digest of a file's content, to tell later whether it still holds the same bytes when its
// size and modification time cannot tell.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelloran {

/// A 64-bit hash of bytes given in pieces of any size: not a defence against anyone, only a
/// check that other content than before is there. Fast enough to run over a file in the time
/// it takes to read it.
class ContentDigest {
public:
    void add(std::string_view bytes) noexcept;
    std::uint64_t value() const noexcept;

private:
    void mix(std::uint64_t word) noexcept;

    std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
    std::uint64_t length_ = 0;
    std::array<unsigned char, 8> pending_{};
    std::size_t pendingSize_ = 0;
};

/// The digest of `bytes` in one piece.
std::uint64_t digestOf(std::string_view bytes) noexcept;

}  // namespace pelloran
