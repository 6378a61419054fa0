/*
 * Converts a stat result into the layer's terms: modification time in nanoseconds, a
 * device-and-inode identity, and whether two states agree.
 */
#pragma once

// A file's identity and state as the system calls show them, in the layer's own terms.

#include <sys/stat.h>

#include <cstdint>

#include "files/file_access.h"

namespace pelloran {

inline std::int64_t modifiedNs(const struct stat& status) noexcept {
    // Seconds 5 and nanoseconds 250 give 5'000'000'250.
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
           status.st_mtim.tv_nsec;
}

inline FileIdentity identityOf(const struct stat& status) noexcept {
    // The inode fills the pair's second half; its first is always 0 here.
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        {0, static_cast<std::uint64_t>(status.st_ino)}};
}

inline bool sameState(const struct stat& status, const FileState& state) noexcept {
    // Owner and mode changes are not compared.
    return identityOf(status) == state.identity && status.st_size == state.size &&
           modifiedNs(status) == state.modifiedNs;
}

inline bool sameState(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           modifiedNs(a) == modifiedNs(b);
}

}  // namespace pelloran
