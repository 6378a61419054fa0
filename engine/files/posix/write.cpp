// The POSIX steps of the crash-safe write (files/write.cpp): the temporary file is created
// beside the target, flushed with fsync or syncfs, and renamed over the target.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/content_digest.h"
#include "files/file_access.h"
#include "files/platform.h"
#include "files/posix/failures.h"
#include "files/posix/file_metadata.h"
#include "files/posix/file_state.h"
#include "files/posix/on_disk_paths.h"
#include "files/posix/temporary_files.h"

namespace pelloran {

PendingWriteData::~PendingWriteData() {
    temp.reset();
    if (!published && !tempName.empty()) calls->unlinkat(folder->get(), tempName.c_str(), 0);
}

namespace {

// Writes every byte; a short write is retried for the rest, so that the call that cannot go
// on reports why (ENOSPC, EFBIG) instead of the file being cut short silently.
bool writeEvery(SystemCalls& calls, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = calls.write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote == 0) errno = EIO;  // no progress and no reason: call it a device error
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Kernels before 5.8 let syncfs report success even when writing back failed.
bool syncfsReportsErrors(SystemCalls& calls) {
    struct utsname name {};
    if (calls.uname(&name) != 0) return false;
    int major = 0;
    int minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
}

// Linux hands syncfs on to a FUSE driver only for virtiofs: elsewhere (exFAT, NTFS and FAT
// through FUSE) the driver's buffers and its device stay unflushed, while fsync reaches it.
// The kernel's FAT and exFAT write their buffers back on syncfs but never flush the device's
// cache, which their fsync does: a disk may then keep a rename and lose the data before it.
// Files there are flushed one by one.
bool syncfsFlushes(SystemCalls& calls, int fd) {
    constexpr decltype(statfs::f_type) kFuse = 0x65735546;   // FUSE_SUPER_MAGIC
    constexpr decltype(statfs::f_type) kFat = 0x4d44;        // MSDOS_SUPER_MAGIC
    constexpr decltype(statfs::f_type) kExfat = 0x2011BAB0;  // EXFAT_SUPER_MAGIC
    struct statfs status {};
    return calls.fstatfs(fd, &status) == 0 && status.f_type != kFuse && status.f_type != kFat &&
           status.f_type != kExfat;
}

// The digest of what the target holds now, read through the descriptor that holds its lock
// (never read before, so at the start of the file); nothing when it cannot be read.
std::optional<std::uint64_t> digestOfTarget(SystemCalls& calls, int target) {
    return digestOfReads([&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        for (;;) {
            const ssize_t got = calls.read(target, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::nullopt;
        }
    });
}

}  // namespace

// Opens the target's folder and finds the file to write: the target itself, or the file of
// the same folder that a link leads to. A file that vanished since it was read (`expected`)
// is not created again.
FileFailure findTarget(SystemCalls& calls, FolderCache& folders, PathView path,
                       const FileState* expected, PendingWriteData& data) {
    const std::optional<std::string> mapped = folders.onDiskPath(calls, path, expected == nullptr);
    if (!mapped) return FileFailure::badName;
    const std::string& onDisk = *mapped;
    auto [folderPath, name] = splitPath(onDisk);
    if (name.empty() || name == "." || name == "..") return FileFailure::notRegularFile;
    data.folder = folders.openFolder(calls, folderPath);
    if (!data.folder->valid()) return failureOf(errno);
    const int folder = data.folder->get();

    struct stat status {};
    if (calls.fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        data.targetName = std::move(name);
        if (errno != ENOENT) return failureOf(errno);
        return expected ? FileFailure::missing : FileFailure::none;
    }
    data.targetExisted = true;
    if (S_ISLNK(status.st_mode)) {
        // Written through only when the link leads to a file of the same folder, so that a
        // planted link cannot make the tool rewrite a file elsewhere. A dangling link fails
        // here too: it is never turned into a file.
        const std::optional<std::string> target = resolvedPath(calls, onDisk.c_str());
        if (!target) return errno == ENOENT ? FileFailure::notRegularFile : failureOf(errno);
        const std::optional<std::string> realFolder = resolvedPath(calls, folderPath.c_str());
        if (!realFolder) return failureOf(errno);
        auto [targetFolder, targetName] = splitPath(*target);
        if (targetFolder != *realFolder) return FileFailure::outsideFolder;
        name = std::move(targetName);
        if (calls.fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return failureOf(errno);
        }
    }
    if (!S_ISREG(status.st_mode)) return FileFailure::notRegularFile;
    data.targetName = std::move(name);
    // Kept to check that the file opened next is the one looked at.
    data.targetState = status;
    return FileFailure::none;
}

// Opens an existing target and checks it is still the file found (and, with `expected`,
// still as it was read), may be written, and is not being written by anyone else; then
// holds its lock until the rename.
FileFailure claimTarget(SystemCalls& calls, PendingWriteData& data, const FileState* expected) {
    if (!data.targetExisted) return FileFailure::none;
    const int folder = data.folder->get();
    const char* name = data.targetName.c_str();
    const struct stat found = data.targetState;
    data.target = Descriptor(
        calls,
        calls.openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!data.target.valid() && errno == EACCES) {
        // A file its owner may write but not read is still written.
        data.target = Descriptor(
            calls,
            calls.openat(folder, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    }
    if (!data.target.valid()) return failureOf(errno);
    const int target = data.target.get();
    if (calls.fstat(target, &data.targetState) != 0) return failureOf(errno);
    if (!S_ISREG(data.targetState.st_mode) || data.targetState.st_ino != found.st_ino ||
        data.targetState.st_dev != found.st_dev) {
        return FileFailure::changed;
    }
    if (expected && !sameState(data.targetState, *expected)) return FileFailure::changed;

    // The owner's write bit cleared means read-only to this tool, for root too: the user
    // marked the file so that it is not changed, and root could change it regardless.
    // Beyond that, whatever keeps this process from writing.
    if ((data.targetState.st_mode & S_IWUSR) == 0) return FileFailure::readOnly;
    int flags = 0;
    if (calls.getInodeFlags(target, &flags) == 0 &&
        (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
        return FileFailure::readOnly;
    }
    if (calls.faccessat(folder, name, W_OK, AT_EACCESS) != 0) return failureOf(errno);
    // Nobody else may write while the new content is put in place. Advisory, like the
    // reader's lock: it excludes those who take one, not a plain open.
    if (calls.flock(target, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return FileFailure::locked;
    }
    return FileFailure::none;
}

// Creates the temporary file under a fresh name and locks it: a temporary file left unlocked
// was left by a write that died.
FileFailure createTemporary(SystemCalls& calls, PendingWriteData& data) {
    // An existing file's content is private until its permissions are copied; a new file gets
    // 0666 less the umask, as any newly created file.
    const mode_t createMode = data.targetExisted ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tempName = freshTemporaryName(data.targetName);
        data.temp =
            Descriptor(calls, calls.openat(data.folder->get(), tempName.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (data.temp.valid()) {
            data.tempName = std::move(tempName);
            calls.flock(data.temp.get(), LOCK_EX | LOCK_NB);
            return FileFailure::none;
        }
        // Among others, a folder where no file may be created.
        if (errno != EEXIST) return failureOf(errno);
    }
    return FileFailure::ioError;
}

// Every byte; a short write is retried for the rest (writeEvery).
FileFailure writeAll(SystemCalls& calls, PendingWriteData& data, std::string_view bytes) {
    if (writeEvery(calls, data.temp.get(), bytes)) return FileFailure::none;
    return errno != 0 ? failureOf(errno) : FileFailure::ioError;
}

// Mode, owner and extended attributes are copied once the content is written.
FileFailure finishTemporary(SystemCalls& calls, PendingWriteData& data) {
    const int temp = data.temp.get();
    if (data.targetExisted && !copyMetadata(calls, data.target.get(), data.targetState, temp)) {
        return FileFailure::metadataNotKept;
    }
    struct stat tempStatus {};
    if (calls.fstat(temp, &tempStatus) != 0) return failureOf(errno);
    data.device = tempStatus.st_dev;
    return FileFailure::none;
}

FileFailure flushTemporary(SystemCalls& calls, PendingWriteData& data) {
    return calls.fsync(data.temp.get()) == 0 ? FileFailure::none : failureOf(errno);
}

bool FileAccess::flushFileSystem(std::span<PendingWrite> pendings) {
    if (!syncfsReportsErrors(*calls_)) return false;
    bool allFlushed = true;
    std::vector<dev_t> synced;
    std::vector<dev_t> failed;
    for (PendingWrite& pending : pendings) {
        if (!pending || pending.data_->published) {
            allFlushed = false;
            continue;
        }
        PendingWriteData& data = *pending.data_;
        const auto seen = [&](const std::vector<dev_t>& devices) {
            return std::find(devices.begin(), devices.end(), data.device) != devices.end();
        };
        if (!seen(synced) && !seen(failed)) {
            (syncfsFlushes(*calls_, data.temp.get()) && calls_->syncfs(data.temp.get()) == 0
                 ? synced
                 : failed)
                .push_back(data.device);
        }
        if (seen(synced)) {
            data.flushed = true;
        } else {
            allFlushed = false;
        }
    }
    // The same syncfs made every earlier rename on its file system durable.
    std::erase_if(folders_->renamedFolders, [&](const FolderCache::RenamedFolder& renamed) {
        return std::find(synced.begin(), synced.end(), renamed.device) != synced.end();
    });
    return allFlushed;
}

FileFailure putInPlace(SystemCalls& calls, PendingWriteData& data) {
    const int folder = data.folder->get();
    // Only the file that was checked and locked is replaced, and a file that appeared since a
    // missing one was prepared is not overwritten unchecked.
    struct stat now {};
    const bool exists =
        calls.fstatat(folder, data.targetName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    const int lookError = errno;
    if (data.targetExisted) {
        if (!exists) return lookError == ENOENT ? FileFailure::missing : failureOf(lookError);
        if (!S_ISREG(now.st_mode) || !sameState(now, data.targetState)) {
            return FileFailure::changed;
        }
        // A file changed in the tick it was read in shows it only in its content.
        if (data.expectedDigest &&
            digestOfTarget(calls, data.target.get()) != data.expectedDigest) {
            return FileFailure::changed;
        }
    } else if (exists) {
        return FileFailure::changed;
    } else if (lookError != ENOENT) {
        return failureOf(lookError);
    }
    // The rename gives the name a new inode: other hard links to the old one keep the old
    // content and become separate files (nothing is lost; the original is not written in
    // place because a failure half-way would cut it).
    if (calls.renameat(folder, data.tempName.c_str(), folder, data.targetName.c_str()) != 0) {
        return failureOf(errno);
    }
    data.published = true;
    data.temp.reset();
    // The target, now the replaced file, stays open until the write is released: closing it
    // is what frees its old content.
    return FileFailure::none;
}

void noteNewName(FolderCache& folders, const PendingWriteData& data) {
    std::vector<FolderCache::RenamedFolder>& renamed = folders.renamedFolders;
    const bool noted = std::any_of(renamed.begin(), renamed.end(), [&](const auto& folder) {
        return folder.folder == data.folder;
    });
    if (!noted) renamed.push_back({data.folder, data.device});
}

bool flushNotedFolders(SystemCalls& calls, FolderCache& folders) {
    bool durable = true;
    for (const FolderCache::RenamedFolder& renamed : folders.renamedFolders) {
        durable = calls.fsync(renamed.folder->get()) == 0 && durable;
    }
    folders.renamedFolders.clear();
    return durable;
}

void FileAccess::release(PendingWrite pending) {
    if (!pending || !pending.data_->published || calls_ != &realSystemCalls()) return;
    // Unlocked now, so that another name of the replaced file (a hard link) can be read at once.
    Descriptor& target = pending.data_->target;
    if (!target.valid()) return;
    calls_->flock(target.get(), LOCK_UN);
    if (!folders_->closer) folders_->closer = std::make_unique<DescriptorCloser>(*calls_);
    folders_->closer->close(std::move(target));
}

void FileAccess::finishReleases() {
    if (folders_->closer) folders_->closer->finish();
}

}  // namespace pelloran
