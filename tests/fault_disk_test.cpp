// Writes that fail part-way: a full disk, a file size limit, and each step of a write failing
// through the system-call seam. A file that could not be written keeps its content and is
// reported; the others are done.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fault_support.h"
#include "file_system_states.h"
#include "recording_calls.h"

namespace pelloran::testing {
namespace {

// Every file the run could not do was reported `failed` ("写入失败：" and the reason), and at
// least one file went each way, or the fault was not really tried.
void expectSomeDoneAndTheRestWriteFailed(const FaultFolder& folder, const Verdict& verdict,
                                         const std::vector<Text>& messages, const char* failed) {
    expectOracleHeld(folder, verdict, messages);
    EXPECT_GT(verdict.done, 0);
    EXPECT_GT(verdict.kept, 0);
    int writeFailed = 0;
    for (const Expectation& e : folder.expectations) {
        writeFailed += std::count(messages.begin(), messages.end(),
                                  Text(e.listedPath + std::string(gbkLiteral(failed).bytes())));
    }
    EXPECT_EQ(writeFailed, verdict.kept) << describeMessages(messages);
}

TEST(DiskFull, FilesThatDoNotFitKeepTheirContentAndAreReported) {
    FaultFolder folder;
    SmallDisk disk(folder.folder(), "320k");
    if (!disk.mounted()) GTEST_SKIP() << "skipped: mounting a small tmpfs is not allowed here";
    // Twelve files of about 20 KiB fill most of the disk; while their new content waits
    // beside them only some fit.
    std::mt19937 random(1);
    for (int i = 0; i < 12; ++i) {
        folder.add(std::string("f").append(std::to_string(i + 10)).append(".txt"), Form::gbk,
                   randomText(random, 10000));
    }
    Listed listed = folder.list();
    const ChildRun run = runInChild(listed);
    ASSERT_TRUE(run.ended);
    expectSomeDoneAndTheRestWriteFailed(folder, folder.judge(run.messages), run.messages,
                                        "写入失败：磁盘空间不足");
}

TEST(FileSizeLimit, FilesPastTheLimitKeepTheirContentAndAreReported) {
    // Under `ulimit -f` a write past the limit comes up short, and the next one fails with
    // EFBIG once SIGXFSZ is ignored.
    FaultFolder folder;
    std::mt19937 random(2);
    for (int i = 0; i < 8; ++i) {
        folder.add(std::string("f").append(std::to_string(i)).append(".txt"),
                   i % 2 ? Form::utf8 : Form::utf16le, randomText(random, i % 3 ? 500 : 40000),
                   i % 3 ? std::nullopt
                         : std::optional<std::string>("写入失败：文件太大，此磁盘无法保存"));
    }
    Listed listed = folder.list();
    const ChildRun run = runInChild(listed, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit { 32768, 32768 };
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    ASSERT_TRUE(run.ended);
    expectSomeDoneAndTheRestWriteFailed(folder, folder.judge(run.messages), run.messages,
                                        "写入失败：文件太大，此磁盘无法保存");
}

// One step of the write of b.txt fails (or, for the batch flush, the flush of all); what the
// run must make of a, b and z.
struct StepCase {
    const char* what;
    std::function<void(RecordingCalls&)> arrange;
    const char* failed;  // what b.txt is reported with, or nullptr when it is written
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.what; }

class FailingStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(FailingStep, LosesNothingAndReportsWhatWasNotWritten) {
    FaultFolder folder;
    folder.add("a.txt", Form::utf8, U"中文 a");
    folder.add("b.txt", Form::gbk, U"中文 b 中文",
               GetParam().failed ? std::optional<std::string>(GetParam().failed) : std::nullopt);
    folder.add("z.txt", Form::utf16be, U"z 中文");
    Listed listed = folder.list();
    RecordingCalls calls;
    GetParam().arrange(calls);
    const std::vector<Text> messages = runHere(listed, calls);

    const Verdict verdict = folder.judge(messages);
    expectOracleHeld(folder, verdict, messages);
    EXPECT_EQ(verdict.done, GetParam().failed ? 2 : 3);
    EXPECT_EQ(messages.size(), GetParam().failed ? 2u : 1u) << describeMessages(messages);
}

// The temporary file of b.txt.
const char* const kB = "/.b.txt.pelloran-";

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStep,
    ::testing::Values(
        StepCase{"DiskFullWhileWriting", [](auto& c) { c.fail("write", ENOSPC, 0, kB); },
                 "写入失败：磁盘空间不足"},
        StepCase{"ShortWriteThenFailure",
                 [](auto& c) {
                     c.shorten("write", 5, 1, kB);
                     c.fail("write", EIO, 2, kB);
                 },
                 "写入失败：设备读写出错"},
        StepCase{"ShortWritesCompleted", [](auto& c) { c.shorten("write", 3, 0, kB); }, nullptr},
        // The batch flush cannot tell which file failed, so each is flushed on its own.
        StepCase{"BatchFlushFails", [](auto& c) { c.fail("syncfs", EIO); }, nullptr},
        StepCase{"BatchAndFileFlushFail",
                 [](auto& c) {
                     c.fail("syncfs", EIO);
                     c.fail("fsync", EIO, 0, kB);
                 },
                 "写入失败：设备读写出错"},
        StepCase{"RenameFails", [](auto& c) { c.fail("renameat", EIO, 0, kB); },
                 "写入失败：设备读写出错"},
        StepCase{"PermissionsCannotBeCopied", [](auto& c) { c.fail("fchmod", EPERM, 0, kB); },
                 "写入失败：无法保留文件的权限或属性"},
        StepCase{"TemporaryFileCannotBeCreated", [](auto& c) { c.fail("openat", EDQUOT, 0, kB); },
                 "写入失败：磁盘空间不足"},
        // The new content is in place and its data on disk: only a crash now could bring
        // back the old content, which is whole. Not reported.
        StepCase{"FolderFlushFails",
                 [](auto& c) {
                     c.fail("fsync", EIO);  // after syncfs, only folders are flushed
                 },
                 nullptr}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.what; });

TEST(FailingStep, AFileWrittenAloneIsReportedWhenItsFlushFails) {
    // One file is flushed with fsync rather than syncfs.
    FaultFolder folder;
    folder.add("b.txt", Form::utf8, U"中文", "写入失败：设备读写出错");
    Listed listed = folder.list();
    RecordingCalls calls;
    calls.fail("fsync", EIO, 0, kB);
    const std::vector<Text> messages = runHere(listed, calls);
    const Verdict verdict = folder.judge(messages);
    expectOracleHeld(folder, verdict, messages);
    EXPECT_EQ(calls.count("syncfs"), 0);
}

TEST(FailingRead, AReadErrorPartWayLeavesTheFileAndIsReported) {
    FaultFolder folder;
    std::mt19937 random(3);
    folder.add("a.txt", Form::utf8, U"中文 a");
    folder.add("b.txt", Form::gbk, randomText(random, 20000), "读取失败：设备读写出错");
    folder.add("z.txt", Form::utf8, U"中文 z");
    Listed listed = folder.list();
    RecordingCalls calls;
    calls.shorten("read", 4096, 0, "/run/b.txt");
    calls.fail("read", EIO, 2, "/run/b.txt");
    const std::vector<Text> messages = runHere(listed, calls);
    const Verdict verdict = folder.judge(messages);
    expectOracleHeld(folder, verdict, messages);
    EXPECT_EQ(verdict.done, 2);
}

}  // namespace
}  // namespace pelloran::testing
