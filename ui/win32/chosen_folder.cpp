#include "ui/win32/chosen_folder.h"

#include <shobjidl.h>

#include <optional>
#include <vector>

namespace pelloran {

namespace {

std::unique_ptr<IShellItem, ComRelease> shellItemOf(PCIDLIST_ABSOLUTE item) {
    IShellItem* shellItem = nullptr;
    if (FAILED(::SHCreateItemFromIDList(item, IID_PPV_ARGS(&shellItem)))) return nullptr;
    return std::unique_ptr<IShellItem, ComRelease>(shellItem);
}

bool isFileSystem(PCIDLIST_ABSOLUTE item) {
    const auto shellItem = shellItemOf(item);
    SFGAOF attributes = 0;
    return shellItem && SUCCEEDED(shellItem->GetAttributes(SFGAO_FILESYSTEM, &attributes)) &&
           (attributes & SFGAO_FILESYSTEM) != 0;
}

// What the shell says the item's path is. Under Wine it is cut at MAX_PATH, and Windows may do
// the same somewhere on the way: never taken unchecked.
std::optional<std::wstring> reportedPath(PCIDLIST_ABSOLUTE item) {
    std::vector<wchar_t> buffer(32768, L'\0');
    if (!::SHGetPathFromIDListEx(item, buffer.data(), static_cast<DWORD>(buffer.size()),
                                 GPFIDL_DEFAULT)) {
        return std::nullopt;
    }
    std::wstring path(buffer.data());
    if (path.empty()) return std::nullopt;
    return path;
}

// Whether the path parses back into the item itself. A folder reached through an alias (the
// desktop's Documents) parses into its plain form, which is another item.
bool parsesInto(const std::wstring& path, PCIDLIST_ABSOLUTE item) {
    PIDLIST_ABSOLUTE parsed = nullptr;
    if (FAILED(::SHParseDisplayName(path.c_str(), nullptr, &parsed, 0, nullptr))) return false;
    const ItemId owned(parsed);
    return ::ILIsEqual(parsed, item) != FALSE;
}

std::optional<std::wstring> nameWithinParent(PCIDLIST_ABSOLUTE item) {
    const auto shellItem = shellItemOf(item);
    PWSTR name = nullptr;
    if (!shellItem || FAILED(shellItem->GetDisplayName(SIGDN_PARENTRELATIVEPARSING, &name))) {
        return std::nullopt;
    }
    std::wstring copy(name);
    ::CoTaskMemFree(name);
    return copy;
}

// The path the item's levels spell: the path of the outermost file-system level (a drive, a
// share, a user's folder; short, so not cut), then each deeper level's name within its parent.
std::optional<std::wstring> pathFromLevels(PCIDLIST_ABSOLUTE item) {
    const ItemId level(::ILCloneFull(item));
    if (!level) return std::nullopt;
    std::vector<std::wstring> below;  // deepest first
    for (;;) {
        const ItemId parent(::ILCloneFull(level.get()));
        if (!parent || !::ILRemoveLastID(parent.get())) return std::nullopt;
        if (ILIsEmpty(parent.get()) || !isFileSystem(parent.get())) break;
        std::optional<std::wstring> name = nameWithinParent(level.get());
        if (!name || name->empty() || name->find_first_of(L"\\:") != std::wstring::npos) {
            return std::nullopt;
        }
        below.push_back(std::move(*name));
        ::ILRemoveLastID(level.get());
    }
    std::optional<std::wstring> path = reportedPath(level.get());
    if (!path || path->size() >= MAX_PATH - 1) return std::nullopt;
    for (auto part = below.rbegin(); part != below.rend(); ++part) {
        if (!path->ends_with(L'\\')) path->push_back(L'\\');
        path->append(*part);
    }
    return path;
}

}  // namespace

ChosenPath pathOfChosenItem(PCIDLIST_ABSOLUTE item) {
    if (!isFileSystem(item)) return {ChosenPath::Outcome::none, {}};
    const std::optional<std::wstring> reported = reportedPath(item);
    if (reported && parsesInto(*reported, item)) return {ChosenPath::Outcome::whole, *reported};
    // The shell's path is right when it is the one the levels spell; a cut one is shorter.
    const std::optional<std::wstring> spelled = pathFromLevels(item);
    if (spelled && (spelled == reported || parsesInto(*spelled, item))) {
        return {ChosenPath::Outcome::whole, *spelled};
    }
    return {ChosenPath::Outcome::notWhole, {}};
}

}  // namespace pelloran
