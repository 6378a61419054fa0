#pragma once

// A digest of a file's content, to tell later whether it still holds the same bytes when its
// size and modification time cannot tell.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

/// A change to a file in the same tick of the file system's clock as an earlier change leaves
/// its modification time as it was; with the same size, nothing in its state then shows it. A
/// file whose time is this close to the moment it is read, or later, may be changed so after
/// the read: its content is compared again just before it is replaced, as version-control
/// tools treat racy files. The window covers FAT's two-second resolution and the lag of the
/// clock that stamps files behind the one read at the read.
inline constexpr std::int64_t kRacyWindowNs = 3'000'000'000;

/// Whether a file modified at `modifiedNs` and read at `readAtNs` (the same clock and epoch)
/// is racy; without a clock nothing is known to be old enough.
bool isRacy(std::int64_t modifiedNs, std::optional<std::int64_t> readAtNs) noexcept;

/// Reads into the buffer: how many bytes it gave, 0 at the end, nothing on an error.
using ReadSome = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;
/// The digest of everything `read` gives until its end, in pieces of the digest's choosing;
/// nothing when a read fails.
std::optional<std::uint64_t> digestOfReads(const ReadSome& read);

}  // namespace pelloran
