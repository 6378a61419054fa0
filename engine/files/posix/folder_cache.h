#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "files/file_access.h"
#include "files/posix/system_calls.h"

namespace pelloran {

// A run opens every file of one folder, and mapping and resolving that folder anew for each
// file would cost some system calls and charset conversions per file.
class FolderCache {
public:
    /// The on-disk path of a GBK path, its folder mapped once for all the files in it.
    std::optional<std::string> onDiskPath(SystemCalls& calls, const Text& path, bool mayCreate);
    /// The resolved path of an on-disk folder.
    std::optional<std::string> resolvedFolder(SystemCalls& calls, const std::string& folder);

private:
    std::optional<std::string> mappedFolderText_;
    std::string mappedFolder_;
    std::string resolvedFolderKey_;
    std::string resolvedFolder_;
    dev_t resolvedFolderDevice_ = 0;
    ino_t resolvedFolderInode_ = 0;
};

}  // namespace pelloran
