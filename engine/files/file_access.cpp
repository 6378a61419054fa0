// What the file layer does alike on every platform, on top of each platform's own steps.

#include "files/file_access.h"

#include <algorithm>

namespace pelloran {

namespace {

// The result says whether the new content is in place. A failed folder flush after the
// rename does not change that: the file holds the new content, whole and on disk, and only a
// crash right then could bring back the old one, whole as well.
bool putInPlace(FileAccess& files, PendingWrite pending) {
    if (!pending || !files.flush(pending) || !files.publish(pending)) return false;
    files.flushFolder(pending);
    return true;
}

}  // namespace

bool FileAccess::write(const Text& path, std::span<const ByteBuffer> buffers) {
    return putInPlace(*this, prepare(path, nullptr, buffers));
}

bool FileAccess::writeIfUnchanged(const Text& path, const FileState& expected,
                                  std::span<const ByteBuffer> buffers) {
    return putInPlace(*this, prepare(path, &expected, buffers));
}

PendingWrite FileAccess::prepare(const Text& path, const FileState* expected,
                                 std::span<const ByteBuffer> buffers) {
    return prepare(path, expected, [buffers](const ContentSink& sink) {
        return std::all_of(buffers.begin(), buffers.end(),
                           [&](const ByteBuffer& buffer) { return sink(buffer.bytes()); });
    });
}

ByteBuffer readWholeFile(const Text& path) { return FileAccess().read(path).bytes; }

bool writeWholeFile(const Text& path, std::span<const ByteBuffer> buffers) {
    return FileAccess().write(path, buffers);
}

Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state) {
    return FileAccess().findFile(pattern, filter, state);
}

void closeFind(FindState& state) { FileAccess().closeFind(state); }

}  // namespace pelloran
