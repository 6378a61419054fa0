#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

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
    /// True when some entry of the on-disk folder lists as `component` only because characters
    /// of its name showed as '?'. The folder's lossy names are read once while it is unchanged,
    /// so asking for each of many such names stays linear.
    bool listsLossily(SystemCalls& calls, const std::string& folder, const Text& component);

private:
    std::optional<std::string> mappedFolderText_;
    std::string mappedFolder_;
    std::string resolvedFolderKey_;
    std::string resolvedFolder_;
    dev_t resolvedFolderDevice_ = 0;
    ino_t resolvedFolderInode_ = 0;
    std::string lossyFolder_;
    struct stat lossyFolderState_ {};
    std::vector<Text> lossyNames_;
};

}  // namespace pelloran
