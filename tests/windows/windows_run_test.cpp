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

namespace pelloran {
namespace {

using testing::FakeDialogs;
using testing::FakeWindow;

class WindowsRun : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        folder_ = std::wstring(base) + L"pelloran-run-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        for (const std::wstring& name : names()) {
            ::SetFileAttributesW(path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(path(name).c_str());
        }
        ::RemoveDirectoryW(folder_.c_str());
    }

    std::wstring path(const std::wstring& name) const { return folder_ + L"\\" + name; }

    void put(const std::wstring& name, std::string_view bytes) {
        const HANDLE file =
            ::CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD wrote = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
        ::CloseHandle(file);
    }

    std::string content(const std::wstring& name) const {
        const HANDLE file = ::CreateFileW(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        std::string bytes(1 << 16, '\0');
        DWORD got = 0;
        ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        ::CloseHandle(file);
        bytes.resize(got);
        return bytes;
    }

    std::vector<std::wstring> names() const {
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW data;
        const HANDLE search = ::FindFirstFileW((folder_ + L"\\*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) return found;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") found.push_back(name);
        } while (::FindNextFileW(search, &data));
        ::FindClose(search);
        return found;
    }

    // 按钮1 with this folder chosen, then 按钮2 with the two texts.
    void listAndRun(const char* search, const char* replacement) {
        dialogs.nextFolder = utf8FromWide(folder_);
        procedures.listFolder();
        window.setText(EditBox::search, Text(search));
        window.setText(EditBox::replacement, Text(replacement));
        procedures.runReplacement();
    }

    Text folderText() const { return *gbkFromWide(folder_); }
    Text pathOf(const std::wstring& name) const {
        return concat(folderText(), Text("\\"), *gbkFromWide(name));
    }

    std::wstring folder_;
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
    ASSERT_EQ(window.items.size(), 3u);
    EXPECT_EQ(window.items[0], Text("A.txt"));
    EXPECT_EQ(window.items[1], Text("b.txt"));
    EXPECT_EQ(window.items[2], Text("d.txt"));
    EXPECT_EQ(content(L"A.txt"), "XY");
    EXPECT_EQ(content(L"b.txt"), "xXYy");
    EXPECT_EQ(content(L"c.doc"), "ab");
    EXPECT_EQ(content(L"d.txt"), "\x80");
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], concat(pathOf(L"d.txt"), gbkLiteral("编码格式不支持")));
    EXPECT_EQ(dialogs.messages[1], gbkLiteral("执行完毕"));
    EXPECT_EQ(procedures.currentFilePath(), concat(folderText(), Text("\\d.txt")));
}

TEST_F(WindowsRun, AReadOnlyFileIsReportedAndKeptAndALockedOneIsNotRead) {
    put(L"a.txt", "ab");
    put(L"b.txt", "ab");
    put(L"c.txt", "ab");
    ::SetFileAttributesW(path(L"a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE writer = ::CreateFileW(path(L"b.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    listAndRun("ab", "XY");
    ::CloseHandle(writer);
    EXPECT_EQ(content(L"a.txt"), "ab");
    EXPECT_EQ(content(L"b.txt"), "ab");
    EXPECT_EQ(content(L"c.txt"), "XY");
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[0], writeFailedMessage(pathOf(L"a.txt"), FileFailure::readOnly));
    EXPECT_EQ(dialogs.messages[1], readFailedMessage(pathOf(L"b.txt"), FileFailure::locked));
    EXPECT_EQ(names().size(), 3u);  // no temporary file left
}

TEST_F(WindowsRun, ANameGbkCannotHoldIsListedWithAQuestionMarkAndReported) {
    put(L"\U0001F600.txt", "ab");
    put(L"b.txt", "ab");
    listAndRun("ab", "XY");
    ASSERT_EQ(window.items.size(), 2u);
    EXPECT_EQ(window.items[0], Text("b.txt"));  // ordered by UTF-16: a surrogate sorts late
    EXPECT_EQ(window.items[1], Text("?.txt"));
    EXPECT_EQ(content(L"\U0001F600.txt"), "ab");
    EXPECT_EQ(content(L"b.txt"), "XY");
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], readFailedMessage(pathOf(L"?.txt"), FileFailure::badName));
}

}  // namespace
}  // namespace pelloran
