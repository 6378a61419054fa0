#include "files/posix/on_disk_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "files/posix/file_state.h"
#include "files/posix/folder_cache.h"
#include "files/posix/handles.h"
#include "files/posix/on_disk_names.h"

namespace pelloran {

const char kPathSeparator = '/';

namespace {

bool isAsciiWithoutQuestionMark(std::string_view bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '?'; });
}

// True when some entry of the folder is listed as `component` only because characters of its
// name showed as '?': that text stands for a name that cannot be spelt, so it opens nothing,
// even where a file is literally named so. Every lossy name holds a '?', so only components
// with one come here, and only when a file so named exists or is to be created: opening
// ordinary names never scans a folder.
bool producedLossily(SystemCalls& calls, const std::string& folder, const Text& component) {
    Directory directory(calls, folder.empty() ? "." : folder.c_str());
    if (!directory.isOpen()) return false;
    bool found = false;
    directory.forEachName([&](std::string_view name, unsigned char) {
        // A listed name is never longer than the name it comes from.
        if (found || name.size() < component.size()) return;
        const ListedName listed = listedName(name);
        found = listed.lossy && listed.text == component;
    });
    return found;
}

}  // namespace

bool mapComponent(SystemCalls& calls, std::string& mapped, std::string_view component,
                  bool mayCreate) {
    if (component.empty() || component == "." || component == ".." ||
        isAsciiWithoutQuestionMark(component)) {
        mapped.append(component);
        return true;
    }
    const Text text(component);
    const std::vector<std::string> spellings = spellingsOf(text);
    if (spellings.empty()) return false;
    const auto exists = [&](const std::string& spelling) {
        struct stat status {};
        return calls.fstatat(AT_FDCWD, (mapped + spelling).c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
               0;
    };
    const std::string* chosen = &spellings.front();
    if (spellings.size() == 2) {
        // A folder may hold both the UTF-8 and the GBK spelling of one name; the text stands
        // for the one listed first. They are one name in Unicode, so their bytes decide the
        // order. With neither there, the UTF-8 one is the name to create.
        const std::string& utf8 = spellings[0];
        const std::string& gbk = spellings[1];
        if (gbk < utf8 ? exists(gbk) : !exists(utf8) && exists(gbk)) chosen = &gbk;
    }
    if (component.find('?') != std::string_view::npos && (mayCreate || exists(*chosen)) &&
        producedLossily(calls, mapped, text)) {
        return false;
    }
    mapped.append(*chosen);
    return true;
}

std::optional<std::string> mapPath(SystemCalls& calls, const Text& path, bool mayCreate) {
    const std::string_view bytes = path.bytes();
    std::string mapped;
    mapped.reserve(bytes.size() + bytes.size() / 2);
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = bytes.find('/', start);
        const bool last = slash == std::string_view::npos;
        if (!mapComponent(calls, mapped, bytes.substr(start, slash - start), mayCreate && last)) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) return mapped;
        mapped.push_back('/');
        start = slash + 1;
    }
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<std::string> resolvedPath(SystemCalls& calls, const char* path) {
    char resolved[PATH_MAX];
    if (!calls.realpath(path, resolved)) return std::nullopt;
    return std::string(resolved);
}

std::optional<std::string> FolderCache::onDiskPath(SystemCalls& calls, const Text& path,
                                                   bool mayCreate) {
    const std::string_view bytes = path.bytes();
    const std::size_t slash = bytes.rfind('/');
    if (slash == std::string_view::npos) return mapPath(calls, path, mayCreate);
    const std::string_view folder = bytes.substr(0, slash);
    if (!mappedFolderText_ || *mappedFolderText_ != folder) {
        std::optional<std::string> mapped = mapPath(calls, Text(folder));
        if (!mapped) return std::nullopt;
        mappedFolderText_ = std::string(folder);
        mappedFolder_ = std::move(*mapped);
    }
    std::string onDisk = mappedFolder_ + '/';
    if (!mapComponent(calls, onDisk, bytes.substr(slash + 1), mayCreate)) return std::nullopt;
    return onDisk;
}

std::optional<std::string> FolderCache::resolvedFolder(SystemCalls& calls,
                                                       const std::string& folder) {
    // Checked each time by identity: a folder has one real path, so a folder that is still
    // the same inode still resolves as before.
    struct stat status {};
    if (calls.fstatat(AT_FDCWD, folder.c_str(), &status, 0) != 0) return std::nullopt;
    if (folder != resolvedFolderKey_ || status.st_dev != resolvedFolderDevice_ ||
        status.st_ino != resolvedFolderInode_) {
        std::optional<std::string> resolved = resolvedPath(calls, folder.c_str());
        if (!resolved) return std::nullopt;
        resolvedFolderKey_ = folder;
        resolvedFolder_ = std::move(*resolved);
        resolvedFolderDevice_ = status.st_dev;
        resolvedFolderInode_ = status.st_ino;
    }
    return resolvedFolder_;
}

bool FolderCache::listsLossily(SystemCalls& calls, const std::string& folder,
                               const Text& component) {
    struct stat status {};
    if (calls.fstatat(AT_FDCWD, folder.c_str(), &status, 0) != 0) return false;
    if (folder != lossyFolder_ || status.st_dev != lossyFolderState_.st_dev ||
        status.st_ino != lossyFolderState_.st_ino ||
        modifiedNs(status) != modifiedNs(lossyFolderState_)) {
        Directory directory(calls, folder.c_str());
        if (!directory.isOpen()) return false;
        lossyNames_.clear();
        directory.forEachName([&](std::string_view name, unsigned char) {
            ListedName listed = listedName(name);
            if (listed.lossy) lossyNames_.push_back(std::move(listed.text));
        });
        lossyFolder_ = folder;
        lossyFolderState_ = status;
    }
    return std::find(lossyNames_.begin(), lossyNames_.end(), component) != lossyNames_.end();
}

std::shared_ptr<const Descriptor> FolderCache::openFolder(SystemCalls& calls,
                                                          const std::string& folder) {
    if (folder == openFolderPath_) {
        if (std::shared_ptr<const Descriptor> open = openFolder_.lock()) return open;
    }
    const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    auto open = std::make_shared<const Descriptor>(calls, fd);
    if (!open->valid()) {
        errno = error;
        return open;
    }
    openFolderPath_ = folder;
    openFolder_ = open;
    return open;
}

}  // namespace pelloran
