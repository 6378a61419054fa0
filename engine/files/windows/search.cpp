// How a Windows folder is listed for the search: one FindFirstFileW/FindNextFileW pass, the
// attributes Windows gives each entry, its names as GBK texts. NTFS gives names in its own
// order and FAT in creation order; the search sorts them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charsets/wide.h"
#include "files/platform.h"

namespace pelloran {

namespace {

// The name in UTF-8, with a lone surrogate (NTFS allows them) written as its own three bytes.
// That is not UTF-8, so the name is shown escaped and refused when opened, rather than opening
// a file whose name has U+FFFD in its place.
std::string spellingOf(std::wstring_view name) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (c < 0xD800 || c > 0xDFFF) continue;
        out += utf8FromWide(name.substr(start, i - start));
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
        start = i + 1;
    }
    return out + utf8FromWide(name.substr(start));
}

}  // namespace

SearchPattern splitPattern(std::string_view pattern) {
    const std::size_t separator = pattern.find_last_of("/\\");
    if (separator == std::string_view::npos) {
        // "P:*.txt": the files of drive P:'s current folder.
        if (pattern.size() >= 2 && pattern[1] == ':') {
            return {Text(pattern.substr(0, 2)), pattern.substr(2)};
        }
        return {std::nullopt, pattern};
    }
    // "C:\*.txt": the folder is the root "C:\", not the drive's current folder "C:".
    const bool root = separator == 0 || (separator == 2 && pattern[1] == ':');
    return {Text(pattern.substr(0, separator + (root ? 1 : 0))), pattern.substr(separator + 1)};
}

bool openFolder(SystemCalls& calls, const std::optional<Text>& folder, SearchedFolder& listed) {
    const std::optional<std::wstring> path = absolutePath(calls, folder.value_or(Text(".")));
    if (!path) return false;
    listed.all = *path;
    if (!listed.all.ends_with(L'\\')) listed.all.push_back(L'\\');
    listed.all.push_back(L'*');
    return true;
}

bool listFolder(SystemCalls& calls, SearchedFolder& folder,
                const std::function<bool(const Text& listed)>& wanted,
                std::vector<std::pair<OrderKey, ListedEntry>>& entries) {
    WIN32_FIND_DATAW data{};
    const HANDLE handle = calls.findFirstFile(folder.all.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const auto consider = [&](const std::wstring_view name) {
        if (name == L"." || name == L"..") return;
        bool lossy = false;
        Text listed = gbkFromWideLossy(name, lossy);
        if (!wanted(listed)) return;
        entries.emplace_back(orderKey(name), ListedEntry{std::move(listed), data.dwFileAttributes,
                                                         spellingOf(name), lossy});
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
    return complete;
}

bool listedBefore(const OrderKey& keyA, const ListedEntry& a, const OrderKey& keyB,
                  const ListedEntry& b) noexcept {
    if (keyA != keyB) return keyA < keyB;
    return a.listed.bytes() < b.listed.bytes();
}

bool isFolder(SystemCalls& /*calls*/, const SearchedFolder& /*folder*/, const ListedEntry& entry) {
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::uint32_t> attributesOf(SystemCalls& /*calls*/, const SearchedFolder& /*folder*/,
                                          const ListedEntry& entry) {
    return entry.attributes;
}

}  // namespace pelloran
