// What FileAccess is on every platform: its calls and the state it keeps between them.

#include "files/file_access.h"

#include "files/platform.h"

namespace pelloran {

FileAccess::FileAccess(SystemCalls& calls)
    : calls_(&calls), folders_(std::make_unique<FolderCache>()) {}
FileAccess::~FileAccess() = default;
FileAccess::FileAccess(FileAccess&&) noexcept = default;
FileAccess& FileAccess::operator=(FileAccess&&) noexcept = default;

}  // namespace pelloran
