// Loaded into pelloran-cli (LD_PRELOAD) to make a writer that is wrong on purpose, so that the
// crash-state test shows it finds such faults. PELLORAN_BROKEN_WRITER picks the fault:
//   data:    no file's bytes are flushed before its rename. A syncfs only makes the renames
//            so far durable (the folder's fsync), so a later batch's "flush" puts names on
//            disk whose bytes are not.
//   journal: the journal's records are never flushed; a syncfs flushes every other open file
//            and so the renames, and the records reach the disk only when the system writes
//            them back on its own, after the files they describe were put in place.
//            PELLORAN_BROKEN_JOURNAL names the journal's folder.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using SyncFunction = int (*)(int);

SyncFunction real(const char* name) {
    return reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, name));
}

std::string mode() {
    const char* value = std::getenv("PELLORAN_BROKEN_WRITER");
    return value ? value : "";
}

std::string pathOf(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

bool isFolder(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

bool inJournal(int fd) {
    const char* journal = std::getenv("PELLORAN_BROKEN_JOURNAL");
    if (!journal || !*journal) return false;
    const std::string path = pathOf(fd);
    const std::string folder = journal;
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// Whether the broken writer skips this flush.
bool skipped(int fd) {
    const std::string broken = mode();
    if (broken == "data") return !isFolder(fd);
    if (broken == "journal") return inJournal(fd);
    return false;
}

}  // namespace

extern "C" int fsync(int fd) {
    static const SyncFunction next = real("fsync");
    return skipped(fd) ? 0 : next(fd);
}

extern "C" int fdatasync(int fd) {
    static const SyncFunction next = real("fdatasync");
    return skipped(fd) ? 0 : next(fd);
}

extern "C" int syncfs(int fd) {
    static const SyncFunction next = real("syncfs");
    static const SyncFunction realFsync = real("fsync");
    const std::string broken = mode();
    if (broken == "data") {
        const std::string path = pathOf(fd);
        const std::string folder = path.substr(0, path.rfind('/'));
        const int folderFd =
            ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) return -1;
        const int result = realFsync(folderFd);
        ::close(folderFd);
        return result;
    }
    if (broken == "journal") {
        for (int other = 0; other < 1024; ++other) {
            struct stat status {};
            if (::fstat(other, &status) == 0 && S_ISREG(status.st_mode) && !inJournal(other)) {
                realFsync(other);
            }
        }
        return 0;
    }
    return next(fd);
}
