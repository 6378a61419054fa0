// The chosen folder's path on items made as the chooser's tree makes them: by enumerating each
// level, not by parsing a path.

#include "ui/win32/chosen_folder.h"

#include <gtest/gtest.h>
#include <ole2.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "wide_files.h"

namespace pelloran {
namespace {

using ShellFolder = std::unique_ptr<IShellFolder, ComRelease>;

class ChosenFolder : public ::testing::Test {
protected:
    ChosenFolder() { ::OleInitialize(nullptr); }
    ~ChosenFolder() override { ::OleUninitialize(); }

    static ShellFolder desktop() {
        IShellFolder* folder = nullptr;
        EXPECT_HRESULT_SUCCEEDED(::SHGetDesktopFolder(&folder));
        return ShellFolder(folder);
    }
    static ShellFolder folderOf(PCIDLIST_ABSOLUTE item) {
        IShellFolder* folder = nullptr;
        if (ILIsEmpty(item)) return desktop();
        if (FAILED(desktop()->BindToObject(item, nullptr, IID_PPV_ARGS(&folder)))) return nullptr;
        return ShellFolder(folder);
    }
    static std::wstring nameWithinParent(PCIDLIST_ABSOLUTE item) {
        PWSTR name = nullptr;
        if (FAILED(::SHGetNameFromIDList(item, SIGDN_PARENTRELATIVEPARSING, &name))) return {};
        std::wstring copy(name);
        ::CoTaskMemFree(name);
        return copy;
    }
    // The folders in `parent` as its enumeration gives them, each as an absolute item.
    static std::vector<ItemId> childrenOf(PCIDLIST_ABSOLUTE parent) {
        std::vector<ItemId> children;
        const ShellFolder folder = folderOf(parent);
        IEnumIDList* list = nullptr;
        if (!folder || folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &list) != S_OK) return {};
        PITEMID_CHILD child = nullptr;
        while (list->Next(1, &child, nullptr) == S_OK) {
            children.emplace_back(::ILCombine(parent, child));
            ::CoTaskMemFree(child);
        }
        list->Release();
        return children;
    }
    static ItemId childNamed(PCIDLIST_ABSOLUTE parent, const std::wstring& name) {
        for (ItemId& child : childrenOf(parent)) {
            if (nameWithinParent(child.get()) == name) return std::move(child);
        }
        return nullptr;
    }
    static ItemId parsed(const std::wstring& path) {
        PIDLIST_ABSOLUTE item = nullptr;
        EXPECT_HRESULT_SUCCEEDED(::SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr));
        return ItemId(item);
    }
};

TEST_F(ChosenFolder, APathPastMaxPathNeverNamesTheFolderItWouldBeCutTo) {
    testing::TempFolder temp;
    // The parent's path is short enough to parse; the chosen folder's is past MAX_PATH, and
    // the decoy beside it has the name the path would be cut to.
    const std::wstring parentName(std::size_t(240) - temp.wide().size(), L'a');
    const std::wstring parent = temp.wideFile(parentName);
    const std::wstring chosenName(80, L'b');
    const std::wstring chosen = parent + L"\\" + chosenName;
    const std::wstring decoy = chosen.substr(0, MAX_PATH - 1);
    ASSERT_TRUE(::CreateDirectoryW(parent.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + chosen).c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(decoy.c_str(), nullptr));

    const ItemId parentItem = parsed(parent);
    const ItemId item = childNamed(parentItem.get(), chosenName);
    ASSERT_TRUE(item);
    const ChosenPath path = pathOfChosenItem(item.get());
    // Wine can neither give nor parse the whole path; Windows may do both.
    if (path.outcome == ChosenPath::Outcome::whole) {
        EXPECT_EQ(path.path, chosen);
    } else {
        EXPECT_EQ(path.outcome, ChosenPath::Outcome::notWhole);
    }
    // The decoy itself is had whole.
    const ItemId decoyItem = childNamed(parentItem.get(), decoy.substr(parent.size() + 1));
    ASSERT_TRUE(decoyItem);
    EXPECT_EQ(pathOfChosenItem(decoyItem.get()).path, decoy);

    ::RemoveDirectoryW((L"\\\\?\\" + chosen).c_str());
    ::RemoveDirectoryW(decoy.c_str());
    ::RemoveDirectoryW(parent.c_str());
}

// What the tree shows below the desktop: virtual folders have no path; a drive, a user's folder
// reached through its alias and the folders below them have the path the shell gives.
TEST_F(ChosenFolder, EveryFileSystemFolderNearTheRootHasItsPathWhole) {
    int seen = 0;
    for (const ItemId& top : childrenOf(nullptr)) {
        std::vector<ItemId> levels;
        levels.push_back(ItemId(::ILCloneFull(top.get())));
        for (ItemId& child : childrenOf(top.get())) {
            levels.push_back(std::move(child));
            if (levels.size() > 4) break;
        }
        for (const ItemId& level : levels) {
            const ChosenPath path = pathOfChosenItem(level.get());
            std::vector<wchar_t> buffer(32768);
            if (!::SHGetPathFromIDListEx(level.get(), buffer.data(), 32768, GPFIDL_DEFAULT)) {
                EXPECT_EQ(path.outcome, ChosenPath::Outcome::none);
                continue;
            }
            const std::wstring reported(buffer.data());
            SCOPED_TRACE(::testing::PrintToString(reported));
            EXPECT_EQ(path.outcome, ChosenPath::Outcome::whole);
            EXPECT_EQ(path.path, reported);
            ++seen;
        }
    }
    EXPECT_GT(seen, 2);  // at least the drives
    EXPECT_EQ(pathOfChosenItem(parsed(L"C:\\").get()).path, L"C:\\");
}

}  // namespace
}  // namespace pelloran
