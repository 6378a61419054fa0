// Both procedures with a fake window and dialogs, on real files through the Windows file layer.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "charsets/wide.h"
#include "fake_window.h"
#include "run/failure_messages.h"
#include "run/procedures.h"
#include "wide_files.h"

namespace pelloran {
namespace {

using testing::FakeDialogs;
using testing::FakeWindow;

// Each test gets its own temporary folder, a fake window and fake dialogs, and a Procedures wired
// to both fakes; the fakes record list items and messages for the checks.
class WindowsRun : public ::testing::Test {
protected:
    std::wstring path(const std::wstring& name) const { return temp.wideFile(name); }
    void put(const std::wstring& name, std::string_view bytes) { testing::put(path(name), bytes); }
    std::string content(const std::wstring& name) const { return testing::contentOf(path(name)); }
    std::vector<std::wstring> names() const { return testing::namesIn(folder_); }

    // 按钮1 with this folder chosen, then 按钮2 with the two texts.
    void listAndRun(const char* search, const char* replacement) {
        // The fake folder dialog answers with the folder in UTF-8, so listFolder fills
        // window.items from the real folder.
        dialogs.nextFolder = utf8FromWide(folder_);
        procedures.listFolder();
        window.setText(EditBox::search, Text(search));
        window.setText(EditBox::replacement, Text(replacement));
        procedures.runReplacement();
    }

    // Dereferences the conversion, so it holds only while the temporary folder's name fits in GBK.
    Text folderText() const { return *gbkFromWide(folder_); }
    Text pathOf(const std::wstring& name) const {
        return concat(folderText(), Text("\\"), *gbkFromWide(name));
    }

    // Declaration order matters: folder_ is taken from temp, and procedures binds window and
    // dialogs, so each must come after what it uses.
    testing::TempFolder temp;
    const std::wstring folder_ = temp.wide();
    FakeWindow window;
    FakeDialogs dialogs;
    Procedures procedures{window, dialogs};
};

TEST_F(WindowsRun, ListsTheTxtFilesInOrderAndRewritesEachUnderTheBackslashPath) {
    put(L"b.txt", "xaby");
    put(L"A.txt", "ab");
    put(L"c.doc", "ab");
    put(L"d.txt", "\x80");  // no reading takes it
    listAndRun("ab", "XY");
    // c.doc is not listed, while d.txt is listed even though no reading takes its content.
    ASSERT_EQ(window.items.size(), 3u);
    EXPECT_EQ(window.items[0], Text("A.txt"));
    EXPECT_EQ(window.items[1], Text("b.txt"));
    EXPECT_EQ(window.items[2], Text("d.txt"));
    EXPECT_EQ(content(L"A.txt"), "XY");
    EXPECT_EQ(content(L"b.txt"), "xXYy");
    EXPECT_EQ(content(L"c.doc"), "ab");
    EXPECT_EQ(content(L"d.txt"), "\x80");
    // Only the unreadable d.txt is reported, followed by the closing message.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], concat(pathOf(L"d.txt"), gbkLiteral("编码格式不支持")));
    EXPECT_EQ(dialogs.messages[1], gbkLiteral("执行完毕"));
    // After the run the current path is the last listed file, joined with a backslash.
    EXPECT_EQ(procedures.currentFilePath(), concat(folderText(), Text("\\d.txt")));
}

TEST_F(WindowsRun, AReadOnlyFileIsReportedAndKeptAndALockedOneIsNotRead) {
    put(L"a.txt", "ab");
    put(L"b.txt", "ab");
    put(L"c.txt", "ab");
    ::SetFileAttributesW(path(L"a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // While this handle is open, the run's read of b.txt is reported as locked; it is closed
    // before the contents are checked.
    const HANDLE writer = ::CreateFileW(path(L"b.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    listAndRun("ab", "XY");
    ::CloseHandle(writer);
    EXPECT_EQ(content(L"a.txt"), "ab");
    EXPECT_EQ(content(L"b.txt"), "ab");
    EXPECT_EQ(content(L"c.txt"), "XY");
    // Three messages: the two failures and, unchecked here, the closing one.
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[0], writeFailedMessage(pathOf(L"a.txt"), FileFailure::readOnly));
    EXPECT_EQ(dialogs.messages[1], readFailedMessage(pathOf(L"b.txt"), FileFailure::locked));
    EXPECT_EQ(names().size(), 3u);  // no temporary file left
}

TEST_F(WindowsRun, ANameGbkCannotHoldIsListedWithAQuestionMarkAndReported) {
    // A name outside GBK that the run still finds on disk.
    put(L"\U0001F600.txt", "ab");
    put(L"b.txt", "ab");
    listAndRun("ab", "XY");
    ASSERT_EQ(window.items.size(), 2u);
    EXPECT_EQ(window.items[0], Text("b.txt"));  // ordered by UTF-16: a surrogate sorts late
    EXPECT_EQ(window.items[1], Text("?.txt"));
    EXPECT_EQ(content(L"\U0001F600.txt"), "ab");
    EXPECT_EQ(content(L"b.txt"), "XY");
    ASSERT_EQ(dialogs.messages.size(), 2u);
    // The report names the file by its listed form, with '?' for the character GBK cannot hold.
    EXPECT_EQ(dialogs.messages[0], readFailedMessage(pathOf(L"?.txt"), FileFailure::badName));
}

}  // namespace
}  // namespace pelloran
