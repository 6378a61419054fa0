#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "files/posix/descriptor_closer.h"
#include "files/posix/handles.h"
#include "files/posix/system_calls.h"

namespace pelloran {

// A run opens every file of one folder, and mapping and resolving that folder anew for each
// file would cost some system calls and charset conversions per file.
class FolderCache {
public:
    /// The on-disk path of a GBK path, its folder mapped once for all the files in it.
    std::optional<std::string> onDiskPath(SystemCalls& calls, const Text& path, bool mayCreate);
    /// As above; a native path is its own on-disk path.
    std::optional<std::string> onDiskPath(SystemCalls& calls, PathView path, bool mayCreate) {
        if (const NativePath* native = path.native()) return native->name;
        return onDiskPath(calls, *path.listed(), mayCreate);
    }
    /// The resolved path of an on-disk folder.
    std::optional<std::string> resolvedFolder(SystemCalls& calls, const std::string& folder);
    /// True when some entry of the on-disk folder lists as `component` only because characters
    /// of its name showed as '?'. The folder's lossy names are read once while it is unchanged,
    /// so asking for each of many such names stays linear.
    bool listsLossily(SystemCalls& calls, const std::string& folder, const Text& component);
    /// The open on-disk folder, shared by the writes prepared in it while any of them is
    /// pending: one descriptor for a batch rather than one per file. Invalid when it cannot be
    /// opened (errno tells why).
    std::shared_ptr<const Descriptor> openFolder(SystemCalls& calls, const std::string& folder);

    /// A folder that got a new name since its file system was last flushed.
    struct RenamedFolder {
        std::shared_ptr<const Descriptor> folder;
        dev_t device = 0;
    };
    /// Each such folder once, until flushFolders or a syncfs of its device makes it durable.
    std::vector<RenamedFolder> renamedFolders;

    /// Closes replaced files off the writing thread; only with the real calls, so that a test's
    /// calls see every close in order, on the thread that makes the others.
    std::unique_ptr<DescriptorCloser> closer;

private:
    std::string openFolderPath_;
    std::weak_ptr<const Descriptor> openFolder_;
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
