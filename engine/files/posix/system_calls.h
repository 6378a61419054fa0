#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/vfs.h>

#include <cstddef>
#include <ctime>

namespace pelloran {

/// Every system call of the POSIX file layer goes through here, so a test can make one fail or come
/// up short and record the order of the calls. The base class makes the real calls; each
/// returns what the C library returns and leaves errno as the call set it.
class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    virtual int open(const char* path, int flags, mode_t mode = 0);
    virtual int openat(int dirFd, const char* path, int flags, mode_t mode = 0);
    virtual int close(int fd);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);
    virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);
    virtual ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    virtual int ftruncate(int fd, off_t size);
    virtual int linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);
    virtual int mkdir(const char* path, mode_t mode);
    virtual int syncfs(int fd);
    virtual int renameat(int fromDirFd, const char* from, int toDirFd, const char* to);
    virtual int unlinkat(int dirFd, const char* path, int flags);
    virtual int flock(int fd, int operation);
    virtual int fstat(int fd, struct stat* status);
    virtual int fstatfs(int fd, struct statfs* status);
    virtual int fstatat(int dirFd, const char* path, struct stat* status, int flags);
    virtual int faccessat(int dirFd, const char* path, int mode, int flags);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    /// The inode flags (FS_IOC_GETFLAGS): immutable, append-only and the like.
    virtual int getInodeFlags(int fd, int* flags);
    /// `resolved` must hold PATH_MAX bytes.
    virtual char* realpath(const char* path, char* resolved);
    virtual ssize_t readlinkat(int dirFd, const char* path, char* buffer, std::size_t size);
    virtual DIR* fdopendir(int fd);
    virtual struct dirent* readdir(DIR* dir);
    virtual int closedir(DIR* dir);
    virtual ssize_t flistxattr(int fd, char* list, std::size_t size);
    virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
    virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
    virtual int fremovexattr(int fd, const char* name);
    virtual int uname(struct utsname* name);
    /// The time now, as clock_gettime gives it; tests set it to meet a file's time.
    virtual int clockGetTime(clockid_t clock, struct timespec* time);
};

}  // namespace pelloran
