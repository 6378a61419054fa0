// The journal's files on POSIX: a folder of mode 0700, files of mode 0600, flock for locks.

#include "journal/journal_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "charsets/encoding.h"
#include "files/posix/failures.h"
#include "files/posix/file_state.h"
#include "files/posix/on_disk_names.h"
#include "files/posix/on_disk_paths.h"
#include "files/posix/system_calls.h"

namespace pelloran::journal {

namespace {

int fdOf(const JournalFile& file) noexcept { return static_cast<int>(file.handle()); }

// A variable that names a relative path is ignored, as the XDG base directories ask.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// A folder on the journal's path that no other user can change: this user's or root's, and
// written by no one else, except a sticky folder of root's (such as /tmp), where others may
// add names but neither remove nor rename this user's.
bool safeOnPath(const struct stat& status) {
    if (status.st_uid != ::geteuid() && status.st_uid != 0) return false;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return (status.st_mode & S_ISVTX) != 0 && status.st_uid == 0;
}

// Each folder on the way to `path` (not `path` itself), from the root. A link on the way is
// safe where its own folder is; what it leads to is checked in the resolved path.
std::optional<std::filesystem::path> unsafeOnPath(SystemCalls& calls,
                                                  const std::filesystem::path& path,
                                                  bool followed) {
    std::filesystem::path sofar;
    for (const std::filesystem::path& part : path.parent_path()) {
        sofar /= part;
        struct stat status {};
        if (calls.fstatat(AT_FDCWD, sofar.c_str(), &status, followed ? 0 : AT_SYMLINK_NOFOLLOW) !=
            0) {
            return sofar;
        }
        if (S_ISLNK(status.st_mode)) continue;
        if (!S_ISDIR(status.st_mode) || !safeOnPath(status)) return sofar;
    }
    return std::nullopt;
}

FileIdentity identityOfFd(SystemCalls& calls, int fd) {
    struct stat status {};
    return calls.fstat(fd, &status) == 0 ? identityOf(status) : FileIdentity{};
}

}  // namespace

JournalFile::~JournalFile() {
    if (handle_ != kNone) ::close(fdOf(*this));
}

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNone) ::close(fdOf(*this));
        handle_ = other.release();
        calls_ = other.calls_;
    }
    return *this;
}

std::optional<std::filesystem::path> defaultJournalFolder() {
    if (auto state = absoluteVariable("XDG_STATE_HOME")) return *state / "pelloran";
    if (auto home = absoluteVariable("HOME")) return *home / ".local" / "state" / "pelloran";
    return std::nullopt;
}

Text shownPath(const std::filesystem::path& path) { return listedName(path.native()).text; }

Text ownerOnlyAdvice() { return gbkLiteral("请改为只有自己可以访问（chmod 700）"); }

FolderCheck secureFolder(SystemCalls& calls, const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return {FolderProblem::cannotCreate, failureOf(error.value()), {}};
    // Missing parents are made for this user alone too, as the XDG base directories ask.
    std::filesystem::path sofar;
    for (const std::filesystem::path& part : absolute) {
        sofar /= part;
        if (sofar == sofar.root_path()) continue;
        if (calls.mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
            return {FolderProblem::cannotCreate, failureOf(errno), {}};
        }
    }
    struct stat status {};
    if (calls.fstatat(AT_FDCWD, absolute.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return {FolderProblem::cannotCreate, failureOf(errno), {}};
    }
    if (S_ISLNK(status.st_mode)) return {FolderProblem::link, FileFailure::none, {}};
    if (!S_ISDIR(status.st_mode)) return {FolderProblem::notFolder, FileFailure::none, {}};
    if (status.st_uid != ::geteuid()) return {FolderProblem::otherOwner, FileFailure::none, {}};
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {FolderProblem::openToOthers, FileFailure::none, {}};
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return {FolderProblem::readableByOthers, FileFailure::none, {}};
    }
    // Whoever may rename a folder on the way may put another journal in its place.
    std::optional<std::filesystem::path> unsafe = unsafeOnPath(calls, absolute, false);
    if (!unsafe) {
        char real[PATH_MAX];
        if (calls.realpath(absolute.c_str(), real) == nullptr) {
            return {FolderProblem::cannotCreate, failureOf(errno), {}};
        }
        unsafe = unsafeOnPath(calls, real, true);
    }
    if (unsafe) return {FolderProblem::unsafeParent, FileFailure::none, *unsafe};
    return {};
}

OpenedFile openFile(SystemCalls& calls, const std::filesystem::path& path, Creation how) {
    int flags = (how == Creation::readExisting ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW |
                O_NOCTTY | O_NONBLOCK;
    if (how == Creation::createNew) flags |= O_CREAT | O_EXCL;
    const int fd = calls.open(path.c_str(), flags, 0600);
    if (fd < 0) return {JournalFile(), failureOf(errno)};
    JournalFile file(fd, calls);
    struct stat status {};
    if (calls.fstat(fd, &status) != 0) return {JournalFile(), failureOf(errno)};
    if (!S_ISREG(status.st_mode)) return {JournalFile(), FileFailure::notRegularFile};
    return {std::move(file), FileFailure::none};
}

namespace {

// A native path is its own on-disk path; a GBK one is mapped to the name it was listed from.
std::optional<std::string> onDiskPath(SystemCalls& calls, PathView path) {
    if (const NativePath* native = path.native()) return native->name;
    return mapPath(calls, *path.listed());
}

}  // namespace

std::optional<JournalFile> linkFile(SystemCalls& calls, PathView path, std::uint64_t size,
                                    const std::filesystem::path& folder, const std::string& name,
                                    std::uint32_t& mode) {
    const std::optional<std::string> onDisk = onDiskPath(calls, path);
    if (!onDisk) return std::nullopt;
    struct stat original {};
    if (calls.fstatat(AT_FDCWD, onDisk->c_str(), &original, 0) != 0 || !S_ISREG(original.st_mode) ||
        original.st_nlink != 1 || static_cast<std::uint64_t>(original.st_size) != size) {
        return std::nullopt;
    }
    const std::filesystem::path linked = folder / name;
    if (calls.linkat(AT_FDCWD, onDisk->c_str(), AT_FDCWD, linked.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return std::nullopt;
    }
    // Still the file looked at, and no one else linked it meanwhile.
    OpenedFile opened = openFile(calls, linked, Creation::readExisting);
    struct stat status {};
    if (!opened.file || calls.fstat(fdOf(opened.file), &status) != 0 ||
        status.st_dev != original.st_dev || status.st_ino != original.st_ino ||
        status.st_nlink != 2) {
        calls.unlinkat(AT_FDCWD, linked.c_str(), 0);
        return std::nullopt;
    }
    mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    return std::move(opened.file);
}

std::optional<FolderPlace> folderOf(SystemCalls& calls, PathView path) {
    const std::optional<std::string> onDisk = onDiskPath(calls, path);
    if (!onDisk) return std::nullopt;
    const std::string folder = splitPath(*onDisk).first;
    char real[PATH_MAX];
    if (calls.realpath(folder.c_str(), real) == nullptr) return std::nullopt;
    struct stat status {};
    if (calls.fstatat(AT_FDCWD, real, &status, 0) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return FolderPlace{identityOf(status), real};
}

ReachedFile reachFile(SystemCalls& calls, const FolderPlace& folder, PathView path) {
    ReachedFile reached;
    using Outcome = ReachedFile::Outcome;
    const auto fail = [&](Outcome outcome, int error = 0) {
        reached.outcome = outcome;
        if (error != 0) reached.failure = failureOf(error);
        return std::move(reached);
    };
    const std::optional<std::string> onDisk = onDiskPath(calls, path);
    if (!onDisk) return fail(Outcome::missing);
    reached.name = splitPath(*onDisk).second;
    // From the root, one folder at a time, none of them a link.
    int fd = calls.open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(Outcome::failed, errno);
    reached.folder = JournalFile(fd, calls);
    for (const std::filesystem::path& part : std::filesystem::path(folder.realPath)) {
        if (part == part.root_path() || part.empty()) continue;
        fd = calls.openat(fdOf(reached.folder), part.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) return fail(Outcome::throughLink);
            if (errno == ENOENT) return fail(Outcome::folderReplaced);
            return fail(Outcome::failed, errno);
        }
        reached.folder = JournalFile(fd, calls);
    }
    // The inode alone: a device number is not kept across a boot or a second mount (a stick
    // plugged in again, a disk behind device mapper), and an undo after a power cut must still
    // find its folder. A folder put in its place has another inode; the path was walked
    // without links, and the file's content is checked before anything is written.
    if (identityOfFd(calls, fdOf(reached.folder)).file != folder.identity.file) {
        return fail(Outcome::folderReplaced);
    }
    struct stat status {};
    if (calls.fstatat(fdOf(reached.folder), reached.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
        0) {
        return fail(errno == ENOENT ? Outcome::missing : Outcome::failed, errno);
    }
    if (S_ISLNK(status.st_mode)) return fail(Outcome::isLink);
    if (!S_ISREG(status.st_mode)) return fail(Outcome::notRegular);
    // The run left the file with one name; another since would keep the run's bytes.
    if (status.st_nlink != 1) return fail(Outcome::otherNames);
    reached.identity = identityOf(status);
    reached.outcome = Outcome::reached;
    return reached;
}

FileFailure putBack(const std::filesystem::path& kept, std::uint32_t mode, ReachedFile& target) {
    SystemCalls& calls = target.folder.calls();
    OpenedFile opened = openFile(calls, kept, Creation::readExisting);
    if (!opened.file) return opened.failure;
    if (calls.fchmod(fdOf(opened.file), static_cast<mode_t>(mode)) != 0) return failureOf(errno);
    // The mode must be on disk before the name is: a power cut after a rename that got there
    // first would leave the old bytes owner-only, and a later undo sees nothing left to do.
    if (calls.fsync(fdOf(opened.file)) != 0) return failureOf(errno);
    if (calls.renameat(AT_FDCWD, kept.c_str(), fdOf(target.folder), target.name.c_str()) != 0) {
        return failureOf(errno);
    }
    return calls.fsync(fdOf(target.folder)) == 0 ? FileFailure::none : failureOf(errno);
}

std::optional<LinkState> linkStateOf(JournalFile& file) {
    struct stat status {};
    if (file.calls().fstat(fdOf(file), &status) != 0) return std::nullopt;
    return LinkState{static_cast<std::uint64_t>(status.st_nlink),
                     static_cast<std::uint32_t>(status.st_mode & 07777)};
}

bool stillAt(PathView path, const std::filesystem::path&, JournalFile& file) {
    SystemCalls& calls = file.calls();
    const std::optional<std::string> onDisk = onDiskPath(calls, path);
    struct stat there {};
    return onDisk && calls.fstatat(AT_FDCWD, onDisk->c_str(), &there, 0) == 0 &&
           identityOf(there) == identityOfFd(calls, fdOf(file));
}

std::optional<std::uint64_t> volumeOf(JournalFile& file) {
    struct stat status {};
    if (file.calls().fstat(fdOf(file), &status) != 0) return std::nullopt;
    return identityOf(status).volume;
}

FileFailure ownerOnly(const std::filesystem::path&, JournalFile& file) {
    return file.calls().fchmod(fdOf(file), 0600) == 0 ? FileFailure::none : failureOf(errno);
}

FileFailure writeAt(JournalFile& file, std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote =
            file.calls().pwrite(fdOf(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote == 0 ? FileFailure::ioError : failureOf(errno);
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
        offset += static_cast<std::uint64_t>(wrote);
    }
    return FileFailure::none;
}

FileFailure readAt(JournalFile& file, std::uint64_t offset, char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t got = file.calls().pread(fdOf(file), out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? FileFailure::ioError : failureOf(errno);
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return FileFailure::none;
}

std::optional<std::uint64_t> sizeOf(JournalFile& file) {
    struct stat status {};
    if (file.calls().fstat(fdOf(file), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

FileFailure truncateTo(JournalFile& file, std::uint64_t size) {
    return file.calls().ftruncate(fdOf(file), static_cast<off_t>(size)) == 0 ? FileFailure::none
                                                                             : failureOf(errno);
}

FileFailure sync(JournalFile& file) {
    return file.calls().fdatasync(fdOf(file)) == 0 ? FileFailure::none : failureOf(errno);
}

FileFailure syncFolder(SystemCalls& calls, const std::filesystem::path& folder) {
    const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failureOf(errno);
    const JournalFile owner(fd, calls);
    return calls.fsync(fd) == 0 ? FileFailure::none : failureOf(errno);
}

Locking lock(JournalFile& file, LockKind kind, bool wait) {
    const int operation = (kind == LockKind::shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (file.calls().flock(fdOf(file), operation) == 0) return Locking::locked;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Locking::busy : Locking::failed;
    }
}

void unlock(JournalFile& file) { file.calls().flock(fdOf(file), LOCK_UN); }

}  // namespace pelloran::journal
