// The Windows file layer on real files (under Wine in CI) and through its seam.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charsets/encoding.h"
#include "charsets/wide.h"
#include "fake_window.h"
#include "files/file_access.h"
#include "files/temporary_names.h"
#include "files/testing.h"
#include "files/windows/system_calls.h"
#include "run/failure_messages.h"
#include "run/procedures.h"
#include "wide_files.h"

namespace pelloran {
namespace {

using testing::contentOf;
using testing::namesIn;
using testing::put;
using testing::TempFolder;

TEST(WindowsFiles, WriteThenReadGivesTheBytesAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const ByteBuffer parts[] = {ByteBuffer("ab"), ByteBuffer(""), ByteBuffer("cd")};
    ASSERT_TRUE(writeWholeFile(folder.file("a.txt"), parts));
    EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), "abcd");
    EXPECT_EQ(readWholeFile(folder.file("a.txt")).bytes(), "abcd");
    ASSERT_TRUE(writeWholeFile(folder.file("a.txt"), ByteBuffer("x")));
    EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), "x");
    EXPECT_EQ(namesIn(folder.wide()), std::vector<std::wstring>{L"a.txt"});
}

TEST(WindowsFiles, ReadReportsWhyItFailed) {
    TempFolder folder;
    ::CreateDirectoryW(folder.wideFile(L"dir.txt").c_str(), nullptr);
    FileAccess files;
    EXPECT_EQ(files.read(folder.file("missing.txt")).failure, ReadFailure::missing);
    EXPECT_EQ(files.read(folder.file("dir.txt")).failure, ReadFailure::notRegularFile);
    EXPECT_EQ(files.read(folder.file("a?.txt")).failure, ReadFailure::badName);
    EXPECT_EQ(files.read(Text()).failure, ReadFailure::missing);
}

TEST(WindowsFiles, ShareModesKeepWritersOutWhileReadingAndEveryoneWhileWriting) {
    TempFolder folder;
    put(folder.wideFile(L"a.txt"), "hello");
    const std::wstring path = folder.wideFile(L"a.txt");
    {
        // Another reader that shares reading: the read goes on; the write cannot.
        const HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(readWholeFile(folder.file("a.txt")).bytes(), "hello");
        EXPECT_FALSE(writeWholeFile(folder.file("a.txt"), ByteBuffer("new")));
        ::CloseHandle(reader);
    }
    {
        // A writer: the read is refused as locked.
        const HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(FileAccess().read(folder.file("a.txt")).failure, ReadFailure::locked);
        ::CloseHandle(writer);
    }
    EXPECT_EQ(contentOf(path), "hello");
    // While a write is prepared, nobody else may open the file.
    FileAccess files;
    const ByteBuffer content("new");
    PendingWrite pending =
        files.prepare(folder.file("a.txt"), nullptr, std::span<const ByteBuffer>(&content, 1));
    ASSERT_TRUE(pending);
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(files.flush(pending) && files.publish(pending));
    EXPECT_EQ(contentOf(path), "new");
}

TEST(WindowsFiles, ReadOnlyAttributeRefusesTheWrite) {
    TempFolder folder;
    put(folder.wideFile(L"a.txt"), "old");
    ::SetFileAttributesW(folder.wideFile(L"a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(writeWholeFile(folder.file("a.txt"), ByteBuffer("new")));
    FileAccess files;
    const ByteBuffer content("new");
    const PendingWrite refused =
        files.prepare(folder.file("a.txt"), nullptr, std::span<const ByteBuffer>(&content, 1));
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.failure(), FileFailure::readOnly);
    EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), "old");
    EXPECT_EQ(namesIn(folder.wide()).size(), 1u);
}

TEST(WindowsFiles, WriteKeepsHiddenAndSystemAttributes) {
    TempFolder folder;
    const std::wstring path = folder.wideFile(L"a.txt");
    put(path, "old");
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(writeWholeFile(folder.file("a.txt"), ByteBuffer("new")));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST(WindowsFiles, WriteIfUnchangedRefusesAFileChangedSinceItWasRead) {
    TempFolder folder;
    put(folder.wideFile(L"a.txt"), "old");
    FileAccess files;
    const FileRead read = files.read(folder.file("a.txt"));
    ASSERT_TRUE(read.ok());
    put(folder.wideFile(L"a.txt"), "changed meanwhile");
    EXPECT_FALSE(
        writeIfUnchanged(files, folder.file("a.txt"), read.state, std::span<const ByteBuffer>()));
    EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), "changed meanwhile");
    // Never created when it has gone.
    ::DeleteFileW(folder.wideFile(L"a.txt").c_str());
    EXPECT_FALSE(
        writeIfUnchanged(files, folder.file("a.txt"), read.state, std::span<const ByteBuffer>()));
    EXPECT_TRUE(namesIn(folder.wide()).empty());
}

TEST(WindowsFiles, ListsFilesInTheLinuxOrderWithTheirAttributes) {
    TempFolder folder;
    for (const wchar_t* name : {L"b.txt", L"A.txt", L"c.TXT", L"a_.txt", L"x.doc"}) {
        put(folder.wideFile(name), "");
    }
    ::CreateDirectoryW(folder.wideFile(L"d.txt").c_str(), nullptr);
    ::SetFileAttributesW(folder.wideFile(L"b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    FindState state;
    std::vector<std::string> listed;
    for (Text name = findFile(concat(folder.text(), Text("\\*.txt")), std::nullopt, state);
         !name.empty(); name = findFile(Text(), std::nullopt, state)) {
        listed.emplace_back(name.bytes());
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"A.txt", "a_.txt", "b.txt", "c.TXT"}));
    EXPECT_FALSE(state.isOpen());

    std::vector<std::string> directories;
    for (Text name = findFile(concat(folder.text(), Text("/*")), kDirectory, state); !name.empty();
         name = findFile(Text(), kDirectory, state)) {
        directories.emplace_back(name.bytes());
    }
    EXPECT_EQ(directories, std::vector<std::string>{"d.txt"});
    EXPECT_EQ(findFile(concat(folder.text(), Text("\\*")), kReadOnly, state).bytes(), "b.txt");
    closeFind(state);
    EXPECT_TRUE(findFile(concat(folder.text(), Text("\\none\\*")), std::nullopt, state).empty());
}

// Names that fold alike or nearly, in the order written out, so that a change shows: folded
// as Windows folds (ı stays itself, unlike on Linux; ß stays itself, after Ü).
TEST(WindowsFiles, TheListingOrderFoldsCaseAsWindowsDoes) {
    TempFolder folder;
    // Each name GBK cannot hold lists as '?', with a letter of its own after it.
    for (const wchar_t* name : {L"b.txt", L"A.txt", L"Ia.txt", L"\u0131a.txt" /* ı */, L"SSb.txt",
                                L"\u00DFb.txt" /* ß */, L"\u0130d.txt" /* İ */,
                                L"\u00FC"
                                L"e.txt" /* ü */,
                                L"\u00DC"
                                L"f.txt" /* Ü */}) {
        put(folder.wideFile(name), "");
    }
    FindState state;
    std::vector<std::string> listed;
    for (Text name = findFile(concat(folder.text(), Text("\\*.txt")), std::nullopt, state);
         !name.empty(); name = findFile(Text(), std::nullopt, state)) {
        listed.emplace_back(name.bytes());
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"A.txt", "b.txt", "Ia.txt", "SSb.txt",
                                                "\xA8\xB9"
                                                "e.txt" /* ü */,
                                                "?f.txt" /* Ü */, "?b.txt" /* ß */,
                                                "?d.txt" /* İ */, "?a.txt" /* ı */}));
}

TEST(WindowsFiles, PathsPastMaxPathWorkWhole) {
    TempFolder folder;
    std::wstring deep = folder.wide();
    std::string deepText(folder.text().bytes());
    for (int i = 0; i < 3; ++i) {
        const std::string part(100, static_cast<char>('a' + i));
        deep += L"\\" + std::wstring(part.begin(), part.end());
        deepText += "\\" + part;
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    const Text file(deepText + "\\long.txt");
    ASSERT_GT(file.bytes().size(), static_cast<std::size_t>(MAX_PATH));
    ASSERT_TRUE(writeWholeFile(file, ByteBuffer("deep")));
    const FileRead read = FileAccess().read(file);
    EXPECT_EQ(read.bytes.bytes(), "deep") << static_cast<int>(read.failure);
    // The same name cut at MAX_PATH is another file, which must not have been made.
    EXPECT_EQ(contentOf(L"\\\\?\\" + deep + L"\\long.txt"), "deep");
    for (int i = 2; i >= 0; --i) {
        ::DeleteFileW((L"\\\\?\\" + deep + L"\\long.txt").c_str());
        ::RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
        deep.resize(deep.rfind(L'\\'));
    }
}

TEST(WindowsFiles, LeftoversOfDeadWritesGoButThoseOfWritesInProgressStay) {
    TempFolder folder;
    put(folder.wideFile(L"a.txt"), "old");
    put(folder.wideFile(L".a.txt.pelloran-Ab12Cd") /* not the scheme's: kept */, "not ours");
    const std::string dead = temporaryName("a.txt", 42);
    put(folder.wideFile(std::wstring(dead.begin(), dead.end()).c_str()), "dead write");
    put(folder.wideFile(L".a.txt.pelloran-notmine"), "not ours");
    // A file whose rename a power cut broke on FAT: its bytes are only in the temporary file.
    const std::string orphan = temporaryName("b.txt", 43);
    put(folder.wideFile(std::wstring(orphan.begin(), orphan.end()).c_str()), "new bytes of b.txt");
    FileAccess files;
    const ByteBuffer content("new");
    PendingWrite pending =
        files.prepare(folder.file("a.txt"), nullptr, std::span<const ByteBuffer>(&content, 1));
    ASSERT_TRUE(pending);
    EXPECT_EQ(files.removeLeftovers(folder.text()), 1u);
    EXPECT_EQ(namesIn(folder.wide()).size(), 5u);  // a.txt, the live one, b.txt's, two foreign
    pending = PendingWrite();
    EXPECT_EQ(namesIn(folder.wide()).size(), 4u);
    EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), "old");
}

// Records the calls that change files, and fails the ones a test asks to.
class RecordingCalls : public SystemCalls {
public:
    std::vector<std::string> log;
    bool failSecurity = false;
    bool failMove = false;
    bool failFlush = false;
    // Another program in the way of the file's opening for reading or for writing, or of the
    // rename: the call fails with `busyError` this many more times (negative: always).
    enum class Busy { nothing, openToRead, openTarget, move };
    Busy busy = Busy::nothing;
    DWORD busyError = ERROR_SHARING_VIOLATION;
    int busyTimes = 0;
    int sleeps = 0;
    std::optional<std::int64_t> nowNs;  // the real clock when empty
    int reads = 0;
    std::optional<DWORD> readError;    // every ReadFile fails with it
    std::vector<DWORD> createdWith;    // the attributes of each file created new
    std::vector<DWORD> attributesSet;  // each change of attributes, by handle or by name

    HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags) override {
        if (disposition == CREATE_NEW) createdWith.push_back(flags);
        // Only the target is opened existing for writing; the temporary file is created new.
        if ((access & GENERIC_WRITE) && disposition == OPEN_EXISTING &&
            stillBusy(Busy::openTarget)) {
            return INVALID_HANDLE_VALUE;
        }
        if (access == GENERIC_READ && stillBusy(Busy::openToRead)) return INVALID_HANDLE_VALUE;
        return SystemCalls::createFile(path, access, share, disposition, flags);
    }
    BOOL readFile(HANDLE file, void* buffer, DWORD size, DWORD* got) override {
        ++reads;
        if (readError) {
            ::SetLastError(*readError);
            return FALSE;
        }
        return SystemCalls::readFile(file, buffer, size, got);
    }
    void getSystemTime(FILETIME* now) override {
        if (!nowNs) return SystemCalls::getSystemTime(now);
        const auto ticks = static_cast<std::uint64_t>(*nowNs / 100);
        now->dwLowDateTime = static_cast<DWORD>(ticks);
        now->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    }
    BOOL flushFileBuffers(HANDLE file) override {
        log.push_back("flush");
        if (failFlush) return fail();
        return SystemCalls::flushFileBuffers(file);
    }
    BOOL copySecurity(HANDLE from, HANDLE to) override {
        log.push_back("security");
        if (failSecurity) return fail();
        return SystemCalls::copySecurity(from, to);
    }
    BOOL moveFileEx(const wchar_t* a, const wchar_t* b, DWORD flags) override {
        log.push_back(flags & MOVEFILE_REPLACE_EXISTING ? "move-over" : "move");
        if (failMove) return fail();
        if (stillBusy(Busy::move)) return FALSE;
        return SystemCalls::moveFileEx(a, b, flags);
    }
    BOOL deleteFile(const wchar_t* path) override {
        log.push_back("delete");
        return SystemCalls::deleteFile(path);
    }
    BOOL setFileAttributesByHandle(HANDLE file, DWORD attributes) override {
        attributesSet.push_back(attributes);
        return SystemCalls::setFileAttributesByHandle(file, attributes);
    }
    BOOL setFileAttributes(const wchar_t* path, DWORD attributes) override {
        attributesSet.push_back(attributes);
        return SystemCalls::setFileAttributes(path, attributes);
    }
    void sleep(DWORD) override {
        log.push_back("sleep");
        ++sleeps;
    }

private:
    static BOOL fail() {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool stillBusy(Busy call) {
        if (busy != call || busyTimes == 0) return false;
        if (busyTimes > 0) --busyTimes;
        ::SetLastError(busyError);
        return true;
    }
};

// A read that fails once the file is open says why, as an open that fails does.
TEST(WindowsFiles, AFailedReadKeepsItsReason) {
    struct Case {
        DWORD error;
        ReadFailure failure;
    };
    TempFolder folder;
    put(folder.wideFile(L"a.txt"), "old");
    for (const Case& c : {Case{ERROR_LOCK_VIOLATION, ReadFailure::locked},
                          Case{ERROR_NOT_ENOUGH_MEMORY, ReadFailure::outOfMemory},
                          Case{ERROR_CRC, ReadFailure::ioError}}) {
        SCOPED_TRACE(c.error);
        RecordingCalls calls;
        calls.readError = c.error;
        const FileRead read = FileAccess(calls).read(folder.file("a.txt"));
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_TRUE(read.bytes.empty());
    }
}

TEST(WindowsFiles, TheNewContentIsFlushedBeforeItTakesTheTargetsPlace) {
    TempFolder folder;
    put(folder.wideFile(L"a.txt"), "old");
    RecordingCalls calls;
    FileAccess files(calls);
    ASSERT_TRUE(write(files, folder.file("a.txt"), std::span<const ByteBuffer>()));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"security", "flush", "move-over"}));
    EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), "");

    calls.log.clear();
    ASSERT_TRUE(write(files, folder.file("new.txt"), std::span<const ByteBuffer>()));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"flush", "move"}));
}

// A temporary file left by a kill stays until the next run in its folder, and a leading dot
// hides nothing in Explorer: it is hidden from its creation until just before it takes the
// target's place, and the file in place is hidden only when the target was. (Wine hides a dot
// file by its name alone, so the calls are what shows it.)
TEST(WindowsFiles, TheTemporaryFileIsHiddenButTheFileInPlaceOnlyWhenTheTargetWas) {
    constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
    const struct {
        const char* what;
        std::optional<DWORD> target;  // nothing: the write creates the file
        bool hiddenInPlace;
    } cases[] = {
        {"plain target", FILE_ATTRIBUTE_ARCHIVE, false},
        {"hidden target", kHidden | FILE_ATTRIBUTE_ARCHIVE, true},
        {"new file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::wstring path = folder.wideFile(L"a.txt");
        if (c.target) {
            put(path, "old");
            ::SetFileAttributesW(path.c_str(), *c.target);
        }
        RecordingCalls calls;
        FileAccess files(calls);
        const ByteBuffer content("new");
        PendingWrite pending =
            files.prepare(folder.file("a.txt"), nullptr, std::span<const ByteBuffer>(&content, 1));
        ASSERT_TRUE(pending);
        ASSERT_EQ(calls.createdWith.size(), 1u);
        EXPECT_TRUE(calls.createdWith[0] & kHidden);
        ASSERT_EQ(calls.attributesSet.size(), 1u);
        EXPECT_TRUE(calls.attributesSet[0] & kHidden);

        ASSERT_TRUE(files.flush(pending) && files.publish(pending));
        ASSERT_GE(calls.attributesSet.size(), 2u);
        EXPECT_EQ((calls.attributesSet[1] & kHidden) != 0, c.hiddenInPlace);  // before the move
        EXPECT_EQ((::GetFileAttributesW(path.c_str()) & kHidden) != 0, c.hiddenInPlace);
        EXPECT_EQ(contentOf(path), "new");
        EXPECT_EQ(namesIn(folder.wide()), std::vector<std::wstring>{L"a.txt"});
    }
}

TEST(WindowsFiles, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* name;
        bool failSecurity, failFlush, failMove;
    };
    for (const Case& c : {Case{"security", true, false, false}, Case{"flush", false, true, false},
                          Case{"move", false, false, true}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        put(folder.wideFile(L"a.txt"), "old");
        RecordingCalls calls;
        calls.failFlush = c.failFlush;
        calls.failSecurity = c.failSecurity;
        calls.failMove = c.failMove;
        const ByteBuffer content("new");
        FileAccess files(calls);
        EXPECT_FALSE(write(files, folder.file("a.txt"), std::span<const ByteBuffer>(&content, 1)));
        EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), "old");
        EXPECT_EQ(namesIn(folder.wide()), std::vector<std::wstring>{L"a.txt"});
    }
}

// A virus scanner or an indexer holds a file for a moment: the write waits it out, a bounded
// number of times, and only for a sharing violation. Run through the procedures, so that the
// message the user reads is checked whole.
TEST(WindowsFiles, ASharingViolationIsWaitedOutABoundedNumberOfTimes) {
    using Busy = RecordingCalls::Busy;
    constexpr int kForever = -1;
    constexpr int kBound = 10;
    struct Case {
        const char* name;
        Busy call;
        DWORD error;
        int times;
        int sleeps;
        const char* message;  // after the path; nothing when the file is written
    };
    const Case cases[] = {
        {"read, clears after three", Busy::openToRead, ERROR_SHARING_VIOLATION, 3, 3, nullptr},
        {"read, never clears", Busy::openToRead, ERROR_SHARING_VIOLATION, kForever, kBound,
         "读取失败：文件正被其他程序使用"},
        {"open, clears after three", Busy::openTarget, ERROR_SHARING_VIOLATION, 3, 3, nullptr},
        {"open, never clears", Busy::openTarget, ERROR_SHARING_VIOLATION, kForever, kBound,
         "写入失败：文件正被其他程序使用"},
        {"rename, clears after two", Busy::move, ERROR_SHARING_VIOLATION, 2, 2, nullptr},
        {"rename, never clears", Busy::move, ERROR_SHARING_VIOLATION, kForever, kBound,
         "写入失败：文件正被其他程序使用"},
        {"open, locked range", Busy::openTarget, ERROR_LOCK_VIOLATION, kForever, 0,
         "写入失败：文件正被其他程序使用"},
        {"open, access denied", Busy::openTarget, ERROR_ACCESS_DENIED, kForever, 0,
         "写入失败：没有权限"},
        {"rename, access denied", Busy::move, ERROR_ACCESS_DENIED, kForever, 0,
         "写入失败：文件正被其他程序使用"},
        {"rename, disk full", Busy::move, ERROR_DISK_FULL, kForever, 0, "写入失败：磁盘空间不足"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        put(folder.wideFile(L"a.txt"), "ab ab");
        RecordingCalls calls;
        calls.busy = c.call;
        calls.busyError = c.error;
        calls.busyTimes = c.times;
        testing::FakeWindow window;
        testing::FakeDialogs dialogs;
        Procedures procedures(window, dialogs, {}, FileAccess(calls));
        dialogs.nextFolder = utf8FromWide(folder.wide());
        procedures.listFolder();
        window.setText(EditBox::search, Text("ab"));
        window.setText(EditBox::replacement, Text("xy"));
        procedures.runReplacement();

        EXPECT_EQ(calls.sleeps, c.sleeps);
        EXPECT_EQ(contentOf(folder.wideFile(L"a.txt")), c.message ? "ab ab" : "xy xy");
        EXPECT_EQ(namesIn(folder.wide()), std::vector<std::wstring>{L"a.txt"});
        std::vector<Text> expected;
        if (c.message) expected.push_back(concat(folder.file("a.txt"), gbkLiteral(c.message)));
        expected.push_back(gbkLiteral("执行完毕"));
        EXPECT_EQ(dialogs.messages, expected);
    }
}

constexpr std::int64_t kSecond = 1'000'000'000;

FILETIME modifiedTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

std::int64_t nanoseconds(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                     time.dwLowDateTime) *
           100;
}

// Another program rewrites the file with as many bytes, and the clock has not moved on.
void rewriteInTheSameTick(const std::wstring& path, std::string_view bytes) {
    const FILETIME before = modifiedTime(path);
    ASSERT_TRUE(put(path, bytes));
    const HANDLE file =
        ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::SetFileTime(file, nullptr, nullptr, &before);
    ::CloseHandle(file);
    ASSERT_EQ(nanoseconds(modifiedTime(path)), nanoseconds(before));
}

// A same-size change in the tick of the read leaves the state as it was: a file modified too
// close to its read is compared by content just before it is replaced. A file safely older
// than the read costs no second read.
TEST(WindowsFiles, AFileChangedTooRecentlyIsComparedByContent) {
    struct Case {
        const char* name;
        std::int64_t clockMinusModified;  // at the read
        const char* meanwhile;            // rewritten in the same tick with these bytes
        bool racy;
    };
    const Case cases[] = {
        {"changed, modified at the moment of the read", 0, "other program's", true},
        {"changed, within FAT's two seconds", 2 * kSecond, "other program's", true},
        {"changed, modified in the future", -kSecond, "other program's", true},
        {"same bytes, modified at the moment of the read", 0, "read by the run", true},
        {"an hour old", 3600 * kSecond, "read by the run", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring path = folder.wideFile(L"a.txt");
        put(path, "read by the run");
        RecordingCalls calls;
        calls.nowNs = nanoseconds(modifiedTime(path)) + c.clockMinusModified;
        FileAccess files(calls);
        const FileRead read = files.read(folder.file("a.txt"));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.state.contentDigest.has_value(), c.racy);

        rewriteInTheSameTick(path, c.meanwhile);
        calls.reads = 0;
        const ByteBuffer content("written by run");
        PendingWrite pending = files.prepare(folder.file("a.txt"), &read.state,
                                             std::span<const ByteBuffer>(&content, 1));
        ASSERT_TRUE(pending && files.flush(pending));
        const bool changed = c.meanwhile != std::string_view("read by the run");
        EXPECT_EQ(files.publish(pending), !changed);
        EXPECT_EQ(calls.reads > 0, c.racy);
        if (changed) {
            EXPECT_EQ(reasonOf(pending.failure()), gbkLiteral("文件已被其他程序修改"));
        }
        pending = PendingWrite();  // lets go of a target it kept
        EXPECT_EQ(contentOf(path), changed ? c.meanwhile : "written by run");
        EXPECT_EQ(namesIn(folder.wide()), std::vector<std::wstring>{L"a.txt"});
    }
}

// A listing that gives "x.txt" as a name with a lone surrogate, as NTFS may hold: the name
// the search gives for it must open nothing, not the file whose name has U+FFFD in its place.
class LoneSurrogateCalls : public SystemCalls {
public:
    HANDLE findFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data) override {
        const HANDLE search = SystemCalls::findFirstFile(pattern, data);
        if (search != INVALID_HANDLE_VALUE) rename(data);
        return search;
    }
    BOOL findNextFile(HANDLE search, WIN32_FIND_DATAW* data) override {
        const BOOL found = SystemCalls::findNextFile(search, data);
        if (found) rename(data);
        return found;
    }

private:
    static void rename(WIN32_FIND_DATAW* data) {
        if (std::wstring_view(data->cFileName) == L"x.txt") data->cFileName[0] = 0xD800;
    }
};

TEST(WindowsFiles, ANameWithALoneSurrogateOpensNoOtherFile) {
    TempFolder folder;
    put(folder.wideFile(L"x.txt"), "x");
    put(folder.wideFile(L"\uFFFD.txt"), "replacement character");
    LoneSurrogateCalls calls;
    FileAccess files(calls);
    FindState search;
    std::vector<std::string> names;
    for (FoundEntry found =
             files.findEntry(concat(folder.text(), Text("\\*.txt")), std::nullopt, search);
         !found.listed.empty(); found = files.findEntry(Text(), std::nullopt, search)) {
        names.push_back(found.onDisk);
    }
    files.closeFind(search);
    ASSERT_EQ(names.size(), 2u);
    const std::string lone = "\xED\xA0\x80.txt";
    EXPECT_NE(std::find(names.begin(), names.end(), lone), names.end());
    const std::string folderName = utf8FromWide(folder.wide());
    const FileRead read = files.read(NativePath{folderName + "\\" + lone});
    EXPECT_EQ(read.failure, FileFailure::badName);
    EXPECT_EQ(files.read(NativePath{folderName + "\\\xEF\xBF\xBD.txt"}).bytes.bytes(),
              "replacement character");
}

}  // namespace
}  // namespace pelloran
