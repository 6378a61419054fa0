// The folder search: a folder's matching names, with their attributes, in the listing's order.
// The frame is the same everywhere; each platform lists, orders and tells attributes its way.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "files/file_access.h"
#include "files/platform.h"
#include "files/wildcard.h"

namespace pelloran {

class FindSearch {
public:
    SearchedFolder folder;
    std::vector<ListedEntry> entries;
    std::size_t next = 0;
};

FindState::FindState() noexcept = default;
FindState::~FindState() = default;
FindState::FindState(FindState&&) noexcept = default;
FindState& FindState::operator=(FindState&&) noexcept = default;

namespace {

// Reads the folder's matching names and puts them in the listing's order. The names are held
// for the whole search because a folder's entries come in no useful order, and only a complete
// list can be sorted. The wildcard is matched on the listed text, so that "*.txt" matches what
// the user sees (never a short 8.3 alias on Windows).
std::unique_ptr<FindSearch> startSearch(SystemCalls& calls, const Text& pattern) {
    const SearchPattern parts = splitPattern(pattern.bytes());
    auto search = std::make_unique<FindSearch>();
    if (!openFolder(calls, parts.folder, search->folder)) return nullptr;
    std::vector<std::pair<OrderKey, ListedEntry>> matching;
    const bool complete = listFolder(
        calls, search->folder,
        [&](const Text& listed) { return matchesWildcard(parts.wildcard, listed.bytes()); },
        matching);
    // A folder that cannot be read to its end lists nothing rather than a part of itself.
    if (!complete || matching.empty()) return nullptr;
    // Stable: entries a platform cannot tell apart keep the order the folder gave them.
    std::stable_sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
        return listedBefore(a.first, a.second, b.first, b.second);
    });
    search->entries.reserve(matching.size());
    for (auto& [key, entry] : matching) search->entries.push_back(std::move(entry));
    return search;
}

}  // namespace

Text FileAccess::findFile(const Text& pattern, std::optional<std::uint32_t> filter,
                          FindState& state) {
    return findEntry(pattern, filter, state).listed;
}

FoundEntry FileAccess::findEntry(const Text& pattern, std::optional<std::uint32_t> filter,
                                 FindState& state) {
    if (!pattern.empty()) {
        state.search_.reset();
        state.search_ = startSearch(*calls_, pattern);
    }
    FindSearch* search = state.search_.get();
    if (!search) return {};
    while (search->next < search->entries.size()) {
        ListedEntry& entry = search->entries[search->next++];
        bool accepted = false;
        if (!filter) {
            accepted = !isFolder(*calls_, search->folder, entry);
        } else if (const std::optional<std::uint32_t> attributes =
                       attributesOf(*calls_, search->folder, entry)) {
            accepted = passesFilter(*filter, *attributes);
        }
        if (accepted) return {std::move(entry.listed), std::move(entry.onDisk), entry.lossy};
    }
    state.search_.reset();
    return {};
}

void FileAccess::closeFind(FindState& state) { state.search_.reset(); }

}  // namespace pelloran
