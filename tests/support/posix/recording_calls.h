/*
 * Gives the file layer a SystemCalls that logs every call into `calls` and can make chosen calls
 * fail or move fewer bytes. Each override first calls begin(), which records the call with its
 * path and, by walking the rules added through fail() and shorten(), decides whether it fails and
 * how many bytes it may move. An injected failure sets errno and returns -1 without making the
 * real call; otherwise the real call runs and finish() marks the entry failed when it returns a
 * negative value. Rules count matching calls as they happen, so they must be added before the
 * calls they aim at; tests then read the log through find() and count().
 */
#pragma once

// System calls that record what the file layer does and fail or come up short on demand, so a
// test can show that a failure at any step loses nothing and that the steps come in a safe
// order.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/posix/system_calls.h"

namespace pelloran::testing {

/// One call as it was made: its name, the path(s) it was about (descriptors are shown as the
/// path they had at the time) and whether it failed.
struct RecordedCall {
    std::string name;
    std::string path;
    std::string secondPath;  // the new name of a rename
    // Set when a rule made the call fail, or when a call passed through finish() returned a
    // negative value; close, closedir and readdir results never set it.
    bool failed = false;
};

class RecordingCalls : public SystemCalls {
public:
    // In call order, injected failures included.
    std::vector<RecordedCall> calls;

    /// Makes calls named `name` fail with `error`: only the `occurrence`-th such call (counted
    /// from 1) when it is not 0, and only calls whose path contains `pathPart`.
    void fail(std::string name, int error, int occurrence = 0, std::string pathPart = {}) {
        // An error rule: a zero limit leaves byte counts alone.
        rules_.push_back({std::move(name), std::move(pathPart), occurrence, error, 0, 0});
    }
    /// Makes reads or writes (`name`) move at most `limit` bytes per call, as above.
    void shorten(std::string name, std::size_t limit, int occurrence = 0,
                 std::string pathPart = {}) {
        // A shortening rule: a zero error lets the call go through.
        rules_.push_back({std::move(name), std::move(pathPart), occurrence, 0, limit, 0});
    }

    /// Index of the first recorded call named `name` whose path contains `pathPart`, from
    /// `from` on; -1 when there is none.
    int find(std::string_view name, std::string_view pathPart = {}, int from = 0) const {
        // Starting from `from` lets a test check order, e.g. find the fsync of a file and then
        // look for a renameat only after that index. An empty `pathPart` matches any path, as
        // finding an empty string always succeeds.
        for (int i = from; i < static_cast<int>(calls.size()); ++i) {
            const RecordedCall& call = calls[static_cast<std::size_t>(i)];
            if (call.name == name && call.path.find(pathPart) != std::string::npos) return i;
        }
        return -1;
    }
    // Counts every call with that name whatever its path and whether it failed.
    int count(std::string_view name) const {
        int n = 0;
        for (const RecordedCall& call : calls) n += call.name == name;
        return n;
    }

    int open(const char* path, int flags, mode_t mode) override {
        // begin() runs before the real call, so an injected error never touches the disk.
        if (int error = begin("open", path)) return failWith(error);
        return finish(SystemCalls::open(path, flags, mode));
    }
    int openat(int dirFd, const char* path, int flags, mode_t mode) override {
        if (int error = begin("openat", at(dirFd, path))) return failWith(error);
        return finish(SystemCalls::openat(dirFd, path, flags, mode));
    }
    int close(int fd) override {
        // `neverFails` makes a close rule count but never apply, so the descriptor is always
        // closed; the path is taken here, before closing, while the descriptor still resolves.
        begin("close", pathOf(fd), true);
        return SystemCalls::close(fd);
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        if (int error = begin("read", pathOf(fd))) return failWith(error);
        // limited() uses the cap that this call's begin() set; with shorten("read", 3) a 10-byte
        // read moves at most 3 bytes, so the caller has to loop.
        return finish(SystemCalls::read(fd, buffer, limited(count)));
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        if (int error = begin("write", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::write(fd, buffer, limited(count)));
    }
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
        if (int error = begin("pread", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::pread(fd, buffer, limited(count), offset));
    }
    ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
        if (int error = begin("pwrite", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::pwrite(fd, buffer, limited(count), offset));
    }
    int fdatasync(int fd) override {
        if (int error = begin("fdatasync", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fdatasync(fd));
    }
    int ftruncate(int fd, off_t size) override {
        if (int error = begin("ftruncate", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::ftruncate(fd, size));
    }
    int linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) override {
        // Rules match on the first path only; the second path is only recorded.
        if (int error = begin("linkat", at(fromDirFd, from), false, at(toDirFd, to))) {
            return failWith(error);
        }
        return finish(SystemCalls::linkat(fromDirFd, from, toDirFd, to, flags));
    }
    int mkdir(const char* path, mode_t mode) override {
        if (int error = begin("mkdir", path)) return failWith(error);
        return finish(SystemCalls::mkdir(path, mode));
    }
    int fsync(int fd) override {
        if (int error = begin("fsync", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fsync(fd));
    }
    int syncfs(int fd) override {
        if (int error = begin("syncfs", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::syncfs(fd));
    }
    int renameat(int fromDirFd, const char* from, int toDirFd, const char* to) override {
        if (int error = begin("renameat", at(fromDirFd, from), false, at(toDirFd, to))) {
            return failWith(error);
        }
        return finish(SystemCalls::renameat(fromDirFd, from, toDirFd, to));
    }
    int unlinkat(int dirFd, const char* path, int flags) override {
        if (int error = begin("unlinkat", at(dirFd, path))) return failWith(error);
        return finish(SystemCalls::unlinkat(dirFd, path, flags));
    }
    int flock(int fd, int operation) override {
        if (int error = begin("flock", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::flock(fd, operation));
    }
    int fstat(int fd, struct stat* status) override {
        if (int error = begin("fstat", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fstat(fd, status));
    }
    int fstatat(int dirFd, const char* path, struct stat* status, int flags) override {
        if (int error = begin("fstatat", at(dirFd, path))) return failWith(error);
        return finish(SystemCalls::fstatat(dirFd, path, status, flags));
    }
    int faccessat(int dirFd, const char* path, int mode, int flags) override {
        if (int error = begin("faccessat", at(dirFd, path))) return failWith(error);
        return finish(SystemCalls::faccessat(dirFd, path, mode, flags));
    }
    int fchmod(int fd, mode_t mode) override {
        if (int error = begin("fchmod", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fchmod(fd, mode));
    }
    int fchown(int fd, uid_t owner, gid_t group) override {
        if (int error = begin("fchown", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fchown(fd, owner, group));
    }
    int getInodeFlags(int fd, int* flags) override {
        if (int error = begin("getInodeFlags", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::getInodeFlags(fd, flags));
    }
    char* realpath(const char* path, char* resolved) override {
        if (int error = begin("realpath", path)) {
            failWith(error);
            return nullptr;
        }
        char* result = SystemCalls::realpath(path, resolved);
        // realpath returns a pointer, so finish() is given 0 or -1 to mark the entry.
        finish(result ? 0 : -1);
        return result;
    }
    DIR* fdopendir(int fd) override {
        if (int error = begin("fdopendir", pathOf(fd))) {
            failWith(error);
            return nullptr;
        }
        DIR* dir = SystemCalls::fdopendir(fd);
        finish(dir ? 0 : -1);
        return dir;
    }
    struct dirent* readdir(DIR* dir) override {
        if (int error = begin("readdir", pathOf(::dirfd(dir)))) {
            failWith(error);
            return nullptr;
        }
        // No finish(): a null result, such as at the end of the folder, is not marked failed.
        return SystemCalls::readdir(dir);
    }
    int closedir(DIR* dir) override {
        begin("closedir", pathOf(::dirfd(dir)), true);
        return SystemCalls::closedir(dir);
    }
    ssize_t flistxattr(int fd, char* list, std::size_t size) override {
        if (int error = begin("flistxattr", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::flistxattr(fd, list, size));
    }
    ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override {
        if (int error = begin("fgetxattr", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fgetxattr(fd, name, value, size));
    }
    int fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                  int flags) override {
        if (int error = begin("fsetxattr", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fsetxattr(fd, name, value, size, flags));
    }
    int fremovexattr(int fd, const char* name) override {
        if (int error = begin("fremovexattr", pathOf(fd))) return failWith(error);
        return finish(SystemCalls::fremovexattr(fd, name));
    }
    int uname(struct utsname* name) override {
        // The recorded path is empty, so only rules with an empty `pathPart` match.
        if (int error = begin("uname", {})) return failWith(error);
        return finish(SystemCalls::uname(name));
    }

private:
    // `error` is nonzero for a fail rule and `limit` for a shorten rule; `seen` counts every call
    // the rule matched, whichever occurrence it applies to.
    struct Rule {
        std::string name;
        std::string pathPart;
        int occurrence;
        int error;
        std::size_t limit;
        int seen;
    };

    static std::string pathOf(int fd) {
        // AT_FDCWD is no open descriptor, so it is shown as ".".
        if (fd == AT_FDCWD) return ".";
        char path[PATH_MAX];
        // readlink does not end the path with a null, hence the explicit length; on failure the
        // path is empty and only rules with an empty `pathPart` match.
        const ssize_t length =
            ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
        return length < 0 ? std::string() : std::string(path, static_cast<std::size_t>(length));
    }
    static std::string at(int dirFd, const char* path) {
        // Absolute or working-folder paths are shown as given; others get the directory
        // descriptor's path before them.
        if (path[0] == '/' || dirFd == AT_FDCWD) return path;
        return pathOf(dirFd) + "/" + path;
    }

    // Records the call and returns the error it is to fail with (0: make it).
    int begin(std::string name, std::string path, bool neverFails = false,
              std::string secondPath = {}) {
        const int savedErrno = errno;  // the caller may have set it to tell a result apart
        // Reset on every call so a shorten rule caps only the call it matched; with no match the
        // full count passes.
        limit_ = 0;
        int error = 0;
        // Every matching rule is applied and advances its count, and a later rule overrides the
        // error or limit of an earlier one.
        for (Rule& rule : rules_) {
            if (rule.name != name || path.find(rule.pathPart) == std::string::npos) continue;
            ++rule.seen;
            // With fail("fsync", EIO, 2), the first matching fsync has seen 1 and passes, the
            // second has 2 and fails, the third has 3 and passes.
            if (rule.occurrence != 0 && rule.seen != rule.occurrence) continue;
            // A call that never fails still advances the rule's count.
            if (rule.error != 0 && !neverFails) error = rule.error;
            if (rule.limit != 0) limit_ = rule.limit;
        }
        calls.push_back({std::move(name), std::move(path), std::move(secondPath), error != 0});
        // Recording allocates and may call readlink, either of which can change errno; restoring
        // it keeps what the caller set.
        errno = savedErrno;
        return error;
    }
    int failWith(int error) {
        errno = error;
        return -1;
    }
    template <typename Result>
    Result finish(Result result) {
        // back() is the entry begin() just pushed, as nothing is recorded in between.
        if (result < 0) calls.back().failed = true;
        return result;
    }
    std::size_t limited(std::size_t count) const {
        return limit_ != 0 && count > limit_ ? limit_ : count;
    }

    std::vector<Rule> rules_;
    std::size_t limit_ = 0;
};

}  // namespace pelloran::testing
