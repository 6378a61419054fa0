/*
 * Makes the real calls behind SystemCalls: each method passes its arguments unchanged to the C
 * library function of the same name and returns that function's result. The exceptions are
 * getInodeFlags, which calls ioctl with FS_IOC_GETFLAGS, and clockGetTime, which calls
 * clock_gettime. No method retries, checks or adds state, so callers handle EINTR, short counts
 * and errors themselves; readSome, for example, retries interrupted reads. realSystemCalls hands
 * out the one shared instance.
 */
#include "files/posix/system_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "files/file_access.h"

namespace pelloran {

int SystemCalls::open(const char* path, int flags, mode_t mode) {
    // The :: qualifier is needed: an unqualified open here would name this member and call itself
    // forever.
    return ::open(path, flags, mode);
}
int SystemCalls::openat(int dirFd, const char* path, int flags, mode_t mode) {
    return ::openat(dirFd, path, flags, mode);
}
int SystemCalls::close(int fd) { return ::close(fd); }
// A short count or an EINTR failure is returned as it comes; callers loop.
ssize_t SystemCalls::read(int fd, void* buffer, std::size_t count) {
    return ::read(fd, buffer, count);
}
ssize_t SystemCalls::write(int fd, const void* buffer, std::size_t count) {
    return ::write(fd, buffer, count);
}
// pread and pwrite use the given offset and leave the file position unchanged.
ssize_t SystemCalls::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return ::pread(fd, buffer, count, offset);
}
ssize_t SystemCalls::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
int SystemCalls::fsync(int fd) { return ::fsync(fd); }
// fdatasync may skip metadata that is not needed to read the data back, while fsync flushes
// everything.
int SystemCalls::fdatasync(int fd) { return ::fdatasync(fd); }
int SystemCalls::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int SystemCalls::linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) {
    return ::linkat(fromDirFd, from, toDirFd, to, flags);
}
int SystemCalls::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
// syncfs flushes the whole file system that holds fd, not only that file.
int SystemCalls::syncfs(int fd) { return ::syncfs(fd); }
int SystemCalls::renameat(int fromDirFd, const char* from, int toDirFd, const char* to) {
    return ::renameat(fromDirFd, from, toDirFd, to);
}
int SystemCalls::unlinkat(int dirFd, const char* path, int flags) {
    return ::unlinkat(dirFd, path, flags);
}
// flock locks are advisory and cover the whole file; a plain open ignores them.
int SystemCalls::flock(int fd, int operation) { return ::flock(fd, operation); }
int SystemCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int SystemCalls::fstatfs(int fd, struct statfs* status) { return ::fstatfs(fd, status); }
int SystemCalls::fstatat(int dirFd, const char* path, struct stat* status, int flags) {
    return ::fstatat(dirFd, path, status, flags);
}
int SystemCalls::faccessat(int dirFd, const char* path, int mode, int flags) {
    return ::faccessat(dirFd, path, mode, flags);
}
int SystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
// FS_IOC_GETFLAGS writes the flags through the pointer. File systems without inode flags make the
// ioctl fail with errno set.
int SystemCalls::getInodeFlags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
char* SystemCalls::realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
// readlinkat does not add a terminating NUL; the returned count is the only length.
ssize_t SystemCalls::readlinkat(int dirFd, const char* path, char* buffer, std::size_t size) {
    return ::readlinkat(dirFd, path, buffer, size);
}
// On success the DIR takes over the descriptor, and closedir closes it.
DIR* SystemCalls::fdopendir(int fd) { return ::fdopendir(fd); }
// A null result means either the end of the folder or an error; only errno tells them apart.
struct dirent* SystemCalls::readdir(DIR* dir) {
    return ::readdir(dir);
}
int SystemCalls::closedir(DIR* dir) { return ::closedir(dir); }
ssize_t SystemCalls::flistxattr(int fd, char* list, std::size_t size) {
    return ::flistxattr(fd, list, size);
}
ssize_t SystemCalls::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
    return ::fgetxattr(fd, name, value, size);
}
int SystemCalls::fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                           int flags) {
    return ::fsetxattr(fd, name, value, size, flags);
}
int SystemCalls::fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int SystemCalls::uname(struct utsname* name) { return ::uname(name); }
int SystemCalls::clockGetTime(clockid_t clock, struct timespec* time) {
    return ::clock_gettime(clock, time);
}

// A function-local static: built on the first call, with its initialisation safe across threads,
// and then shared for the life of the process.
SystemCalls& realSystemCalls() noexcept {
    static SystemCalls calls;
    return calls;
}

}  // namespace pelloran
