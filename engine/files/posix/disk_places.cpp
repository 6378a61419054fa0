// Where files lie: their inode numbers. On ext4 and XFS an inode's number is its place in the
// inode table, and a file's blocks are allocated near its inode, so a run that visits files by
// inode writes neighbouring inode-table blocks in each flush instead of scattered ones.

#include <fcntl.h>
#include <sys/stat.h>

#include "files/file_access.h"
#include "files/posix/file_state.h"
#include "files/posix/folder_cache.h"

namespace pelloran {

std::vector<DiskPlace> FileAccess::diskPlaces(std::span<const Text> paths) {
    std::vector<DiskPlace> places(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<std::string> onDisk = folders_->onDiskPath(*calls_, paths[i], false);
        struct stat status {};
        if (!onDisk || calls_->fstatat(AT_FDCWD, onDisk->c_str(), &status, 0) != 0) continue;
        places[i] = DiskPlace{identityOf(status), static_cast<std::uint64_t>(status.st_size)};
    }
    return places;
}

}  // namespace pelloran
