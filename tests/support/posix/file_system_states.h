#pragma once

// File systems, entries and inode states a case sets up and looks at: a small tmpfs that fills
// up, an immutable or append-only file, a socket, a folder kept in memory.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace pelloran::testing {

/// A small tmpfs mounted for as long as this lives; mounted() is false where that is not
/// allowed.
class SmallDisk {
public:
    SmallDisk(const std::string& path, const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

/// Adds an inode flag (as `chattr +i` or `+a` does) and takes it off again when it goes, so
/// the folder can be removed.
class InodeFlag {
public:
    InodeFlag(const std::string& path, int flag);
    ~InodeFlag();
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;

    bool set() const { return set_; }

private:
    bool change(bool add);

    std::string path_;
    int flag_;
    bool set_ = false;
};

/// A folder in memory (tmpfs) where there is one, else /tmp: for cases about the order of
/// calls and what a kill leaves, where waiting for the disk only costs time.
std::string memoryFolder();

/// Binds a Unix socket at `path` and closes it, leaving the socket file; false when it could
/// not.
bool makeSocket(const std::string& path);

/// stat, or lstat when not `follow`; all zero when there is no such entry.
struct stat statOf(const std::string& path, bool follow = true);

/// system.posix_acl_access as the kernel stores it: version 2, then (tag, permissions, id) for
/// each entry.
std::string accessControlList(std::initializer_list<std::array<std::uint32_t, 3>> entries);

}  // namespace pelloran::testing
