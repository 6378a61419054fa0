/*
 * Drives FolderListing through a fake window and fake dialogs: each test hands the chooser a
 * folder, then checks the folder edit box, the listed items and the ListedFolder record. The
 * fixture seeds a stale item and folder before every test, so each check also shows that a listing
 * replaces or clears what came before. Paths are compared as GBK Text, the form the window and the
 * record hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "run/folder_listing.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

namespace fs = std::filesystem;
using testing::FakeDialogs;
using testing::FakeWindow;
using testing::TempFolder;
using testing::writeFile;

class ListingTest : public ::testing::Test {
protected:
    ListingTest() {
        // What an earlier listing left behind, which every listing must replace.
        window.addItem(Text("old.txt"));
        listed.folder = Text("/old");
    }

    // Queues chosen as the chooser's next answer, an empty string standing for a cancelled
    // chooser, then runs a new FolderListing over the fixture's shared window and record, so
    // successive calls see each other's results.
    void listFolder(const std::string& chosen) {
        dialogs.nextFolder = chosen;
        FolderListing(window, dialogs, listed, files).run();
    }
    // Compares a sorted copy, so the check does not rest on the order in which the directory is
    // read.
    std::vector<Text> sortedItems() const {
        std::vector<Text> items = window.items;
        std::sort(items.begin(), items.end());
        return items;
    }

    FakeWindow window;
    FakeDialogs dialogs;
    ListedFolder listed;
    FileAccess files;
};

TEST_F(ListingTest, ListsTheTxtFilesOfTheChosenFolder) {
    TempFolder folder;
    writeFile(folder / "a.txt", "x");
    writeFile(folder / "b.TXT", "x");
    writeFile(folder / "c.log", "x");
    writeFile(folder / "中文.txt", "x");
    // A folder named like a .txt file must stay out, while b.TXT shows that the extension is
    // matched without regard to case.
    fs::create_directory(folder / "d.txt");

    listFolder(folder.path());

    ASSERT_EQ(dialogs.titles.size(), 1u);
    EXPECT_EQ(dialogs.titles[0], gbkLiteral("选择文件夹"));
    const Text folderText(folder.path());
    EXPECT_EQ(window.getText(EditBox::folder), folderText);
    EXPECT_EQ(sortedItems(),
              (std::vector<Text>{Text("a.txt"), Text("b.TXT"), gbkLiteral("中文.txt")}));
    EXPECT_EQ(listed.folder, folderText);
}

TEST_F(ListingTest, AChineseFolderIsListedUnderItsGbkPath) {
    TempFolder parent;
    fs::create_directory(parent / "文件夹");
    const fs::path folder = parent / "文件夹";
    writeFile(folder / "x.txt", "x");

    listFolder(folder.string());

    // The expected path joins the parent's bytes with the GBK form of the Chinese name, not the
    // bytes the chooser handed over.
    const Text gbkFolder = concat(Text(parent.path()), gbkLiteral("/文件夹"));
    EXPECT_EQ(window.getText(EditBox::folder), gbkFolder);
    EXPECT_EQ(window.items, std::vector<Text>{Text("x.txt")});
    EXPECT_EQ(listed.folder, gbkFolder);
}

TEST_F(ListingTest, ASecondListingReplacesTheFirst) {
    TempFolder first;
    writeFile(first / "one.txt", "x");
    TempFolder second;
    writeFile(second / "two.txt", "x");

    listFolder(first.path());
    listFolder(second.path());

    EXPECT_EQ(window.getText(EditBox::folder), Text(second.path()));
    EXPECT_EQ(window.items, std::vector<Text>{Text("two.txt")});
    EXPECT_EQ(listed.folder, Text(second.path()));
}

// Each of these shows the chosen folder (or nothing) and lists nothing, so a run started
// afterwards cannot touch any file.
TEST_F(ListingTest, ListsNothingForAFolderThatGivesNoNames) {
    TempFolder withoutTxt;
    writeFile(withoutTxt / "notes.log", "x");
    TempFolder parent;
    fs::create_directory(parent / "照片😀");
    writeFile(parent / "照片😀/a.txt", "x");
    const struct {
        const char* what;
        std::string chosen;
        bool representable;
    } cases[] = {
        {"cancelled chooser", "", true},
        {"folder that does not exist", withoutTxt / "missing", true},
        {"folder without .txt files", withoutTxt.path(), true},
        {"folder GBK cannot hold", parent / "照片😀", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restored before every case, so a listing that failed to clear them would show here.
        window.items = {Text("old.txt")};
        listed.folder = Text("/old");

        listFolder(c.chosen);

        EXPECT_TRUE(window.items.empty());
        EXPECT_TRUE(isEmpty(listed.folder));
        if (c.representable) {
            // A folder GBK can hold is shown in that form although nothing was listed, and no
            // message is raised.
            EXPECT_EQ(window.getText(EditBox::folder), gbkFromUtf8(c.chosen));
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            // Shown as chosen, but it cannot be read back as GBK: the empty list is explained.
            EXPECT_EQ(window.getText(EditBox::folder), std::nullopt);
            EXPECT_EQ(dialogs.messages,
                      std::vector<Text>{gbkLiteral("文件夹路径含有GBK无法表示的字符")});
        }
        // Cleared so each case checks only the messages it raised itself.
        dialogs.messages.clear();
    }
}

}  // namespace
}  // namespace pelloran
