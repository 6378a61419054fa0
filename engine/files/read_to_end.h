#pragma once

// Reading a file to its end into a reused buffer, over any platform's read call.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "files/file_access.h"
#include "values/large_buffer.h"

namespace pelloran {

/// What one read call gave: a count of bytes (0 at the end of the file), or a failure.
struct ReadChunk {
    std::size_t count = 0;
    FileFailure failure = FileFailure::none;
};

/// Reads until `readSome(data, room)` says the file has ended: one call may return less than
/// asked, so a single call could silently cut the file. The buffer is sized for
/// `expectedSize` and grows for a file that grew since; on failure it is left empty.
template <typename ReadSome>
FileFailure readToEnd(std::string& buffer, std::size_t expectedSize, ReadSome readSome) noexcept {
    // A file larger than memory gives the empty buffer, not the end of the process that a
    // failed allocation otherwise means: ask malloc, which does not end it, before the string.
    constexpr std::size_t kProbeFrom = std::size_t{64} << 20;
    if (expectedSize >= kProbeFrom && expectedSize >= buffer.capacity()) {
        void* probe = expectedSize < SIZE_MAX ? std::malloc(expectedSize + 1) : nullptr;
        if (!probe) return FileFailure::outOfMemory;
        std::free(probe);
    }
    try {
        // The spare byte lets the read that meets the end of the file go without growing.
        // Growing a string zero-fills the new part only: a reused buffer that held a file of
        // about this size is not written twice.
        reserveLarge(buffer, expectedSize + 1);
        buffer.resize(expectedSize + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == buffer.size()) buffer.resize(filled + filled / 2 + 4096);
            const ReadChunk chunk = readSome(buffer.data() + filled, buffer.size() - filled);
            if (chunk.failure != FileFailure::none) {
                buffer.clear();
                return chunk.failure;
            }
            if (chunk.count == 0) break;
            filled += chunk.count;
        }
        buffer.resize(filled);
        return FileFailure::none;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    buffer.clear();
    return FileFailure::outOfMemory;
}

}  // namespace pelloran
