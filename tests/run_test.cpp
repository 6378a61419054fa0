#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charsets/encoding.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "file_system_states.h"
#include "files/file_access.h"
#include "recording_calls.h"
#include "run/replacement_run.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// GBK bytes of the Chinese words the cases use.
const std::string kGbkZhongwen = "\xD6\xD0\xCE\xC4";  // 中文
const std::string kGbkYingwen = "\xD3\xA2\xCE\xC4";   // 英文
const std::string kUtf8Zhongwen = "\xE4\xB8\xAD\xE6\x96\x87";

using testing::readFile;
using testing::statOf;
using testing::TempFolder;
using testing::writeFile;

// A folder listed in the fake window, with the run's collaborators around it.
class RunTest : public ::testing::Test {
public:
    /// Lists `names` (GBK bytes) from the temporary folder, as the listing would.
    void list(const std::vector<std::string>& names) {
        const Text folder(folderPath());
        window.setText(EditBox::folder, folder);
        listed.folder = folder;
        window.clearItems();
        for (const std::string& name : names) window.addItem(Text(name));
    }

    /// Runs with search and replacement given as GBK bytes.
    void run(const std::string& search, const std::string& replacement) {
        window.setText(EditBox::search, Text(search));
        window.setText(EditBox::replacement, Text(replacement));
        run();
    }

    void run() {
        FileAccess files(*systemCalls);
        ReplacementRun(window, dialogs, listed, currentFilePath, files).run();
    }

    std::string folderPath() const { return temp.path(); }
    fs::path file(const std::string& name) const { return temp / name; }

    /// The messages shown, in UTF-8 for readable failures.
    std::vector<std::string> messages() const {
        std::vector<std::string> shown;
        for (const Text& message : dialogs.messages) {
            shown.push_back(
                utf8FromGbk(message).value_or("<not GBK: "s + std::string(message.bytes()) + ">"));
        }
        return shown;
    }
    /// A file's path (the folder is ASCII) followed by `what`.
    std::string about(const std::string& name, const std::string& what) const {
        return folderPath() + "/" + name + what;
    }

    TempFolder temp;
    testing::FakeWindow window;
    testing::FakeDialogs dialogs;
    ListedFolder listed;
    Text currentFilePath;
    SystemCalls* systemCalls = &realSystemCalls();
};

// The run over one file: its bytes before and after, and what the user is told.
struct FileCase {
    const char* name;
    std::string before;
    std::string search;  // GBK
    std::string replacement;
    std::string after;
    const char* message;  // follows the file's path; nullptr when none
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class RunFileTest : public RunTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RunFileTest, EndsWithTheExpectedBytesAndMessages) {
    const FileCase& c = GetParam();
    writeFile(file("a.txt"), c.before);
    list({"a.txt"});
    run(c.search, c.replacement);

    EXPECT_EQ(readFile(file("a.txt")), c.after);
    std::vector<std::string> expected;
    if (c.message) expected.push_back(about("a.txt", c.message));
    expected.push_back("执行完毕");
    EXPECT_EQ(messages(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, RunFileTest,
    ::testing::Values(
        FileCase{"AsciiOddLength", "abc abc", "abc", "x", "x x", nullptr},
        FileCase{"AsciiThatUtf16AlsoReads", "abcdabcd", "abcd", "x", "xx", nullptr},
        FileCase{"Utf16LittleEndianWithMark",
                 "\xFF\xFE\x2D\x4E\x87\x65"
                 "a\0b\0c\0"s,
                 "abc", "x", kGbkZhongwen + "x", nullptr},
        FileCase{"Utf8BecomesGbk", kUtf8Zhongwen + "abc", "abc", "x", kGbkZhongwen + "x", nullptr},
        FileCase{"GbkStaysGbk", kGbkZhongwen + "abc" + kGbkZhongwen, kGbkZhongwen, kGbkYingwen,
                 kGbkYingwen + "abc" + kGbkYingwen, nullptr},
        FileCase{"Utf8WithMarkIsUnsupported", "\xEF\xBB\xBF" + kUtf8Zhongwen, "a", "b",
                 "\xEF\xBB\xBF" + kUtf8Zhongwen, "编码格式不支持"},
        FileCase{"EmptyFileIsUnsupported", "", "a", "b", "", "编码格式不支持"},
        FileCase{"EmptySearchStillConvertsToGbk", kUtf8Zhongwen, "", "x", kGbkZhongwen, nullptr},
        FileCase{"ReplacedByNothing", "abc", "abc", "", "", nullptr},
        // 你好 in UTF-8 is also valid GBK; the GBK misreading must not win.
        FileCase{"Utf8ThatIsAlsoValidGbk", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xC4\xE3", "\xC4\xFA",
                 "\xC4\xFA\xBA\xC3", nullptr},
        FileCase{"Utf16LittleEndianWithoutMark", "h\0e\0l\0l\0o\0"s, "ll", "LL", "heLLo", nullptr},
        FileCase{"Utf16BigEndianWithoutMark", "\x4E\x2D\x65\x87", "\xD6\xD0", "\xD3\xA2",
                 kGbkYingwen, nullptr},
        FileCase{"Utf16BigEndianZerosAtEvenOffsets", "\0h\0i"s, "h", "H", "Hi", nullptr},
        FileCase{"Utf32BigEndian", "\0\0\x4E\x2D"s, "", "", "\xD6\xD0", nullptr},
        // Every trial either fails or gives a text with a zero character: nothing is cut
        // short and written back.
        FileCase{"ZeroByteInAsciiText", "a\0b"s, "a", "x", "a\0b"s, "编码格式不支持"},
        FileCase{"ZeroCharacterInUtf16", "a\0b\0\0\0"s, "a", "x", "a\0b\0\0\0"s, "编码格式不支持"},
        FileCase{"Utf32LittleEndianWithoutMark", "a\0\0\0"s, "a", "x", "x", nullptr}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// What is checked before any file is touched, and in which order.
struct CheckCase {
    const char* name;
    std::function<void(RunTest&, testing::FakeWindow&, ListedFolder&)> arrange;
    const char* message;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class RunCheckTest : public RunTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RunCheckTest, ShowsOneMessageAndTouchesNothing) {
    writeFile(file("a.txt"), "abc");
    const struct stat before = statOf(file("a.txt"));
    list({"a.txt"});
    window.setText(EditBox::search, Text("abc"));
    window.setText(EditBox::replacement, Text("x"));
    GetParam().arrange(*this, window, listed);
    run();

    EXPECT_EQ(messages(), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(readFile(file("a.txt")), "abc");
    EXPECT_EQ(statOf(file("a.txt")).st_ino, before.st_ino);
    EXPECT_TRUE(currentFilePath.empty());
}

const char* const kChooseFolder = "请选择txt所在的文件夹!";
const char* const kNotGbk = "被替换文字或替换文字含有GBK无法表示的字符";

INSTANTIATE_TEST_SUITE_P(
    BeforeAnyFile, RunCheckTest,
    ::testing::Values(
        CheckCase{"EmptyList", [](RunTest&, auto& w, auto&) { w.clearItems(); }, kChooseFolder},
        CheckCase{"EmptyFolderText",
                  [](RunTest&, auto& w, auto& l) {
                      w.setText(EditBox::folder, Text());
                      l.folder = Text();
                  },
                  kChooseFolder},
        // A folder typed after listing holds files the user never saw listed.
        CheckCase{"FolderChangedAfterListing",
                  [](RunTest& t, auto& w, auto&) {
                      fs::create_directory(t.file("other"));
                      writeFile(t.file("other") / "a.txt", "abc");
                      w.setText(EditBox::folder, Text((t.file("other")).string()));
                  },
                  kChooseFolder},
        CheckCase{"FolderTextNotGbk",
                  [](RunTest&, auto& w, auto&) { w.setUnrepresentable(EditBox::folder); },
                  kChooseFolder},
        CheckCase{"SearchNotGbk",
                  [](RunTest&, auto& w, auto&) { w.setUnrepresentable(EditBox::search); }, kNotGbk},
        CheckCase{"ReplacementNotGbk",
                  [](RunTest&, auto& w, auto&) { w.setUnrepresentable(EditBox::replacement); },
                  kNotGbk},
        // The folder is the first thing to put right: with it wrong, nothing would be done.
        CheckCase{"FolderComesBeforeTheTexts",
                  [](RunTest&, auto& w, auto&) {
                      w.setText(EditBox::folder, Text("/nowhere"));
                      w.setUnrepresentable(EditBox::search);
                  },
                  kChooseFolder}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST_F(RunTest, ReportsEachFileThatCannotBeReadAndGoesOn) {
    writeFile(file("a.txt"), "abc");
    fs::create_directory(file("dir.txt"));
    ASSERT_EQ(::mkfifo(file("fifo.txt").c_str(), 0644), 0);
    writeFile(file("locked.txt"), "abc");
    writeFile(file("z.txt"), "abc");
    writeFile(file("\xF0\x9F\x98\x80.txt"), "abc");  // an emoji: listed as "?.txt"
    // flock belongs to the open file description, so this descriptor conflicts with the run's
    // own as another process's would.
    const int holder = ::open(file("locked.txt").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    list({"a.txt", "missing.txt", "dir.txt", "fifo.txt", "locked.txt", "?.txt", "z.txt"});
    run("abc", "x");
    ::close(holder);

    EXPECT_EQ(messages(), (std::vector<std::string>{
                              about("missing.txt", "读取失败：文件不存在"),
                              about("dir.txt", "读取失败：不是普通文件"),
                              about("fifo.txt", "读取失败：不是普通文件"),
                              about("locked.txt", "读取失败：文件正被其他程序使用"),
                              about("?.txt", "读取失败：文件名含有GBK无法表示的字符"),
                              "执行完毕",
                          }));
    EXPECT_EQ(readFile(file("a.txt")), "x");
    EXPECT_EQ(readFile(file("locked.txt")), "abc");
    EXPECT_EQ(readFile(file("z.txt")), "x");
    EXPECT_EQ(readFile(file("\xF0\x9F\x98\x80.txt")), "abc");
    EXPECT_FALSE(fs::exists(file("missing.txt")));
    EXPECT_FALSE(fs::exists(file("?.txt")));
    EXPECT_EQ(currentFilePath, Text(folderPath() + "/z.txt"));
}

TEST_F(RunTest, LeavesFilesWhoseBytesWouldNotChange) {
    writeFile(file("gbk.txt"), kGbkZhongwen + "abc");  // no match
    writeFile(file("same.txt"), "abc");                // replaced by itself
    writeFile(file("ascii.txt"), "xyz");               // no match
    list({"gbk.txt", "same.txt", "ascii.txt"});
    // An old time stamp shows whether anything wrote the file.
    std::vector<struct stat> before;
    for (const char* name : {"gbk.txt", "same.txt", "ascii.txt"}) {
        fs::last_write_time(file(name), fs::file_time_type::clock::now() - std::chrono::hours(1));
        before.push_back(statOf(file(name)));
    }
    run("abc", "abc");

    EXPECT_EQ(messages(), std::vector<std::string>{"执行完毕"});
    int i = 0;
    for (const char* name : {"gbk.txt", "same.txt", "ascii.txt"}) {
        const struct stat after = statOf(file(name));
        EXPECT_EQ(after.st_ino, before[i].st_ino) << name;
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << name;
        ++i;
    }
}

// Files far larger than the pieces the result is written in: each ends whole and right, and
// a file whose result equals its bytes is still left alone.
TEST_F(RunTest, RewritesLargeFilesWhole) {
    const auto repeat = [](const std::string& line, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += line;
        return text;
    };
    const std::string gbkProse = repeat("\xB0\xA1\xB0\xA2 text\r\n", 100000);  // no match
    const std::string asciiProse = repeat("plain text\n", 60000);
    writeFile(file("late.txt"), gbkProse + kGbkZhongwen);
    writeFile(file("none.txt"), gbkProse);
    writeFile(file("utf8.txt"), repeat(kUtf8Zhongwen + " line\n", 100000));
    writeFile(file("ascii-then-utf8.txt"), asciiProse + kUtf8Zhongwen);
    writeFile(file("same.txt"), repeat(kGbkZhongwen + "\n", 200000));
    list({"late.txt", "none.txt", "utf8.txt", "ascii-then-utf8.txt"});
    const struct stat untouched = statOf(file("none.txt"));
    run(kGbkZhongwen, kGbkYingwen);

    EXPECT_EQ(messages(), std::vector<std::string>{"执行完毕"});
    EXPECT_EQ(readFile(file("late.txt")), gbkProse + kGbkYingwen);
    EXPECT_EQ(statOf(file("none.txt")).st_ino, untouched.st_ino);
    EXPECT_EQ(readFile(file("utf8.txt")), repeat(kGbkYingwen + " line\n", 100000));
    EXPECT_EQ(readFile(file("ascii-then-utf8.txt")), asciiProse + kGbkYingwen);

    list({"same.txt"});
    const struct stat same = statOf(file("same.txt"));
    run(kGbkZhongwen, kGbkZhongwen);
    EXPECT_EQ(statOf(file("same.txt")).st_ino, same.st_ino);
}

TEST_F(RunTest, ReportsAFailedWriteAndKeepsTheFile) {
    writeFile(file("a.txt"), "abc");
    writeFile(file("readonly.txt"), "abc");
    writeFile(file("z.txt"), "abc");
    fs::permissions(file("readonly.txt"), fs::perms::owner_read | fs::perms::group_read);
    list({"a.txt", "readonly.txt", "z.txt"});
    run("abc", "x");

    EXPECT_EQ(messages(), (std::vector<std::string>{about("readonly.txt", "写入失败：文件为只读"),
                                                    "执行完毕"}));
    EXPECT_EQ(readFile(file("a.txt")), "x");
    EXPECT_EQ(readFile(file("readonly.txt")), "abc");
    EXPECT_EQ(readFile(file("z.txt")), "x");
}

TEST_F(RunTest, ProcessesAFileOnceWhateverLinksLeadToIt) {
    // A replacement holding its search text shows a second pass: "ab" would become "aaab".
    for (const auto& order : {std::vector<std::string>{"a.txt", "link.txt"},
                              std::vector<std::string>{"link.txt", "a.txt"}}) {
        SCOPED_TRACE(order.front());
        fs::remove(file("link.txt"));
        writeFile(file("a.txt"), "ab");
        fs::create_symlink("a.txt", file("link.txt"));
        dialogs.messages.clear();
        list(order);
        run("a", "aa");

        EXPECT_EQ(readFile(file("a.txt")), "aab");
        EXPECT_TRUE(fs::is_symlink(file("link.txt")));
        EXPECT_EQ(messages(), std::vector<std::string>{"执行完毕"});
    }
}

TEST_F(RunTest, ProcessesHardLinkedNamesAsSeparateFiles) {
    // The first rename gives its name a new file; the other name keeps the old one and is
    // processed in its turn.
    writeFile(file("a.txt"), "ab");
    fs::create_hard_link(file("a.txt"), file("b.txt"));
    list({"a.txt", "b.txt"});
    run("a", "aa");

    EXPECT_EQ(messages(), std::vector<std::string>{"执行完毕"});
    EXPECT_EQ(readFile(file("a.txt")), "aab");
    EXPECT_EQ(readFile(file("b.txt")), "aab");
    EXPECT_NE(statOf(file("a.txt")).st_ino, statOf(file("b.txt")).st_ino);
}

TEST_F(RunTest, ProcessesTheFirstOfTwoSpellingsOfOneName) {
    // 中文.txt once in UTF-8 and once in GBK on disk: both list as the same GBK name.
    const std::string gbkName = kGbkZhongwen + ".txt";
    writeFile(file(kUtf8Zhongwen + ".txt"), "abc");
    writeFile(file(gbkName), "abc");
    list({gbkName, gbkName});
    run("abc", "x");

    const std::string path = folderPath() + "/" + kGbkZhongwen + ".txt";
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], concat(Text(path), gbkLiteral("读取失败：与前面的文件同名")));
    const int done =
        (readFile(file(kUtf8Zhongwen + ".txt")) == "x") + (readFile(file(gbkName)) == "x");
    EXPECT_EQ(done, 1);
}

TEST_F(RunTest, DoesEveryFileOfAFolderLargerThanABatch) {
    // Enough files for several batches, with failures among them: every message still comes
    // in list order, each after the files listed before it.
    std::vector<std::string> names;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'f').append(".txt");
        names.push_back(name);
        if (i % 97 == 5) {
            expected.push_back(about(name, "读取失败：文件不存在"));  // never created
        } else if (i % 89 == 7) {
            writeFile(file(name), "abc");
            fs::permissions(file(name), fs::perms::owner_read);
            expected.push_back(about(name, "写入失败：文件为只读"));
        } else {
            writeFile(file(name), i % 2 ? "abc" : kUtf8Zhongwen + "abc");
        }
    }
    expected.push_back("执行完毕");
    list(names);
    run("abc", "x");

    EXPECT_EQ(messages(), expected);
    for (int i = 0; i < 300; ++i) {
        if (i % 97 == 5 || i % 89 == 7) continue;
        EXPECT_EQ(readFile(file(names[i])), i % 2 ? "x" : kGbkZhongwen + "x") << names[i];
    }
}

TEST_F(RunTest, KeepsTheLastPathAndTheControlsAsTheyWere) {
    writeFile(file("a.txt"), "abc");
    writeFile(file("b.txt"), "abc");
    list({"a.txt", "b.txt"});
    run("abc", "x");

    EXPECT_EQ(currentFilePath, Text(folderPath() + "/b.txt"));
    EXPECT_EQ(window.items, (std::vector<Text>{Text("a.txt"), Text("b.txt")}));
    EXPECT_EQ(window.boxes[2], Text(folderPath()));
    EXPECT_EQ(window.boxes[0], Text("abc"));
}

// The system calls of a run, recorded; some made to fail or to find the files changed.
class RunCallsTest : public RunTest {
public:
    class InterferingCalls : public testing::RecordingCalls {
    public:
        /// Runs once, just before the first flush of the whole file system.
        std::function<void()> beforeBatchFlush;

        int syncfs(int fd) override {
            if (beforeBatchFlush) std::exchange(beforeBatchFlush, {})();
            return RecordingCalls::syncfs(fd);
        }
    };

    RunCallsTest() { systemCalls = &calls; }

    /// Index of the first call named `name` whose (first) path is exactly `path`, from `from` on.
    int findExactly(std::string_view name, const std::string& path, int from = 0) const {
        for (int i = from; i < static_cast<int>(calls.calls.size()); ++i) {
            const auto& call = calls.calls[static_cast<std::size_t>(i)];
            if (call.name == name && call.path == path) return i;
        }
        return -1;
    }
    /// Index of the rename that put `name` in place; -1 when there was none.
    int renameOf(const std::string& name) const {
        for (int i = 0; i < static_cast<int>(calls.calls.size()); ++i) {
            const auto& call = calls.calls[static_cast<std::size_t>(i)];
            if (call.name == "renameat" && !call.failed && call.secondPath == file(name)) return i;
        }
        return -1;
    }

    InterferingCalls calls;
};

TEST_F(RunCallsTest, FlushesABatchOnceBeforeAnyRenameAndTheFolderAfter) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(file(name), "abc");
    list({"a.txt", "b.txt", "c.txt"});
    run("abc", "x");

    EXPECT_EQ(messages(), std::vector<std::string>{"执行完毕"});
    EXPECT_EQ(calls.count("syncfs"), 1);
    const int flush = calls.find("syncfs");
    int lastRename = -1;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        EXPECT_EQ(readFile(file(name)), "x");
        const int rename = renameOf(name);
        EXPECT_GT(rename, flush) << name;
        lastRename = std::max(lastRename, rename);
    }
    EXPECT_GT(findExactly("fsync", folderPath(), lastRename), lastRename);
}

TEST_F(RunCallsTest, FlushesEachFileWhenTheBatchFlushFails) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(file(name), "abc");
    calls.fail("syncfs", EIO);
    calls.fail("fsync", EIO, 0, "/.b.txt");
    list({"a.txt", "b.txt", "c.txt"});
    run("abc", "x");

    EXPECT_EQ(messages(),
              (std::vector<std::string>{about("b.txt", "写入失败：设备读写出错"), "执行完毕"}));
    EXPECT_EQ(readFile(file("b.txt")), "abc");
    EXPECT_EQ(renameOf("b.txt"), -1);
    for (const char* name : {"a.txt", "c.txt"}) {
        EXPECT_EQ(readFile(file(name)), "x");
        const int flush = calls.find("fsync", std::string("/.") + name);
        ASSERT_GE(flush, 0) << name;
        EXPECT_GT(renameOf(name), flush) << name;
    }
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path().extension(), ".txt") << "left behind: " << entry.path();
    }
}

// Files that fail at one step or another among files that do not: each failure is reported
// in list order, the failed file keeps its old bytes, the others are done.
struct FailureCase {
    const char* name;
    std::vector<std::string> written;  // hold "abc" before the run
    std::vector<std::string> listed;
    std::function<void(RunCallsTest&)> arrange;
    std::vector<std::pair<std::string, const char*>> reported;  // file, what follows its path
    std::vector<std::pair<std::string, std::optional<std::string>>> after;  // nothing: gone
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RunFailureTest : public RunCallsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailureTest, ReportsEachFailedFileAndDoesTheOthers) {
    const FailureCase& c = GetParam();
    for (const std::string& name : c.written) writeFile(file(name), "abc");
    c.arrange(*this);
    list(c.listed);
    run("abc", "x");

    std::vector<std::string> expected;
    for (const auto& [name, what] : c.reported) expected.push_back(about(name, what));
    expected.push_back("执行完毕");
    EXPECT_EQ(messages(), expected);
    for (const auto& [name, bytes] : c.after) {
        if (bytes) {
            EXPECT_EQ(readFile(file(name)), *bytes) << name;
        } else {
            EXPECT_FALSE(fs::exists(file(name))) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTest,
    ::testing::Values(
        // A rename failing after the batch is read is still reported before the files listed
        // after it.
        FailureCase{"LateWriteFailureBeforeTheFilesListedAfterIt",
                    {"a.txt", "c.txt"},
                    {"a.txt", "missing.txt", "c.txt"},
                    [](RunCallsTest& t) { t.calls.fail("renameat", EIO, 0, "/.a.txt"); },
                    {{"a.txt", "写入失败：设备读写出错"}, {"missing.txt", "读取失败：文件不存在"}},
                    {{"a.txt", "abc"}, {"c.txt", "x"}}},
        FailureCase{"FileChangedOrRemovedSinceItWasRead",
                    {"changed.txt", "gone.txt", "ok.txt"},
                    {"changed.txt", "gone.txt", "ok.txt"},
                    [](RunCallsTest& t) {
                        t.calls.beforeBatchFlush = [&t] {
                            std::ofstream(t.file("changed.txt"), std::ios::binary | std::ios::app)
                                << "!";
                            fs::remove(t.file("gone.txt"));
                        };
                    },
                    {{"changed.txt", "写入失败：文件已被其他程序修改"},
                     {"gone.txt", "写入失败：文件不存在"}},
                    {{"changed.txt", "abc!"}, {"gone.txt", std::nullopt}, {"ok.txt", "x"}}},
        FailureCase{
            "ReadErrors",
            {"denied.txt", "broken.txt", "ok.txt"},
            {"denied.txt", "broken.txt", "ok.txt"},
            [](RunCallsTest& t) {
                t.calls.fail("open", EACCES, 0, "/denied.txt");
                t.calls.fail("read", EIO, 0, "/broken.txt");
            },
            {{"denied.txt", "读取失败：没有权限"}, {"broken.txt", "读取失败：设备读写出错"}},
            {{"denied.txt", "abc"}, {"broken.txt", "abc"}, {"ok.txt", "x"}}},
        // A stick with its write-protect switch on: the reason differs from a read-only file.
        FailureCase{"ReadOnlyDisk",
                    {"a.txt", "ok.txt"},
                    {"a.txt", "ok.txt"},
                    [](RunCallsTest& t) { t.calls.fail("openat", EROFS, 0, "/.a.txt"); },
                    {{"a.txt", "写入失败：磁盘为只读"}},
                    {{"a.txt", "abc"}, {"ok.txt", "x"}}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pelloran
