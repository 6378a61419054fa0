// Entries that are not plain files, files that change under the run, and names that are not
// UTF-8 or that GBK cannot hold: listed as the window lists them, then run.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "fault_support.h"
#include "file_system_states.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

TEST(SpecialEntries, EachGetsItsOutcomeWithoutHangingOrWritingOutside) {
    FaultFolder folder;
    const std::string outside = folder.scratch / "outside/keep.txt";
    const PlannedFile outsideFile{readFile(outside), readFile(outside)};

    folder.add("a.txt", Form::utf8, U"a 中文");
    folder.add("z.txt", Form::gbk, U"z 中文");
    // A link to a file of the folder writes the file and stays a link; the file is done once
    // whether the link comes before or after it in the list.
    fs::create_symlink("a.txt", folder.path("link-a.txt"));
    folder.expect("link-a.txt", "run/a.txt", folder.expectations[0].before,
                  folder.expectations[0].after, std::nullopt);
    folder.add("m.txt", Form::utf8, U"m 中文");
    fs::create_symlink("m.txt", folder.path("0link-m.txt"));
    folder.expect("0link-m.txt", "run/m.txt", folder.expectations.back().before,
                  folder.expectations.back().after, std::nullopt);
    // A link out of the folder is read, but the file it leads to is never written.
    fs::create_symlink("../outside/keep.txt", folder.path("out.txt"));
    folder.expect("out.txt", "outside/keep.txt", outsideFile.before, outsideFile.after,
                  "写入失败：链接指向文件夹以外");
    // A dangling link is never turned into a file.
    fs::create_symlink("nowhere.txt", folder.path("dangling.txt"));
    folder.expectReported("dangling.txt", "读取失败：文件不存在");
    // Hard links: the rename of the first splits them, so each name is done; the other name
    // of a link from outside keeps its content.
    folder.add("h.txt", Form::utf8, U"h 中文");
    fs::create_hard_link(folder.path("h.txt"), folder.path("h2.txt"));
    folder.expect("h2.txt", "run/h2.txt", folder.expectations.back().before,
                  folder.expectations.back().after, std::nullopt);
    writeFile(folder.scratch / "outside/hard.txt", utf8Of(U"hard 中文"));
    fs::create_hard_link(folder.scratch / "outside/hard.txt", folder.path("hard-out.txt"));
    folder.expect("hard-out.txt", "run/hard-out.txt", utf8Of(U"hard 中文"), gbkOf(U"hard 《中文》"),
                  std::nullopt);
    // Nothing that is not a regular file is opened: a FIFO would block, a device act.
    ASSERT_EQ(::mkfifo(folder.path("fifo.txt").c_str(), 0666), 0);
    folder.expectReported("fifo.txt", "读取失败：不是普通文件");
    ASSERT_TRUE(makeSocket(folder.path("socket.txt")));
    folder.expectReported("socket.txt", "读取失败：不是普通文件");
    if (::mknod(folder.path("null.txt").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        folder.expectReported("null.txt", "读取失败：不是普通文件");
    }
    // Folders, and links to them, are not listed; what they hold stays as it is.
    fs::create_directory(folder.path("dir.txt"));
    writeFile(folder.path("dir.txt/inner.txt"), utf8Of(U"中文"));
    fs::create_directory_symlink("dir.txt", folder.path("dirlink.txt"));

    Listed listed = folder.list();
    EXPECT_EQ(listed.window.itemCount(), static_cast<int>(folder.expectations.size()));
    const ChildRun run = runInChild(listed);
    ASSERT_FALSE(run.hung) << "the run hung";
    ASSERT_TRUE(run.ended);
    const Verdict verdict = folder.judge(run.messages);
    expectOracleHeld(folder, verdict, run.messages);
    EXPECT_TRUE(fs::is_symlink(folder.path("link-a.txt")));
    EXPECT_TRUE(fs::is_symlink(folder.path("0link-m.txt")));
    EXPECT_FALSE(fs::exists(folder.path("nowhere.txt")));
}

// Someone else changes b.txt while the run works on it, at the moment a given call is made.
class ChangingCalls : public SystemCalls {
public:
    ChangingCalls(std::string call, int occurrence, std::function<void()> change)
        : call_(std::move(call)), occurrence_(occurrence), change_(std::move(change)) {}

    int fstatat(int dirFd, const char* path, struct stat* status, int flags) override {
        if (std::string_view(path).ends_with("/b.txt") || std::string_view(path) == "b.txt") {
            arrived("fstatat b.txt");
        }
        return SystemCalls::fstatat(dirFd, path, status, flags);
    }
    int syncfs(int fd) override {
        arrived("syncfs");
        return SystemCalls::syncfs(fd);
    }

private:
    void arrived(const std::string& call) {
        if (call == call_ && ++seen_ == occurrence_) change_();
    }

    std::string call_;
    int occurrence_;
    std::function<void()> change_;
    int seen_ = 0;
};

TEST(ChangedUnderTheRun, AFileDeletedAfterListingIsReportedAndNotCreated) {
    FaultFolder folder;
    folder.add("a.txt", Form::utf8, U"a 中文");
    writeFile(folder.path("b.txt"), utf8Of(U"b 中文"));
    folder.add("z.txt", Form::utf8, U"z 中文");
    Listed listed = folder.list();
    fs::remove(folder.path("b.txt"));
    folder.before.erase("run/b.txt");
    folder.expectReported("b.txt", "读取失败：文件不存在");

    const std::vector<Text> messages = runHere(listed);
    const Verdict verdict = folder.judge(messages);
    expectOracleHeld(folder, verdict, messages);
    EXPECT_EQ(verdict.done, 2);
}

TEST(ChangedUnderTheRun, AFileChangedBetweenReadAndWriteIsNotOverwritten) {
    struct Moment {
        const char* what;
        const char* call;
        int occurrence;
    };
    // The third look at b.txt is the write's: the first finds where it lies, the second is
    // the read's. syncfs comes once the new content waits beside it.
    const Moment moments[] = {{"before the write begins", "fstatat b.txt", 3},
                              {"while the new content is flushed", "syncfs", 1}};
    const std::string others[] = {utf8Of(U"b 英文"),
                                  utf8Of(U"b 中文 and more")};  // same size, longer
    for (const Moment& moment : moments) {
        for (const std::string& theirs : others) {
            SCOPED_TRACE(std::string(moment.what) + ", " + std::to_string(theirs.size()) +
                         " bytes");
            FaultFolder folder;
            folder.add("a.txt", Form::utf8, U"a 中文");
            const PlannedFile b = planFile(Form::utf8, U"b 中文");
            writeFile(folder.path("b.txt"), b.before);
            // Written an hour ago, as files usually are: where the clock of file times is
            // coarse, a change of the same size in the tick of the last one cannot be seen.
            fs::last_write_time(folder.path("b.txt"),
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
            folder.add("z.txt", Form::utf8, U"z 中文");
            Listed listed = folder.list();
            ChangingCalls calls(moment.call, moment.occurrence,
                                [&] { writeFile(folder.path("b.txt"), theirs); });
            const std::vector<Text> messages = runHere(listed, calls);

            // Their content is now the one to keep.
            folder.before["run/b.txt"].content = theirs;
            folder.expect("b.txt", "run/b.txt", theirs, b.after, "写入失败：文件已被其他程序修改");
            const Verdict verdict = folder.judge(messages);
            expectOracleHeld(folder, verdict, messages,
                             std::string(moment.what) + " (" +
                                 (theirs.size() == b.before.size() ? "same size" : "longer") + ")");
            EXPECT_EQ(verdict.done, 2);
        }
    }
}

// Counted apart from the engine: names ending in .txt in any case, folders and links to
// folders left out.
int txtEntries(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 4) continue;
        std::string ending = name.substr(name.size() - 4);
        for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::error_code ignored;
        if (ending == ".txt" && !fs::is_directory(entry.path(), ignored)) ++count;
    }
    return count;
}

TEST(Names, EveryTxtEntryIsListedAndDoneOrReported) {
    FaultFolder folder;
    const std::string gbkZhongwen = gbkOf(U"中文");
    // Names from Windows: GBK bytes on disk.
    folder.add(gbkZhongwen + ".txt", Form::utf8, U"中文 in a GBK name");
    // A UTF-8 name lists as its GBK text and opens the UTF-8 file.
    const PlannedFile yingwen = planFile(Form::gbk, U"英文 中文");
    writeFile(folder.path(utf8Of(U"英文.txt")), yingwen.before);
    folder.expect(gbkOf(U"英文") + ".txt", "run/" + utf8Of(U"英文.txt"), yingwen.before,
                  yingwen.after, std::nullopt);
    folder.add("B.TXT", Form::utf8, U"B 中文");
    folder.add("c.Txt", Form::utf16le, U"c 中文");
    folder.add(".hidden.txt", Form::utf8, U"hidden 中文");
    // A name GBK cannot hold lists with '?' and opens nothing, not even a file literally
    // named so; nor does a name that is neither UTF-8 nor GBK.
    writeFile(folder.path("\xF0\x9F\x98\x80.txt"), utf8Of(U"emoji 中文"));  // 😀.txt
    writeFile(folder.path("?.txt"), utf8Of(U"literal 中文"));
    folder.expectReported("?.txt", "读取失败：文件名含有GBK无法表示的字符");
    // The literal ?.txt lists under the same name, after the first.
    folder.expectReported("?.txt", "读取失败：与前面的文件同名");
    writeFile(folder.path("\xFF\xFE.txt"), utf8Of(U"bytes 中文"));
    folder.expectReported("??.txt", "读取失败：文件名含有GBK无法表示的字符");
    // Not listed.
    writeFile(folder.path("d.txt.bak"), utf8Of(U"中文"));
    writeFile(folder.path("e.text"), utf8Of(U"中文"));
    fs::create_directory(folder.path("dir.TXT"));
    fs::create_directory_symlink("dir.TXT", folder.path("dirlink.txt"));

    Listed listed = folder.list();
    EXPECT_EQ(listed.window.itemCount(), txtEntries(folder.folder()));
    EXPECT_EQ(listed.window.itemCount(), static_cast<int>(folder.expectations.size()));
    const ChildRun run = runInChild(listed);
    ASSERT_TRUE(run.ended);
    const Verdict verdict = folder.judge(run.messages);
    expectOracleHeld(folder, verdict, run.messages);
    EXPECT_EQ(verdict.done, 5);
    EXPECT_EQ(run.messages.size(), 4u) << describeMessages(run.messages);
}

}  // namespace
}  // namespace pelloran::testing
