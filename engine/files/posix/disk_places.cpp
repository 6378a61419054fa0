// Where files lie: their inode numbers. On ext4 and XFS an inode's number is its place in the
// inode table, and a file's blocks are allocated near its inode, so a run that visits files by
// inode writes neighbouring inode-table blocks in each flush instead of scattered ones.

#include <fcntl.h>
#include <sys/stat.h>

#include "files/file_access.h"
#include "files/posix/file_state.h"
#include "files/posix/folder_cache.h"
#include "files/posix/on_disk_paths.h"

namespace pelloran {

namespace {

template <typename Path>
std::vector<DiskPlace> placesOf(SystemCalls& calls, FolderCache& folders,
                                std::span<const Path> paths) {
    std::vector<DiskPlace> places(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<std::string> onDisk =
            folders.onDiskPath(calls, PathView(paths[i]), false);
        struct stat status {};
        if (!onDisk || calls.fstatat(AT_FDCWD, onDisk->c_str(), &status, 0) != 0) continue;
        places[i] = DiskPlace{identityOf(status), static_cast<std::uint64_t>(status.st_size)};
    }
    return places;
}

}  // namespace

std::vector<DiskPlace> FileAccess::diskPlaces(std::span<const Text> paths) {
    return placesOf(*calls_, *folders_, paths);
}

std::vector<DiskPlace> FileAccess::diskPlaces(std::span<const NativePath> paths) {
    return placesOf(*calls_, *folders_, paths);
}

std::optional<PathFacts> FileAccess::look(PathView path) {
    const std::optional<std::string> onDisk = folders_->onDiskPath(*calls_, path, false);
    struct stat status {};
    if (!onDisk || calls_->fstatat(AT_FDCWD, onDisk->c_str(), &status, 0) != 0) return std::nullopt;
    PathFacts facts;
    facts.identity = identityOf(status);
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.attributes = S_ISDIR(status.st_mode)   ? kDirectory
                       : S_ISREG(status.st_mode) ? kArchive
                                                 : kSystem;
    // The write's own rule: the owner's write bit cleared is read-only, for root too.
    if ((status.st_mode & S_IWUSR) == 0) facts.attributes |= kReadOnly;
    facts.finalPath = resolvedPath(*calls_, onDisk->c_str()).value_or(std::string());
    return facts;
}

}  // namespace pelloran
