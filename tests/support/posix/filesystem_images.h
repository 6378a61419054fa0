#pragma once

// Real file systems on image files, mounted for as long as an object lives: FAT through FUSE,
// exFAT and NTFS through FUSE, btrfs and XFS through the kernel, and FAT and exFAT through the
// kernel's own drivers where the kernel has them (the guest kernel of tests/guest does). Unmounted,
// detached and removed on every path out, a failed test included.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pelloran::testing {

/// The exit status of a program found on PATH (or in /sbin, /usr/sbin), run with its output
/// discarded; -1 when it did not run or did not exit.
inline int exitStatusOf(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::vector<char*> env{path.data(), nullptr};
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs a program as exitStatusOf does; true when it exits 0.
inline bool runProgram(const std::vector<std::string>& arguments) {
    return exitStatusOf(arguments) == 0;
}

inline bool haveProgram(const std::string& name) {
    for (const char* dir :
         {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

/// Whether the running kernel knows the file system `type` (in /proc/filesystems).
inline bool kernelKnows(const std::string& type) {
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);) {
        if (line.size() >= type.size() &&
            line.compare(line.size() - type.size(), type.size(), type) == 0 &&
            (line.size() == type.size() || line[line.size() - type.size() - 1] == '\t')) {
            return true;
        }
    }
    return false;
}

/// Whether some process has `path` open.
inline bool anyProcessHolds(const std::string& path) {
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd.path(), unreadable) == path) return true;
        }
    }
    return false;
}

/// A file system to test on and how to make, fill and mount it.
struct FileSystemKind {
    const char* name;
    const char* megabytes;
    bool fuse;
    bool caseInsensitive;
    bool keepsModes;  // chmod can take the write bits away
    /// The driver creates only ASCII names (fusefat): the files with Chinese names are put on
    /// the image with its own tools before it is mounted.
    bool asciiNamesOnly;
};

inline void PrintTo(const FileSystemKind& kind, std::ostream* out) { *out << kind.name; }

inline constexpr FileSystemKind kFusefat{"fusefat", "64", true, true, false, true};
inline constexpr FileSystemKind kExfatFuse{"exfat_fuse", "64", true, true, false, false};
inline constexpr FileSystemKind kNtfs3g{"ntfs_3g", "64", true, false, false, false};
inline constexpr FileSystemKind kBtrfs{"btrfs", "300", false, false, true, false};
inline constexpr FileSystemKind kXfs{"xfs", "300", false, false, true, false};
inline constexpr FileSystemKind kVfat{"vfat", "64", false, true, true, false};
inline constexpr FileSystemKind kExfat{"exfat", "64", false, true, false, false};

/// The options a desktop (udisks2) mounts removable media with for kDesktopUser.
inline std::string desktopMountOptions(const std::string& type) {
    if (type == "vfat") return "uid=1000,gid=1000,shortname=mixed,utf8=1,showexec,flush";
    if (type == "exfat") return "uid=1000,gid=1000,iocharset=utf8,errors=remount-ro";
    return {};
}

/// The uid and gid of the desktop user that removable media are mounted for.
inline constexpr uid_t kDesktopUser = 1000;

/// An image of `kind`, mounted on a fresh folder under /tmp for as long as this lives, as a
/// desktop mounts removable media for kDesktopUser (FUSE: files shown as that user's; the
/// kernel's: a folder of the user's). `seed` (relative path to bytes) is put on the image
/// before it is mounted, with the image's own tools where the driver could not create it.
/// When something is missing, skipReason() says what and nothing is mounted.
class MountedImage {
public:
    MountedImage(const FileSystemKind& kind, const std::map<std::string, std::string>& seed)
        : kind_(kind) {
        if (::geteuid() != 0) {
            skip_ = "needs root to attach loop devices and mount";
            return;
        }
        char pattern[] = "/tmp/pelloran-image-XXXXXX";
        if (!::mkdtemp(pattern)) {
            skip_ = "cannot make a folder in /tmp";
            return;
        }
        base_ = pattern;
        ::chmod(base_.c_str(), 0755);  // the desktop user must reach the mount point
        image_ = base_ + "/image";
        mountPoint_ = base_ + "/mnt";
        std::filesystem::create_directory(mountPoint_);
        skip_ = make(seed);
    }
    ~MountedImage() {
        if (mounted_) {
            // A FUSE driver ends with its unmount; a busy mount is detached rather than kept.
            if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
            waitForDriverToEnd();
        }
        if (!loop_.empty()) runProgram({"losetup", "-d", loop_});
        std::error_code ignored;
        if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
    }
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    const std::string& skipReason() const { return skip_; }
    const std::string& root() const { return mountPoint_; }

private:
    std::string make(const std::map<std::string, std::string>& seed) {
        const std::string name = kind_.name;
        if (!runProgram({"truncate", "-s", std::string(kind_.megabytes) + "M", image_})) {
            return "cannot create the image file";
        }
        const auto need = [](std::initializer_list<const char*> programs) -> std::string {
            for (const char* p : programs) {
                if (!haveProgram(p)) return std::string("missing ") + p;
            }
            return {};
        };
        std::string missing;
        if (kind_.fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
        if (name == "fusefat") {
            missing = need({"mkfs.vfat", "mcopy", "mmd", "fusefat"});
            if (!missing.empty()) return missing + " (dosfstools, mtools, fusefat)";
            if (!runProgram({"mkfs.vfat", "-F", "32", image_})) return "mkfs.vfat failed";
            if (!seedWithMtools(seed)) return "mcopy could not fill the image";
            if (!runProgram(
                    {"fusefat", "-o", "rw+,allow_other,uid=1000,gid=1000", image_, mountPoint_})) {
                return "fusefat could not mount the image";
            }
        } else if (name == "exfat_fuse") {
            missing = need({"mkfs.exfat", "mount.exfat-fuse", "losetup"});
            if (!missing.empty()) return missing + " (exfatprogs, exfat-fuse)";
            if (!attachLoop()) return "no loop device";
            if (!runProgram({"mkfs.exfat", loop_})) return "mkfs.exfat failed";
            if (!runProgram({"mount.exfat-fuse", "-o", "uid=1000,gid=1000", loop_, mountPoint_})) {
                return "exfat-fuse could not mount the image";
            }
        } else if (name == "ntfs_3g") {
            missing = need({"mkntfs", "ntfs-3g"});
            if (!missing.empty()) return missing + " (ntfs-3g)";
            if (!runProgram({"mkntfs", "-F", "-Q", "-q", image_})) return "mkntfs failed";
            if (!runProgram({"ntfs-3g", "-o", "uid=1000,gid=1000", image_, mountPoint_})) {
                return "ntfs-3g could not mount the image";
            }
        } else {
            const std::string mkfs = "mkfs." + name;
            missing = need({mkfs.c_str(), "losetup"});
            if (!missing.empty())
                return missing + " (btrfs-progs, xfsprogs, dosfstools, exfatprogs)";
            if (!kernelKnows(name)) {
                return "this kernel has no " + name +
                       (kind_.caseInsensitive
                            ? " driver (tests/guest runs this in a kernel that has)"
                            : "");
            }
            if (!attachLoop()) return "no loop device";
            const std::vector<std::string> format =
                name == "vfat"    ? std::vector<std::string>{"mkfs.vfat", "-F", "32", loop_}
                : name == "exfat" ? std::vector<std::string>{"mkfs.exfat", loop_}
                                  : std::vector<std::string>{mkfs, "-q", loop_};
            if (!runProgram(format)) return mkfs + " failed";
            const std::string options = desktopMountOptions(name);
            if (::mount(loop_.c_str(), mountPoint_.c_str(), name.c_str(), 0,
                        options.empty() ? nullptr : options.c_str()) != 0) {
                return "cannot mount " + name;
            }
            // FAT and exFAT give every file to the user named at the mount already.
            if (options.empty()) ::chown(mountPoint_.c_str(), kDesktopUser, kDesktopUser);
        }
        mounted_ = true;
        if (!kind_.asciiNamesOnly) {
            for (const auto& [path, bytes] : seed) {
                const std::filesystem::path full = mountPoint_ + "/" + path;
                std::filesystem::create_directories(full.parent_path());
                std::ofstream(full, std::ios::binary)
                    .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
        }
        return {};
    }

    bool attachLoop() {
        // losetup prints the device; read it from a file to keep runProgram simple.
        const std::string out = base_ + "/loop";
        const std::string command = "losetup -f --show '" + image_ + "' > '" + out + "'";
        if (!runProgram({"sh", "-c", command})) return false;
        std::ifstream in(out);
        std::getline(in, loop_);
        return !loop_.empty();
    }

    bool seedWithMtools(const std::map<std::string, std::string>& seed) {
        const std::string staging = base_ + "/staging";
        for (const auto& [path, bytes] : seed) {
            const std::filesystem::path full = staging + "/" + path;
            std::filesystem::create_directories(full.parent_path());
            std::ofstream(full, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (seed.empty()) return true;
        std::vector<std::string> copy{
            "env", "MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8", "mcopy", "-s", "-i", image_};
        for (const auto& entry : std::filesystem::directory_iterator(staging)) {
            copy.push_back(entry.path().string());
        }
        copy.push_back("::");
        return runProgram(copy);
    }

    // Mounting through FUSE starts a driver that writes its buffers when it is unmounted;
    // the image is removed only once it has let go of it.
    void waitForDriverToEnd() {
        if (!kind_.fuse) return;
        // A busy machine may take long to schedule the driver's last writes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (anyProcessHolds(image_) || (!loop_.empty() && anyProcessHolds(loop_))) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    FileSystemKind kind_;
    std::string skip_;
    std::string base_;
    std::string image_;
    std::string mountPoint_;
    std::string loop_;
    bool mounted_ = false;
};

}  // namespace pelloran::testing
