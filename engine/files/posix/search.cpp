// How a POSIX folder is listed for the search: its names as GBK texts, its order, the
// attributes of its entries.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/platform.h"
#include "files/posix/on_disk_names.h"
#include "files/posix/on_disk_paths.h"

namespace pelloran {

namespace {

// Sets exactly one of directory, archive (regular file) or system (anything else), then adds
// read-only and hidden. Since "." and ".." start with a dot, they are hidden too.
std::uint32_t attributesOf(const struct stat& status, std::string_view name) noexcept {
    std::uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= kDirectory;
    } else if (S_ISREG(status.st_mode)) {
        attributes |= kArchive;
    } else {
        attributes |= kSystem;
    }
    // Only the owner's write bit is checked, not whether this process may write.
    if ((status.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
    if (name.starts_with('.')) attributes |= kHidden;
    return attributes;
}

}  // namespace

// "/a*" gives folder "/" and pattern "a*", since slash 0 keeps the root. "d/a*" gives "d" and
// "a*". With no slash there is no folder, and openFolder then uses ".".
SearchPattern splitPattern(std::string_view pattern) {
    const std::size_t slash = pattern.rfind('/');
    if (slash == std::string_view::npos) return {std::nullopt, pattern};
    return {Text(pattern.substr(0, slash == 0 ? 1 : slash)), pattern.substr(slash + 1)};
}

// Mapping without mayCreate, so a folder component that maps to nothing fails the open. The
// directory is emplaced even when it cannot be opened, replacing any earlier one.
bool openFolder(SystemCalls& calls, const std::optional<Text>& folder, SearchedFolder& listed) {
    std::string onDisk = ".";
    if (folder) {
        std::optional<std::string> mapped = mapPath(calls, *folder);
        if (!mapped) return false;
        onDisk = std::move(*mapped);
    }
    listed.directory.emplace(calls, onDisk.c_str());
    return listed.directory->isOpen();
}

// The filter sees the GBK text as listed, so patterns match what the listing shows. An order key
// is built only for wanted names, and entries are appended, never cleared.
bool listFolder(SystemCalls& /*calls*/, SearchedFolder& folder,
                const std::function<bool(const Text& listed)>& wanted,
                std::vector<std::pair<OrderKey, ListedEntry>>& entries) {
    return folder.directory->forEachName([&](std::string_view name, unsigned char type) {
        ListedName listed = listedName(name);
        if (!wanted(listed.text)) return;
        entries.emplace_back(orderKey(name), ListedEntry{std::string(name), std::move(listed.text),
                                                         type, listed.lossy});
    });
}

// Comparing the on-disk bytes breaks ties, so names with equal keys still have a fixed order.
bool listedBefore(const OrderKey& keyA, const ListedEntry& a, const OrderKey& keyB,
                  const ListedEntry& b) noexcept {
    return listedBefore(keyA, a.onDisk, keyB, b.onDisk);
}

bool isFolder(SystemCalls& calls, const SearchedFolder& folder, const ListedEntry& entry) {
    // A known d_type answers without a system call. DT_LNK and DT_UNKNOWN fall through to a stat
    // that follows links, so a link to a folder counts as a folder and a failed stat counts as not
    // one.
    switch (entry.type) {
        case DT_DIR:
            return true;
        case DT_REG:
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            return false;
        default: {
            struct stat status {};
            // Relative to the listed folder's descriptor, so the name is looked up in that folder
            // whatever the working folder is.
            return calls.fstatat(folder.directory->fd(), entry.onDisk.c_str(), &status, 0) == 0 &&
                   S_ISDIR(status.st_mode);
        }
    }
}

// As the final target shows them (a link to a folder is a folder).
std::optional<std::uint32_t> attributesOf(SystemCalls& calls, const SearchedFolder& folder,
                                          const ListedEntry& entry) {
    const int fd = folder.directory->fd();
    const char* name = entry.onDisk.c_str();
    struct stat status {};
    // Links are followed first, so a link to a folder gets the folder's attributes; only when that
    // fails is the link itself described.
    if (calls.fstatat(fd, name, &status, 0) == 0) return attributesOf(status, entry.onDisk);
    if (calls.fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return attributesOf(status, entry.onDisk);  // a dangling link
    }
    // When neither stat succeeds, the entry gets no attributes.
    return std::nullopt;
}

}  // namespace pelloran
