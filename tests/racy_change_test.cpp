// A change another program makes in the same tick of the file system's clock as the run's
// read, keeping the size, leaves the file's state as it was. Such a file must not be
// overwritten: its content is what tells.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charsets/encoding.h"
#include "child_processes.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "files/content_digest.h"
#include "files/file_access.h"
#include "files/posix/system_calls.h"
#include "files/testing.h"
#include "run/replacement_run.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t modifiedNs(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return std::int64_t{status.st_mtim.tv_sec} * kSecond + status.st_mtim.tv_nsec;
}

// Another program rewrites the file with as many bytes, and the clock has not moved on.
void changeInTheSameTick(const std::string& path, const std::string& bytes) {
    const std::int64_t before = modifiedNs(path);
    writeFile(path, bytes);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {before / kSecond, before % kSecond}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(modifiedNs(path), before);
}

// The real calls, with a clock that a test sets, and a step run when the new content is
// flushed, that is between the checks of preparing a write and those of putting it in place.
class SeamCalls : public SystemCalls {
public:
    std::optional<std::int64_t> nowNs;  // the real clock when empty
    bool clockFails = false;
    std::function<void()> beforeFlush;

    int clockGetTime(clockid_t clock, struct timespec* time) override {
        if (clockFails) {
            errno = EINVAL;
            return -1;
        }
        if (!nowNs) return SystemCalls::clockGetTime(clock, time);
        time->tv_sec = static_cast<time_t>(*nowNs / kSecond);
        time->tv_nsec = static_cast<long>(*nowNs % kSecond);
        return 0;
    }
    int fsync(int fd) override {
        if (beforeFlush) std::exchange(beforeFlush, nullptr)();
        return SystemCalls::fsync(fd);
    }
    int syncfs(int fd) override {
        if (beforeFlush) std::exchange(beforeFlush, nullptr)();
        return SystemCalls::syncfs(fd);
    }
};

// The write reads the file back in pieces of its own size; the digest must not depend on them.
TEST(RacyChangeTest, TheDigestIsOfTheBytesNotOfTheirPieces) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 + i / 13);
    const std::uint64_t whole = digestOf(bytes);
    for (const std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u}) {
        ContentDigest digest;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            digest.add(std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(digest.value(), whole) << piece;
    }
    // Same size, other bytes: a swap, one bit, a shift.
    std::string swapped = bytes;
    std::swap(swapped[10], swapped[500]);
    std::string flipped = bytes;
    flipped[999] = static_cast<char>(flipped[999] ^ 1);
    const std::string shifted = bytes.substr(1) + bytes[0];
    for (const std::string& other : {swapped, flipped, shifted}) EXPECT_NE(digestOf(other), whole);
    EXPECT_NE(digestOf(bytes.substr(0, 999)), whole);
    EXPECT_NE(digestOf(""), digestOf(std::string(1, '\0')));
}

// Whether the file counts as changed too recently depends on how far the clock at the read
// is from its modification time: a file whose time is safely older than the read cannot be
// changed without its time moving, so its state alone is trusted.
TEST(RacyChangeTest, AFileChangedTooRecentlyIsComparedByContent) {
    struct Case {
        const char* name;
        std::int64_t clockMinusModified;  // at the read
        bool clockFails;
        bool racy;
    };
    const Case cases[] = {
        {"modified in the future", -kSecond, false, true},
        {"modified at the moment of the read", 0, false, true},
        {"within FAT's two seconds", 2 * kSecond, false, true},
        {"just within the window", 3 * kSecond - 1, false, true},
        {"just past the window", 3 * kSecond, false, false},
        {"an hour old", 3600 * kSecond, false, false},
        {"no clock", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder / "x.txt";
        writeFile(path, "read by the run");
        SeamCalls calls;
        calls.nowNs = modifiedNs(path) + c.clockMinusModified;
        calls.clockFails = c.clockFails;
        FileAccess files(calls);
        const FileRead read = files.read(Text(path));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.state.contentDigest.has_value(), c.racy);

        changeInTheSameTick(path, "other program's");
        const ByteBuffer content("written by run");
        const bool written = writeIfUnchanged(files, Text(path), read.state, {&content, 1});
        // Past the window such a change cannot happen on a real clock; here it shows that
        // the content is compared only where the time cannot tell.
        EXPECT_EQ(written, !c.racy);
        EXPECT_EQ(readFile(path), c.racy ? "other program's" : "written by run");
        EXPECT_EQ(testing::namesIn(folder.path()), std::vector<std::string>{"x.txt"});
    }
}

TEST(RacyChangeTest, AnUnchangedRacyFileIsWritten) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "read by the run");
    SeamCalls calls;
    calls.nowNs = modifiedNs(path);
    FileAccess files(calls);
    const FileRead read = files.read(Text(path));
    ASSERT_TRUE(read.state.contentDigest);
    // Touched in the same tick, content as it was.
    changeInTheSameTick(path, "read by the run");
    const ByteBuffer content("new");
    EXPECT_TRUE(writeIfUnchanged(files, Text(path), read.state, {&content, 1}));
    EXPECT_EQ(readFile(path), "new");
}

// On real files and the real clock: the run reads files written a moment ago, and another
// program changes one of them after it was checked and before it is replaced, in the same
// tick.
TEST(RacyChangeTest, TheRunKeepsAChangeMadeInTheTickOfItsRead) {
    TempFolder folder;
    writeFile(folder / "a.txt", "abc abc");
    writeFile(folder / "b.txt", "abc abc");
    SeamCalls calls;
    calls.beforeFlush = [&] { changeInTheSameTick(folder / "a.txt", "xyz xyz"); };
    FileAccess files(calls);
    testing::FakeWindow window;
    testing::FakeDialogs dialogs;
    const Text folderText(folder.path());
    window.setText(EditBox::folder, folderText);
    window.setText(EditBox::search, Text("abc"));
    window.setText(EditBox::replacement, Text("x"));
    window.addItem(Text("a.txt"));
    window.addItem(Text("b.txt"));
    ListedFolder listed{folderText};
    Text currentFilePath;
    ReplacementRun(window, dialogs, listed, currentFilePath, files).run();

    EXPECT_EQ(readFile(folder / "a.txt"), "xyz xyz");
    EXPECT_EQ(readFile(folder / "b.txt"), "x x");
    EXPECT_EQ(dialogs.messages,
              (std::vector<Text>{
                  concat(Text(folder / "a.txt"), gbkLiteral("写入失败：文件已被其他程序修改")),
                  gbkLiteral("执行完毕")}));
    EXPECT_EQ(testing::namesIn(folder.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace pelloran
