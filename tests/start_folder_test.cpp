// A folder given when the program starts is listed exactly as the chooser's would be; a path
// that names no folder leaves the window empty and says why.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "run/procedures.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

namespace fs = std::filesystem;
using testing::FakeDialogs;
using testing::FakeWindow;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Each route gets its own fresh window and dialogs, so the chooser route and the given-path route
// start from the same empty state and can be compared field by field.
struct Outcome {
    FakeWindow window;
    FakeDialogs dialogs;
};

// Turns each shown GBK message into UTF-8 so it can be compared with UTF-8 literals; value()
// throws when a message does not convert, and that fails the test.
std::vector<std::string> utf8Messages(const FakeDialogs& dialogs) {
    std::vector<std::string> shown;
    for (const Text& message : dialogs.messages) shown.push_back(utf8FromGbk(message).value());
    return shown;
}

TEST(StartFolderTest, AGivenFolderIsListedAsTheChosenOneWouldBe) {
    TempFolder parent;
    const fs::path mixed = parent / "mixed";
    fs::create_directory(mixed);
    writeFile(mixed / "a.txt", "x");
    writeFile(mixed / "b.TXT", "x");
    writeFile(mixed / "c.log", "x");
    writeFile(mixed / "中文.txt", "x");
    // A folder whose name looks like a text file checks that both routes treat it alike, whatever
    // that treatment is.
    fs::create_directory(mixed / "d.txt");
    const fs::path empty = parent / "空";
    fs::create_directory(empty);
    // The name holds a character GBK cannot represent, so both routes must handle a path that has
    // no GBK form in the same way.
    const fs::path unholdable = parent / "照片😀";
    fs::create_directory(unholdable);
    writeFile(unholdable / "a.txt", "x");

    for (const fs::path& folder : {mixed, empty, unholdable}) {
        SCOPED_TRACE(folder.string());
        Outcome chosen;
        // The chooser route reads the folder from nextFolder through chooseFolder; the given route
        // must not call the chooser, which the empty titles check below confirms.
        chosen.dialogs.nextFolder = folder.string();
        Procedures(chosen.window, chosen.dialogs).listFolder();
        Outcome given;
        Procedures(given.window, given.dialogs).listFolderAt(folder.string());

        EXPECT_TRUE(given.dialogs.titles.empty()) << "the chooser was asked";
        EXPECT_EQ(given.window.getText(EditBox::folder), chosen.window.getText(EditBox::folder));
        EXPECT_EQ(given.window.items, chosen.window.items);
        EXPECT_EQ(given.dialogs.messages, chosen.dialogs.messages);
    }
}

TEST(StartFolderTest, TheRunWorksOnTheGivenFolder) {
    TempFolder folder;
    writeFile(folder / "a.txt", "前中文后");
    FakeWindow window;
    FakeDialogs dialogs;
    Procedures procedures(window, dialogs);

    procedures.listFolderAt(folder.path());
    window.setText(EditBox::search, gbkLiteral("中文"));
    window.setText(EditBox::replacement, gbkLiteral("汉字"));
    procedures.runReplacement();

    // The file holds the literal's bytes when written and must hold the GBK bytes of the replaced
    // text afterwards.
    EXPECT_EQ(readFile(folder / "a.txt"), gbkLiteral("前汉字后").bytes());
    EXPECT_EQ(utf8Messages(dialogs), std::vector<std::string>{"执行完毕"});
}

TEST(StartFolderTest, APathThatNamesNoFolderLeavesTheWindowEmptyAndSaysSo) {
    TempFolder parent;
    writeFile(parent / "notes.txt", "x");
    const struct {
        const char* what;
        std::string given;
        std::string shown;
    } cases[] = {
        {"missing", parent / "missing", parent / "missing"},
        {"a file", parent / "notes.txt", parent / "notes.txt"},
        {"missing, with a character GBK cannot hold", parent / "照片😀", parent / "照片?"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow window;
        FakeDialogs dialogs;
        Procedures procedures(window, dialogs);

        procedures.listFolderAt(c.given);

        EXPECT_TRUE(dialogs.titles.empty()) << "the chooser was asked";
        EXPECT_EQ(window.getText(EditBox::folder), Text());
        EXPECT_TRUE(window.items.empty());
        // For the third case the expected message shows the character GBK cannot hold as '?',
        // because the path is carried as GBK.
        EXPECT_EQ(utf8Messages(dialogs), std::vector<std::string>{c.shown + "不是文件夹或不存在"});

        // Nothing was listed, so a run has no folder to touch.
        window.setText(EditBox::search, Text("x"));
        // There is a search text but no listed folder, so the run only adds a message asking for a
        // folder; back() reads that message, which comes after the not-a-folder one.
        procedures.runReplacement();
        EXPECT_EQ(utf8Messages(dialogs).back(), "请选择txt所在的文件夹!");
    }
}

}  // namespace
}  // namespace pelloran
