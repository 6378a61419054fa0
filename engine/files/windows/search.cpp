// The folder search: a folder's matching names, with the attributes Windows gives them, in the
// same order as the Linux build lists them.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "charsets/wide.h"
#include "files/file_access.h"
#include "files/wildcard.h"
#include "files/windows/paths.h"

namespace pelloran {

class FindSearch {
public:
    struct Entry {
        Text listed;
        DWORD attributes;
    };
    std::vector<Entry> entries;
    std::size_t next = 0;
};

FindState::FindState() noexcept = default;
FindState::~FindState() = default;
FindState::FindState(FindState&&) noexcept = default;
FindState& FindState::operator=(FindState&&) noexcept = default;

namespace {

// One FindFirstFileW/FindNextFileW pass over the whole folder. NTFS gives names in its own
// order and FAT in creation order; the listing sorts them, so the order is the same
// everywhere, and the wildcard is matched on the listed text as on Linux (so "*.txt" never
// matches a short 8.3 alias).
std::unique_ptr<FindSearch> startSearch(SystemCalls& calls, const Text& pattern) {
    const std::string_view bytes = pattern.bytes();
    const std::size_t separator = bytes.find_last_of("/\\");
    Text folderText(".");
    std::string_view wildcard = bytes;
    if (separator != std::string_view::npos) {
        // "C:\*.txt": the folder is the root "C:\", not the drive's current folder "C:".
        const bool root = separator == 0 || (separator == 2 && bytes[1] == ':');
        folderText = Text(bytes.substr(0, separator + (root ? 1 : 0)));
        wildcard = bytes.substr(separator + 1);
    }
    const std::optional<std::wstring> folder = absolutePath(calls, folderText);
    if (!folder) return nullptr;
    std::wstring all = *folder;
    if (!all.ends_with(L'\\')) all.push_back(L'\\');
    all.push_back(L'*');

    WIN32_FIND_DATAW data{};
    const HANDLE handle = calls.findFirstFile(all.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    std::vector<std::pair<std::wstring, FindSearch::Entry>> matching;
    const auto consider = [&](const std::wstring_view name) {
        if (name == L"." || name == L"..") return;
        bool lossy = false;
        Text listed = gbkFromWideLossy(name, lossy);
        if (!matchesWildcard(wildcard, listed.bytes())) return;
        matching.emplace_back(orderKey(name),
                              FindSearch::Entry{std::move(listed), data.dwFileAttributes});
    };
    bool complete = false;
    for (;;) {
        consider(data.cFileName);
        if (!calls.findNextFile(handle, &data)) {
            complete = ::GetLastError() == ERROR_NO_MORE_FILES;
            break;
        }
    }
    calls.findClose(handle);
    // A folder that cannot be read to its end lists nothing rather than a part of itself.
    if (!complete || matching.empty()) return nullptr;
    std::stable_sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.listed.bytes() < b.second.listed.bytes();
    });
    auto search = std::make_unique<FindSearch>();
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
    while (search->next < search->entries.size()) {
        FindSearch::Entry& entry = search->entries[search->next++];
        bool accepted = false;
        if (!filter) {
            accepted = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        } else {
            accepted = passesFilter(*filter, entry.attributes);
        }
        if (accepted) return std::move(entry.listed);
    }
    state.search_.reset();
    return {};
}

void FileAccess::closeFind(FindState& state) { state.search_.reset(); }

}  // namespace pelloran
