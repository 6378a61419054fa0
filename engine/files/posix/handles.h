#pragma once

// Move-only owners of an open descriptor and an open directory stream, closed through the same
// system calls that opened them.

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "files/posix/system_calls.h"

namespace pelloran {

class Descriptor {
public:
    Descriptor() noexcept = default;
    Descriptor(SystemCalls& calls, int fd) noexcept : calls_(&calls), fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : calls_(other.calls_), fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            calls_ = other.calls_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0) calls_->close(fd_);
        fd_ = -1;
    }
    /// Gives up ownership: the caller closes the descriptor.
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    SystemCalls* calls_ = nullptr;
    int fd_ = -1;
};

// Closing the stream also closes its descriptor.
class Directory {
public:
    Directory(SystemCalls& calls, const char* path) noexcept : calls_(&calls) {
        const int fd = calls.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        dir_ = calls.fdopendir(fd);
        if (!dir_) calls.close(fd);
    }
    ~Directory() {
        if (dir_) calls_->closedir(dir_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool isOpen() const noexcept { return dir_ != nullptr; }
    int fd() const noexcept { return ::dirfd(dir_); }

    /// Calls `visit` with every name the folder holds; false when the folder could not be read
    /// to its end.
    template <typename Visit>
    bool forEachName(Visit&& visit) {
        for (;;) {
            errno = 0;
            const struct dirent* entry = calls_->readdir(dir_);
            if (!entry) return errno == 0;
            visit(std::string_view(entry->d_name), entry->d_type);
        }
    }

private:
    SystemCalls* calls_;
    DIR* dir_ = nullptr;
};

}  // namespace pelloran
