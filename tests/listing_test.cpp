#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "fakes.h"
#include "files/file_access.h"
#include "run/folder_listing.h"

namespace pelloran {
namespace {

namespace fs = std::filesystem;
using testing::FakeDialogs;
using testing::FakeWindow;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "listing_test.XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    void file(const std::string& utf8Name) const { std::ofstream(path_ / utf8Name) << "x"; }
    void folder(const std::string& utf8Name) const { fs::create_directory(path_ / utf8Name); }

private:
    fs::path path_;
};

class ListingTest : public ::testing::Test {
protected:
    ListingTest() {
        // What an earlier listing left behind, which every listing must replace.
        window.addItem(Text("old.txt"));
        listed.folder = Text("/old");
    }

    void listFolder(const std::string& chosen) {
        dialogs.nextFolder = chosen;
        FolderListing(window, dialogs, listed, files).run();
    }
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
    folder.file("a.txt");
    folder.file("b.TXT");
    folder.file("c.log");
    folder.file("中文.txt");
    folder.folder("d.txt");

    listFolder(folder.path().string());

    ASSERT_EQ(dialogs.titles.size(), 1u);
    EXPECT_EQ(dialogs.titles[0], gbkLiteral("选择文件夹"));
    const Text folderText(folder.path().string());
    EXPECT_EQ(window.getText(EditBox::folder), folderText);
    EXPECT_EQ(sortedItems(),
              (std::vector<Text>{Text("a.txt"), Text("b.TXT"), gbkLiteral("中文.txt")}));
    EXPECT_EQ(listed.folder, folderText);
}

TEST_F(ListingTest, AChineseFolderIsListedUnderItsGbkPath) {
    TempFolder parent;
    parent.folder("文件夹");
    const fs::path folder = parent.path() / "文件夹";
    std::ofstream(folder / "x.txt") << "x";

    listFolder(folder.string());

    const Text gbkFolder = concat(Text(parent.path().string()), gbkLiteral("/文件夹"));
    EXPECT_EQ(window.getText(EditBox::folder), gbkFolder);
    EXPECT_EQ(window.items, std::vector<Text>{Text("x.txt")});
    EXPECT_EQ(listed.folder, gbkFolder);
}

TEST_F(ListingTest, ASecondListingReplacesTheFirst) {
    TempFolder first;
    first.file("one.txt");
    TempFolder second;
    second.file("two.txt");

    listFolder(first.path().string());
    listFolder(second.path().string());

    EXPECT_EQ(window.getText(EditBox::folder), Text(second.path().string()));
    EXPECT_EQ(window.items, std::vector<Text>{Text("two.txt")});
    EXPECT_EQ(listed.folder, Text(second.path().string()));
}

// Each of these shows the chosen folder (or nothing) and lists nothing, so a run started
// afterwards cannot touch any file.
TEST_F(ListingTest, ListsNothingForAFolderThatGivesNoNames) {
    TempFolder withoutTxt;
    withoutTxt.file("notes.log");
    TempFolder parent;
    parent.folder("照片😀");
    parent.file("照片😀/a.txt");
    const struct {
        const char* what;
        std::string chosen;
        bool representable;
    } cases[] = {
        {"cancelled chooser", "", true},
        {"folder that does not exist", (withoutTxt.path() / "missing").string(), true},
        {"folder without .txt files", withoutTxt.path().string(), true},
        {"folder GBK cannot hold", (parent.path() / "照片😀").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.items = {Text("old.txt")};
        listed.folder = Text("/old");

        listFolder(c.chosen);

        EXPECT_TRUE(window.items.empty());
        EXPECT_TRUE(isEmpty(listed.folder));
        if (c.representable) {
            EXPECT_EQ(window.getText(EditBox::folder), gbkFromUtf8(c.chosen));
        } else {
            // Shown as chosen, but it cannot be read back as GBK.
            EXPECT_EQ(window.getText(EditBox::folder), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace pelloran
