// The window's runs kept in the user's journal: the same boxes as without it, a run the
// journal cannot hold still goes ahead, and the undo window's model takes a run back.

#include "run/window_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "journal/open_journal.h"
#include "run/procedures.h"
#include "run/undo_session.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::FakeDialogs;
using testing::FakeWindow;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

const std::string kUtf8Old = "\xe4\xb8\xad\xe6\x96\x87 old\n";  // 中文 old
const std::string kGbkNew = "\xd3\xa2\xce\xc4 old\n";           // 英文 old
const std::string kGbkOther = "\xc6\xe4\xcb\xfb\n";             // 其他, no match

// A folder of a file the run rewrites, one it converts, one it cannot read and one it
// leaves, run through the window's procedures.
struct WindowRun {
    TempFolder temp;
    std::string folder = temp / "文件夹";
    FakeWindow window;
    FakeDialogs dialogs;

    WindowRun() {
        fs::create_directory(folder);
        writeFile(folder + "/a.txt", kUtf8Old);
        writeFile(folder + "/b.txt", std::string("\xff\xfe", 2) + "x\0"s);
        writeFile(folder + "/c.txt", std::string("\0\0\0", 3));
        writeFile(folder + "/d.txt", kGbkOther);
    }

    std::vector<std::string> run(WindowJournal* journal) {
        Procedures procedures(window, dialogs);
        if (journal) procedures.journalRunsIn(*journal);
        procedures.listFolderAt(folder);
        window.setText(EditBox::search, gbkLiteral("中文"));
        window.setText(EditBox::replacement, gbkLiteral("英文"));
        procedures.runReplacement();
        std::vector<std::string> shown;
        for (const Text& message : dialogs.messages) {
            std::string line = utf8FromGbk(message).value_or(std::string(message.bytes()));
            // Each run has a folder of its own.
            if (line.starts_with(folder)) line.replace(0, folder.size(), "<folder>");
            shown.push_back(std::move(line));
        }
        return shown;
    }

    std::vector<std::string> contents() const {
        std::vector<std::string> all;
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            all.push_back(readFile(folder + "/" + name));
        }
        return all;
    }
};

UndoSession sessionOn(const std::string& journalFolder) {
    std::string failure;
    std::unique_ptr<UndoJournal> journal = openUndoJournal(journalFolder, failure);
    return UndoSession(std::move(journal), failure);
}

std::string journalFolderIn(const TempFolder& temp) {
    const std::string folder = temp / "journal";
    mkdir(folder.c_str(), 0700);
    return folder;
}

TEST(WindowJournal, TheSameBoxesAndFilesWithTheJournalAndOneUndoTakesTheRunBack) {
    WindowRun plain;
    const std::vector<std::string> boxes = plain.run(nullptr);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "执行完毕");

    WindowRun journaled;
    const std::vector<std::string> before = journaled.contents();
    const std::string journalFolder = journalFolderIn(journaled.temp);
    UserJournal journal(journalFolder);
    EXPECT_EQ(journaled.run(&journal), boxes);
    EXPECT_EQ(journaled.contents(), plain.contents());
    EXPECT_EQ(readFile(journaled.folder + "/a.txt"), kGbkNew);

    UndoSession session = sessionOn(journalFolder);
    ASSERT_EQ(session.runCount(), 1u) << session.summary();
    EXPECT_EQ(session.run(0).cells[1], journaled.folder);
    EXPECT_EQ(session.run(0).cells[2], "中文");
    EXPECT_EQ(session.run(0).cells[3], "英文");
    EXPECT_EQ(session.run(0).cells[5], "可撤销");
    session.choose(0);
    ASSERT_GE(session.fileCount(), 2u);  // a.txt and the converted b.txt
    EXPECT_EQ(session.file(0).cells[0], journaled.folder + "/a.txt");
    EXPECT_EQ(session.file(0).cells[1], "将恢复");
    session.undoChosen();
    EXPECT_EQ(session.file(0).cells[1], "已恢复");
    EXPECT_EQ(journaled.contents(), before);
    EXPECT_EQ(session.run(0).cells[5], "已撤销");
}

TEST(WindowJournal, AFileChangedSinceTheRunIsLeftWithItsReason) {
    WindowRun journaled;
    const std::string journalFolder = journalFolderIn(journaled.temp);
    UserJournal journal(journalFolder);
    journaled.run(&journal);
    writeFile(journaled.folder + "/a.txt", "changed by hand\n");

    UndoSession session = sessionOn(journalFolder);
    ASSERT_EQ(session.runCount(), 1u);
    session.choose(0);
    ASSERT_GE(session.fileCount(), 1u);
    EXPECT_TRUE(session.file(0).cells[1].starts_with("保持不动：")) << session.file(0).cells[1];
    session.undoChosen();
    EXPECT_EQ(readFile(journaled.folder + "/a.txt"), "changed by hand\n");
    EXPECT_NE(session.summary().find("1 个保持不动"), std::string::npos) << session.summary();
    EXPECT_EQ(session.run(0).cells[5], "部分撤销");
}

TEST(WindowJournal, ARunTheJournalCannotHoldStillGoesAheadAndTheUndoWindowSaysWhy) {
    WindowRun plain;
    const std::vector<std::string> boxes = plain.run(nullptr);

    // Over the limit: written as without a journal, listed as a run that cannot be undone.
    WindowRun big;
    const std::string journalFolder = journalFolderIn(big.temp);
    UserJournal small(journalFolder, 4);
    EXPECT_EQ(big.run(&small), boxes);
    EXPECT_EQ(big.contents(), plain.contents());
    UndoSession session = sessionOn(journalFolder);
    ASSERT_EQ(session.runCount(), 1u);
    EXPECT_TRUE(session.run(0).cells[5].starts_with("无法撤销：撤销记录需要保存"))
        << session.run(0).cells[5];
    EXPECT_EQ(session.run(0).cells[2], "中文");
    session.choose(0);
    EXPECT_FALSE(session.canUndo());
    EXPECT_NE(session.summary().find("超过上限"), std::string::npos) << session.summary();
    // The command line's undo of it, by name or as the last run, says why too.
    OpenedJournal opened = openJournal(journalFolder);
    ASSERT_TRUE(opened.journal);
    FileAccess files;
    for (const std::string& run : {session.run(0).id, std::string()}) {
        const UndoReport report = opened.journal->undo({run, {}}, UndoMode::preview, files);
        EXPECT_NE(shownUtf8(report.failure).find("没有保存撤销记录"), std::string::npos)
            << shownUtf8(report.failure);
    }

    // A folder others may write in: the run goes ahead; the undo window lists nothing and
    // tells why.
    WindowRun refused;
    const std::string open = refused.temp / "open";
    mkdir(open.c_str(), 0700);
    chmod(open.c_str(), 0777);
    UserJournal unsafe(open);
    EXPECT_EQ(refused.run(&unsafe), boxes);
    EXPECT_EQ(refused.contents(), plain.contents());
    UndoSession none = sessionOn(open);
    EXPECT_EQ(none.runCount(), 0u);
    EXPECT_NE(none.summary().find("允许其他用户写入"), std::string::npos) << none.summary();
}

}  // namespace
}  // namespace pelloran
