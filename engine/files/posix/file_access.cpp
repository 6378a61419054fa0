/*
 * Builds the POSIX FileAccess: it keeps the given system calls by pointer and owns a fresh
 * FolderCache.
 */
#include "files/file_access.h"

#include "files/posix/folder_cache.h"

namespace pelloran {

const char kPathSeparator = '/';

FileAccess::FileAccess(SystemCalls& calls)
    : calls_(&calls), folders_(std::make_unique<FolderCache>()) {}
FileAccess::~FileAccess() = default;
FileAccess::FileAccess(FileAccess&&) noexcept = default;
FileAccess& FileAccess::operator=(FileAccess&&) noexcept = default;

}  // namespace pelloran
