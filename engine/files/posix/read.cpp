// Reading a whole file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "files/content_digest.h"
#include "files/file_access.h"
#include "files/posix/file_state.h"
#include "files/posix/folder_cache.h"
#include "files/posix/handles.h"
#include "files/posix/on_disk_paths.h"
#include "files/read_to_end.h"

namespace pelloran {

namespace {

// One read call; an interrupted one is tried again.
ReadChunk readSome(SystemCalls& calls, int fd, char* data, std::size_t room) {
    for (;;) {
        const ssize_t got = calls.read(fd, data, room);
        if (got >= 0) return {static_cast<std::size_t>(got), FileFailure::none};
        if (errno != EINTR) return {0, failureOf(errno)};
    }
}

}  // namespace

FileRead FileAccess::read(const Text& path, std::string reuse) {
    FileRead result;
    const auto fail = [&](ReadFailure failure) {
        result.failure = failure;
        reuse.clear();
        result.bytes = ByteBuffer(std::move(reuse));  // hands the storage back for reuse
        return std::move(result);
    };
    if (path.empty()) return fail(ReadFailure::missing);
    const std::optional<std::string> onDisk = folders_->onDiskPath(*calls_, path, false);
    if (!onDisk) return fail(ReadFailure::badName);

    // Only regular files are opened: opening a FIFO could block and opening a device could
    // act on it. O_NONBLOCK covers what is swapped in between the two looks.
    struct stat status {};
    if (calls_->fstatat(AT_FDCWD, onDisk->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const FileFailure failure = failureOf(errno);
        // A listed name that stood for characters GBK cannot hold names no file: say so
        // rather than that the file is gone.
        const std::string_view bytes = path.bytes();
        const std::size_t slash = bytes.rfind('/');
        const Text component(slash == std::string_view::npos ? bytes : bytes.substr(slash + 1));
        if (failure == FileFailure::missing && component.bytes().find('?') != std::string::npos &&
            folders_->listsLossily(*calls_, splitPath(*onDisk).first, component)) {
            return fail(FileFailure::badName);
        }
        return fail(failure);
    }
    const bool throughLink = S_ISLNK(status.st_mode);
    if (throughLink && calls_->fstatat(AT_FDCWD, onDisk->c_str(), &status, 0) != 0) {
        return fail(failureOf(errno));
    }
    if (!S_ISREG(status.st_mode)) return fail(ReadFailure::notRegularFile);
    Descriptor file(*calls_,
                    calls_->open(onDisk->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) return fail(failureOf(errno));
    // The clock is read before the state, so that any change after the state was taken
    // comes later than this moment.
    struct timespec now {};
    const bool clockKnown = calls_->clockGetTime(CLOCK_REALTIME, &now) == 0;
    struct stat opened {};
    if (calls_->fstat(file.get(), &opened) != 0) return fail(ReadFailure::ioError);
    if (!S_ISREG(opened.st_mode)) return fail(ReadFailure::notRegularFile);
    // Others may read meanwhile but not write. The lock is advisory: it keeps out writers
    // that take one (this tool, flock(1)), not a plain open. File systems without flock are
    // read unlocked.
    if (calls_->flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return fail(ReadFailure::locked);
    }
    if (const FileFailure failure = readToEnd(reuse, static_cast<std::size_t>(opened.st_size),
                                              [&](char* data, std::size_t room) {
                                                  return readSome(*calls_, file.get(), data, room);
                                              });
        failure != FileFailure::none) {
        return fail(failure);
    }

    std::optional<std::string> resolved;
    if (!throughLink && opened.st_dev == status.st_dev && opened.st_ino == status.st_ino) {
        const auto [folder, name] = splitPath(*onDisk);
        if (std::optional<std::string> real = folders_->resolvedFolder(*calls_, folder)) {
            resolved = (*real == "/" ? "" : std::move(*real)) + "/" + name;
        }
    } else {
        resolved = resolvedPath(*calls_, onDisk->c_str());
    }
    if (!resolved) return fail(ReadFailure::ioError);

    // The state is the one from before the read, so a change while reading shows as a change.
    std::optional<std::uint64_t> digest;
    const std::optional<std::int64_t> readAtNs =
        clockKnown ? std::optional(std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec)
                   : std::nullopt;
    if (isRacy(modifiedNs(opened), readAtNs)) digest = digestOf(reuse);
    result.state = FileState{identityOf(opened), opened.st_size, modifiedNs(opened),
                             std::move(*resolved), digest};
    result.bytes = ByteBuffer(std::move(reuse));
    return result;
}

}  // namespace pelloran
