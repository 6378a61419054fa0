#pragma once

// The file layer's operations in their plain forms, for tests: a whole write in one call, and
// reads, writes and searches on the real system calls. The program takes a write in its steps
// (FileAccess::prepare and what follows) and searches through a FileAccess of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "files/file_access.h"

namespace pelloran {

/// Replaces the file's content safely (temporary file, flush, rename, folder flush); creates a
/// missing file. True when the new content is in place.
bool write(FileAccess& files, const Text& path, std::span<const ByteBuffer> buffers);
/// As write, but only while the file is still as `expected`; never creates a file.
/// True when the new content is in place.
bool writeIfUnchanged(FileAccess& files, const Text& path, const FileState& expected,
                      std::span<const ByteBuffer> buffers);

/// The plain operations, on the real system calls.
ByteBuffer readWholeFile(const Text& path);
/// True when the file holds the new content, even if flushing its folder afterwards failed.
bool writeWholeFile(const Text& path, std::span<const ByteBuffer> buffers);
template <typename... More>
bool writeWholeFile(const Text& path, const ByteBuffer& first, const More&... more) {
    if constexpr (sizeof...(More) == 0) {
        return writeWholeFile(path, std::span<const ByteBuffer>(&first, 1));
    } else {
        const ByteBuffer* parts[] = {&first, &more...};
        std::vector<ByteBuffer> buffers;
        for (const ByteBuffer* part : parts) buffers.push_back(*part);
        return writeWholeFile(path, std::span<const ByteBuffer>(buffers));
    }
}
Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state);
void closeFind(FindState& state);

}  // namespace pelloran
