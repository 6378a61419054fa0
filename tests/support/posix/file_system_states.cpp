/*
 * Sets up the file-system states the cases need: a size-limited tmpfs, an inode flag held for an
 * object's lifetime, a socket file and an access-control blob. It also picks a memory-backed
 * folder and stats an entry without failing.
 */
#include "file_system_states.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelloran::testing {

SmallDisk::SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    ::mkdir(path.c_str(), 0755);
    // Mounting needs privilege; when it fails, mounted_ stays false and the destructor leaves the
    // path alone.
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // A lazy detach unmounts even while files on it are still open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

InodeFlag::InodeFlag(const std::string& path, int flag) : path_(path), flag_(flag) {
    set_ = change(true);
}

InodeFlag::~InodeFlag() { change(false); }

bool InodeFlag::change(bool add) {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Reads, then rewrites the whole flag word, so other flags already on the inode are kept.
    flags = add ? flags | flag_ : flags & ~flag_;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

std::string memoryFolder() {
    struct stat status {};
    return ::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
                   ::access("/dev/shm", W_OK) == 0
               ? "/dev/shm"
               : "/tmp";
}

bool makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
    // The address was zeroed and the size check leaves room, so sun_path stays zero-terminated.
    path.copy(address.sun_path, path.size());
    const bool bound =
        ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);  // the socket file stays
    return bound;
}

struct stat statOf(const std::string& path, bool follow) {
    struct stat status {};
    (follow ? ::stat : ::lstat)(path.c_str(), &status);
    return status;
}

std::string accessControlList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string blob;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) blob.push_back(static_cast<char>(value >> (8 * i)));
    };
    // Each value is written low byte first: version 2 takes 4 bytes and each entry 8, so two
    // entries make 20 bytes.
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return blob;
}

}  // namespace pelloran::testing
