#include "files/file_access.h"

namespace pelloran {

ByteBuffer readWholeFile(const Text& path) { return FileAccess().read(path).bytes; }

bool writeWholeFile(const Text& path, std::span<const ByteBuffer> buffers) {
    return FileAccess().write(path, buffers);
}

Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state) {
    return FileAccess().findFile(pattern, filter, state);
}

void closeFind(FindState& state) { FileAccess().closeFind(state); }

}  // namespace pelloran
