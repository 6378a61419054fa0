// The folder search: a folder's matching names, with their attributes, in the listing's order.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_access.h"
#include "files/posix/handles.h"
#include "files/posix/on_disk_names.h"
#include "files/posix/on_disk_paths.h"
#include "files/wildcard.h"

namespace pelloran {

class FindSearch {
public:
    struct Entry {
        std::string onDisk;
        Text listed;
        unsigned char type;
    };

    FindSearch(SystemCalls& calls, const char* folder) : directory(calls, folder) {}

    Directory directory;
    std::vector<Entry> entries;
    std::size_t next = 0;
};

FindState::FindState() noexcept = default;
FindState::~FindState() = default;
FindState::FindState(FindState&&) noexcept = default;
FindState& FindState::operator=(FindState&&) noexcept = default;

namespace {

std::uint32_t attributesOf(const struct stat& status, std::string_view name) noexcept {
    std::uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= kDirectory;
    } else if (S_ISREG(status.st_mode)) {
        attributes |= kArchive;
    } else {
        attributes |= kSystem;
    }
    if ((status.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
    if (name.starts_with('.')) attributes |= kHidden;
    return attributes;
}

// The entry's attributes as its final target shows them (a link to a folder is a folder);
// nothing when the entry has gone since the folder was read.
std::optional<std::uint32_t> attributesOf(SystemCalls& calls, int folder, const std::string& name) {
    struct stat status {};
    if (calls.fstatat(folder, name.c_str(), &status, 0) == 0) return attributesOf(status, name);
    if (calls.fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return attributesOf(status, name);  // a dangling link
    }
    return std::nullopt;
}

bool isDirectory(SystemCalls& calls, int folder, const FindSearch::Entry& entry) {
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
            return calls.fstatat(folder, entry.onDisk.c_str(), &status, 0) == 0 &&
                   S_ISDIR(status.st_mode);
        }
    }
}

// Reads the folder's matching names and puts them in the order the listing gives them. The
// names are held for the whole search because a folder's entries come in no useful order on
// Linux, and only a complete list can be sorted.
std::unique_ptr<FindSearch> startSearch(SystemCalls& calls, const Text& pattern) {
    const std::string_view bytes = pattern.bytes();
    const std::size_t slash = bytes.rfind('/');
    std::string folder = ".";
    std::string_view wildcard = bytes;
    if (slash != std::string_view::npos) {
        const std::optional<std::string> mapped =
            mapPath(calls, Text(bytes.substr(0, slash == 0 ? 1 : slash)));
        if (!mapped) return nullptr;
        folder = *mapped;
        wildcard = bytes.substr(slash + 1);
    }
    auto search = std::make_unique<FindSearch>(calls, folder.c_str());
    if (!search->directory.isOpen()) return nullptr;
    std::vector<std::pair<std::u16string, FindSearch::Entry>> matching;
    const bool complete =
        search->directory.forEachName([&](std::string_view name, unsigned char type) {
            ListedName listed = listedName(name);
            if (!matchesWildcard(wildcard, listed.text.bytes())) return;
            matching.emplace_back(
                orderKey(name), FindSearch::Entry{std::string(name), std::move(listed.text), type});
        });
    // A folder that cannot be read to its end lists nothing rather than a part of itself.
    if (!complete || matching.empty()) return nullptr;
    std::sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
        return listedBefore(a.first, a.second.onDisk, b.first, b.second.onDisk);
    });
    search->entries.reserve(matching.size());
    for (auto& [key, entry] : matching) search->entries.push_back(std::move(entry));
    return search;
}

}  // namespace

Text FileAccess::findFile(const Text& pattern, std::optional<std::uint32_t> filter,
                          FindState& state) {
    if (!pattern.empty()) {
        state.search_.reset();
        state.search_ = startSearch(*calls_, pattern);
    }
    FindSearch* search = state.search_.get();
    if (!search) return {};
    const int folder = search->directory.fd();
    while (search->next < search->entries.size()) {
        FindSearch::Entry& entry = search->entries[search->next++];
        bool accepted = false;
        if (!filter) {
            accepted = !isDirectory(*calls_, folder, entry);
        } else if (const std::optional<std::uint32_t> attributes =
                       attributesOf(*calls_, folder, entry.onDisk)) {
            accepted = passesFilter(*filter, *attributes);
        }
        if (accepted) return std::move(entry.listed);
    }
    state.search_.reset();
    return {};
}

void FileAccess::closeFind(FindState& state) { state.search_.reset(); }

}  // namespace pelloran
