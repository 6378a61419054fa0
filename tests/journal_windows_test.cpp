// The journal on Windows: wide paths for its folder and the files, Chinese names in both, its
// folder's access list, and locks between handles.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <optional>
#include <string>

#include "charsets/encoding.h"
#include "charsets/wide.h"
#include "journal_support.h"
#include "wide_files.h"

namespace pelloran {
namespace {

namespace fs = std::filesystem;

class WindowsJournal : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)); }

    Text pathOf(const std::wstring& name) const { return *gbkFromWide(folder + L"\\" + name); }
    std::string content(const std::wstring& name) const {
        return testing::contentOf(folder + L"\\" + name);
    }

    testing::TempFolder temp;
    const std::wstring folder = temp.wideFile(L"中文文件夹");
    const fs::path journalFolder = fs::path(temp.wide()) / L"撤销记录";
    FileAccess files;
};

TEST_F(WindowsJournal, AWriteAndItsUndoUnderChineseNames) {
    testing::put(folder + L"\\中文.txt", "\xd6\xd0\xce\xc4 old");
    testing::put(folder + L"\\edited.txt", "old");
    std::optional<Journal> journal = testing::openJournal(journalFolder);
    ASSERT_TRUE(journal);
    {
        StartedRun run = journal->startRun(
            RunDescription{{*gbkFromWide(folder)}, gbkLiteral("中文"), gbkLiteral("英文"), {}}, 11);
        ASSERT_TRUE(run.journal) << run.failure.bytes();
        for (const wchar_t* name : {L"中文.txt", L"edited.txt"}) {
            EXPECT_EQ(testing::journaledWrite(files, *run.journal, pathOf(name), "new"),
                      std::nullopt);
        }
        // While the run goes on, its journal is neither undone nor dropped.
        EXPECT_NE(journal->undo({run.journal->id(), {}}, UndoMode::write, files).failure, Text());
        EXPECT_NE(journal->forget(run.journal->id()), std::nullopt);
    }
    testing::put(folder + L"\\edited.txt", "the user's edit");

    const UndoReport report = journal->undo({}, UndoMode::write, files);
    ASSERT_EQ(report.items.size(), 2u);
    EXPECT_EQ(report.items[0].outcome, UndoOutcome::restored);
    EXPECT_EQ(report.items[1].outcome, UndoOutcome::left);
    EXPECT_EQ(content(L"中文.txt"), "\xd6\xd0\xce\xc4 old");
    EXPECT_EQ(content(L"edited.txt"), "the user's edit");
    EXPECT_EQ(journal->undo({}, UndoMode::write, files).count(UndoOutcome::alreadyOld), 1u);
    const RunList list = journal->runs();
    ASSERT_EQ(list.runs.size(), 1u);
    // The user's edit was left as it is: undone in part.
    EXPECT_EQ(list.runs[0].state, RunState::partlyUndone);
    EXPECT_EQ(list.runs[0].description.folders.at(0), *gbkFromWide(folder));
}

TEST_F(WindowsJournal, AFolderEveryoneMayWriteInIsRefused) {
    // Set after the folder is made: Wine keeps the list as the folder's Unix mode, and the
    // mode a folder is made with loses what the umask takes.
    const std::wstring open = temp.wideFile(L"公开");
    ASSERT_TRUE(::CreateDirectoryW(open.c_str(), nullptr));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL everyone = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &everyone, &defaulted));
    const DWORD set =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(open.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr, everyone, nullptr);
    ::LocalFree(descriptor);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));

    JournalSettings settings;
    settings.folder = open;
    Text failure;
    EXPECT_FALSE(Journal::open(settings, failure));
    EXPECT_EQ(failure, concat(gbkLiteral("撤销记录文件夹"), *gbkFromWide(open),
                              gbkLiteral("允许其他用户写入，不能使用")));
    // The one it makes itself is its user's alone.
    EXPECT_TRUE(testing::openJournal(journalFolder));
}

}  // namespace
}  // namespace pelloran
