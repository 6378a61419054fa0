// The plain forms of the file layer's operations, which only tests call.

#include "files/testing.h"

namespace pelloran {

namespace {

// The result says whether the new content is in place. A failed folder flush after the
// rename does not change that: the file holds the new content, whole and on disk, and only a
// crash right then could bring back the old one, whole as well.
bool putInPlace(FileAccess& files, PendingWrite pending) {
    if (!pending || !files.flush(pending) || !files.publish(pending)) return false;
    files.flushFolders();
    return true;
}

}  // namespace

bool write(FileAccess& files, const Text& path, std::span<const ByteBuffer> buffers) {
    return putInPlace(files, files.prepare(path, nullptr, buffers));
}

bool writeIfUnchanged(FileAccess& files, const Text& path, const FileState& expected,
                      std::span<const ByteBuffer> buffers) {
    return putInPlace(files, files.prepare(path, &expected, buffers));
}

ByteBuffer readWholeFile(const Text& path) { return FileAccess().read(path).bytes; }

bool writeWholeFile(const Text& path, std::span<const ByteBuffer> buffers) {
    FileAccess files;
    return write(files, path, buffers);
}

Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state) {
    return FileAccess().findFile(pattern, filter, state);
}

void closeFind(FindState& state) { FileAccess().closeFind(state); }

}  // namespace pelloran
