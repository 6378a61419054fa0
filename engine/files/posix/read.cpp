// Opening, reading and naming a file to read it whole.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "files/platform.h"
#include "files/posix/failures.h"
#include "files/posix/file_state.h"
#include "files/posix/on_disk_paths.h"

namespace pelloran {

FileFailure openToRead(SystemCalls& calls, FolderCache& folders, PathView path,
                       ReadSource& source) {
    std::optional<std::string> onDisk = folders.onDiskPath(calls, path, false);
    if (!onDisk) return FileFailure::badName;
    source.onDisk = std::move(*onDisk);
    const char* name = source.onDisk.c_str();

    // Only regular files are opened: opening a FIFO could block and opening a device could
    // act on it. O_NONBLOCK covers what is swapped in between the two looks.
    struct stat& status = source.looked;
    if (calls.fstatat(AT_FDCWD, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const FileFailure failure = failureOf(errno);
        // A listed name that stood for characters GBK cannot hold names no file: say so
        // rather than that the file is gone.
        if (!path.listed()) return failure;
        const std::string_view bytes = path.listed()->bytes();
        const std::size_t slash = bytes.rfind('/');
        const Text component(slash == std::string_view::npos ? bytes : bytes.substr(slash + 1));
        if (failure == FileFailure::missing && component.bytes().find('?') != std::string::npos &&
            folders.listsLossily(calls, splitPath(source.onDisk).first, component)) {
            return FileFailure::badName;
        }
        return failure;
    }
    source.throughLink = S_ISLNK(status.st_mode);
    if (source.throughLink && calls.fstatat(AT_FDCWD, name, &status, 0) != 0) {
        return failureOf(errno);
    }
    if (!S_ISREG(status.st_mode)) return FileFailure::notRegularFile;
    source.file = Descriptor(calls, calls.open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source.file.valid()) return failureOf(errno);
    // The clock is read before the state, so that any change after the state was taken
    // comes later than this moment.
    struct timespec now {};
    if (calls.clockGetTime(CLOCK_REALTIME, &now) == 0) {
        source.readAtNs = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    }
    if (calls.fstat(source.file.get(), &source.opened) != 0) return FileFailure::ioError;
    if (!S_ISREG(source.opened.st_mode)) return FileFailure::notRegularFile;
    // Others may read meanwhile but not write. The lock is advisory: it keeps out writers
    // that take one (this tool, flock(1)), not a plain open. File systems without flock are
    // read unlocked.
    if (calls.flock(source.file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return FileFailure::locked;
    }
    source.size = static_cast<std::size_t>(source.opened.st_size);
    return FileFailure::none;
}

// One read call; an interrupted one is tried again.
ReadChunk readSome(SystemCalls& calls, ReadSource& source, char* data, std::size_t room) {
    for (;;) {
        const ssize_t got = calls.read(source.file.get(), data, room);
        if (got >= 0) return {static_cast<std::size_t>(got), FileFailure::none};
        if (errno != EINTR) return {0, failureOf(errno)};
    }
}

std::optional<FileState> stateOf(SystemCalls& calls, FolderCache& folders, ReadSource& source) {
    const struct stat& opened = source.opened;
    std::optional<std::string> resolved;
    if (!source.throughLink && opened.st_dev == source.looked.st_dev &&
        opened.st_ino == source.looked.st_ino) {
        const auto [folder, name] = splitPath(source.onDisk);
        if (std::optional<std::string> real = folders.resolvedFolder(calls, folder)) {
            resolved = (*real == "/" ? "" : std::move(*real)) + "/" + name;
        }
    } else {
        resolved = resolvedPath(calls, source.onDisk.c_str());
    }
    if (!resolved) return std::nullopt;
    return FileState{identityOf(opened), opened.st_size, modifiedNs(opened), std::move(*resolved),
                     std::nullopt};
}

}  // namespace pelloran
