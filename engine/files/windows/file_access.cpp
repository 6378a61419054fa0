#include "files/file_access.h"

#include "files/windows/system_calls.h"

namespace pelloran {

// Paths are made absolute on every call: Windows resolves a folder's name on its own, and
// keeps no cached state a test could trip over.
class FolderCache {};

const char kPathSeparator = '\\';

FileAccess::FileAccess(SystemCalls& calls)
    : calls_(&calls), folders_(std::make_unique<FolderCache>()) {}
FileAccess::~FileAccess() = default;
FileAccess::FileAccess(FileAccess&&) noexcept = default;
FileAccess& FileAccess::operator=(FileAccess&&) noexcept = default;

}  // namespace pelloran
