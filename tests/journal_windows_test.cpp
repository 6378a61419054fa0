// The journal on Windows: wide paths for its folder and the files, Chinese names in both, its
// folder's access list, a large file kept by a second name, and locks between handles.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "charsets/wide.h"
#include "files/windows/system_calls.h"
#include "journal/windows/folder_access.h"
#include "journal_support.h"
#include "wide_files.h"

namespace pelloran {
namespace {

namespace fs = std::filesystem;
using journal::AccessByOthers;
using journal::accessByOthers;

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

// This process's user, as an access list names it.
std::wstring userSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    EXPECT_TRUE(
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

TEST(WindowsJournalFolderAccess, OnlyItsUserTheSystemAndAdministratorsMayReachIt) {
    // "U" stands for this user. Under Wine a list set on a folder becomes its Unix mode, so the
    // decision is shown on lists built here.
    const struct {
        const wchar_t* list;
        bool journalFolder;  // otherwise a folder on its way
        AccessByOthers expected;
    } kCases[] = {
        {L"D:P(A;OICI;FA;;;U)", true, {}},
        {L"D:P(A;OICI;FA;;;U)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true, {}},
        {L"D:P(A;OICI;FA;;;U)(A;OICIIO;GA;;;CO)", true, {}},
        // Everyone may read; Users may list; Users may read by an entry inherited from above.
        {L"D:P(A;OICI;FA;;;U)(A;OICI;FR;;;WD)", true, {true, false, false}},
        {L"D:P(A;OICI;FA;;;U)(A;;0x1;;;BU)", true, {true, false, false}},
        {L"D:(A;OICI;FA;;;U)(A;OICIID;0x1200a9;;;BU)", true, {true, false, false}},
        // Handed down only: it reaches the old bytes the folder will hold.
        {L"D:P(A;OICI;FA;;;U)(A;OICIIO;FR;;;WD)", true, {true, false, false}},
        {L"D:P(A;OICI;FA;;;U)(A;;0x2;;;AU)", true, {false, true, false}},
        {L"D:P(A;OICI;FA;;;U)(A;OICI;FA;;;AU)", true, {true, true, true}},
        // On the way: adding folders (as on a drive's root) is harmless, removing them is not.
        {L"D:(A;;0x4;;;AU)(A;OICIIO;SDGXGWGR;;;AU)(A;OICI;0x1200a9;;;BU)",
         false,
         {true, true, false}},
        {L"D:(A;OICI;0x1200a9;;;WD)(A;;0x40;;;WD)", false, {true, true, true}},
        {L"D:(A;OICI;0x1200a9;;;WD)(A;;WD;;;BU)", false, {true, true, true}},
    };
    const std::wstring user = userSid();
    PSID sid = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(user.c_str(), &sid));
    for (const auto& entry : kCases) {
        std::wstring list = entry.list;
        for (std::size_t at = 0; (at = list.find(L";;;U)", at)) != std::wstring::npos;) {
            list.replace(at + 3, 1, user);
            at += 3 + user.size();
        }
        SCOPED_TRACE(utf8FromWide(list));
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            list.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
        EXPECT_EQ(accessByOthers(acl, sid, sid, entry.journalFolder), entry.expected);
        ::LocalFree(descriptor);
    }
    ::LocalFree(sid);
}

TEST_F(WindowsJournal, AFolderOthersMayReadOrWriteInOrOnItsWayIsRefused) {
    // Set after the folder is made: Wine keeps the list as the folder's Unix mode, and the
    // mode a folder is made with loses what the umask takes.
    const std::wstring user = L"(A;OICI;FA;;;" + userSid() + L")";
    const struct {
        const wchar_t* name;
        std::wstring list;
        const wchar_t* journal;  // inside it, or the folder itself
        const char* refusal;
    } kCases[] = {
        {L"公开", L"D:P(A;OICI;FA;;;WD)", L"", "允许其他用户写入，不能使用"},
        {L"可读", L"D:P" + user + L"(A;OICI;FR;;;WD)", L"",
         "允许其他用户进入或列出，不能使用：请在文件夹的“属性 → 安全 → 高级”中禁用继承，只留下"
         "自己、SYSTEM 和 Administrators"},
        // Whoever may remove names in a folder on the way may put another journal there.
        {L"路上", L"D:P" + user + L"(A;OICI;FA;;;WD)", L"\\撤销记录",
         "允许其他用户写入或改名，不能使用：请换一个只有自己和系统可以写入的位置"},
    };
    for (const auto& entry : kCases) {
        const std::wstring open = temp.wideFile(entry.name);
        ASSERT_TRUE(::CreateDirectoryW(open.c_str(), nullptr));
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            entry.list.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
        const DWORD set =
            ::SetNamedSecurityInfoW(const_cast<wchar_t*>(open.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
        ::LocalFree(descriptor);
        ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));

        JournalSettings settings;
        settings.folder = open + entry.journal;
        Text failure;
        EXPECT_FALSE(Journal::open(settings, failure));
        const Text shown = *gbkFromWide(open + entry.journal);
        EXPECT_EQ(failure,
                  *entry.journal
                      ? concat(gbkLiteral("撤销记录文件夹"), shown, gbkLiteral("所在的文件夹"),
                               *gbkFromWide(open), gbkLiteral(entry.refusal))
                      : concat(gbkLiteral("撤销记录文件夹"), shown, gbkLiteral(entry.refusal)));
    }
    // The one it makes itself is its user's alone.
    EXPECT_TRUE(testing::openJournal(journalFolder));
}

// Which file a path names, and by how many names.
BY_HANDLE_FILE_INFORMATION informationOf(const std::wstring& path) {
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(::GetFileInformationByHandle(handle, &information));
    ::CloseHandle(handle);
    return information;
}

// A volume without hard links, such as FAT32 or exFAT.
class NoHardLinks : public SystemCalls {
public:
    BOOL createHardLink(const wchar_t*, const wchar_t*) override {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
};

TEST_F(WindowsJournal, ALargeFileIsKeptByASecondNameThatOnlyItsOwnerReadsAndPutBackByIt) {
    const std::string large(300000, 'l');
    NoHardLinks noHardLinks;
    for (SystemCalls* calls :
         {static_cast<SystemCalls*>(nullptr), static_cast<SystemCalls*>(&noHardLinks)}) {
        const bool linked = calls == nullptr;
        SCOPED_TRACE(linked ? "hard links" : "no hard links: the bytes are copied");
        testing::put(folder + L"\\大.txt", large);
        const BY_HANDLE_FILE_INFORMATION original = informationOf(folder + L"\\大.txt");
        JournalSettings settings;
        settings.calls = calls;
        std::optional<Journal> journal = testing::openJournal(journalFolder, settings);
        ASSERT_TRUE(journal);
        std::string id;
        {
            StartedRun run = journal->startRun(
                RunDescription{{*gbkFromWide(folder)}, gbkLiteral("l"), gbkLiteral("n"), {}}, 11);
            ASSERT_TRUE(run.journal) << run.failure.bytes();
            id = run.journal->id();
            EXPECT_EQ(testing::journaledWrite(files, *run.journal, pathOf(L"大.txt"), "new"),
                      std::nullopt);
        }
        const std::wstring kept = (journalFolder / (id + ".old0")).wstring();
        EXPECT_EQ(fs::exists(kept), linked);
        if (linked) {
            const BY_HANDLE_FILE_INFORMATION second = informationOf(kept);
            EXPECT_EQ(second.nFileIndexLow, original.nFileIndexLow);
            EXPECT_EQ(second.nNumberOfLinks, 1u);
            // Nobody but its owner (and the system) is let in.
            PACL acl = nullptr;
            PSECURITY_DESCRIPTOR security = nullptr;
            ASSERT_EQ(
                ::GetNamedSecurityInfoW(kept.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &acl, nullptr, &security),
                static_cast<DWORD>(ERROR_SUCCESS));
            PSID user = nullptr;
            ASSERT_TRUE(::ConvertStringSidToSidW(userSid().c_str(), &user));
            EXPECT_EQ(accessByOthers(acl, user, user, true), AccessByOthers{});
            ::LocalFree(user);
            ::LocalFree(security);
        }

        const UndoReport report = journal->undo({}, UndoMode::write, files);
        ASSERT_EQ(report.count(UndoOutcome::restored), 1u);
        const std::string back = content(L"大.txt");
        EXPECT_TRUE(back == large) << back.size() << " bytes: " << back.substr(0, 16);
        // The old file itself, back under its name.
        if (linked) {
            EXPECT_EQ(informationOf(folder + L"\\大.txt").nFileIndexLow, original.nFileIndexLow);
        }
        EXPECT_FALSE(fs::exists(kept));
        ASSERT_EQ(journal->forget(id), std::nullopt);
    }
}

}  // namespace
}  // namespace pelloran
