// Undo from the command line: a write run keeps its journal, `undo` and `runs` read it, the
// limit and the folder's safety stop a run before it writes, and a killed run can be undone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "cli_process.h"
#include "file_helpers.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

// Tests compare files against kOld when they are untouched or restored, and against kWritten after
// a write run.
const std::string kOld = "\xe4\xb8\xad\xe6\x96\x87 old\n";    // 中文 old, UTF-8
const std::string kWritten = "\xd3\xa2\xce\xc4 old\n";        // 英文 old, GBK
const std::string kSearch = "\xe4\xb8\xad\xe6\x96\x87";       // 中文
const std::string kReplacement = "\xe8\x8b\xb1\xe6\x96\x87";  // 英文

// Each test starts from a fresh temporary root holding folders a and b, each with 0.txt, 1.txt and
// 2.txt containing kOld.
class JournalCli : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b"}) {
            fs::create_directory(root / name);
            for (int i = 0; i < 3; ++i) {
                writeFile(root / (std::string(name) + "/" + std::to_string(i) + ".txt"), kOld);
            }
        }
    }

    // Runs in the tree's folder, with the journal in it (unless there is to be none).
    CliResult cli(std::vector<std::string> arguments) {
        // The journal option goes after the command word for undo and runs, and first otherwise.
        // Example: {"undo", "--write"} becomes {"undo", "--undo-dir", J, "--write"}. "--no-undo"
        // leaves the arguments as given.
        if (std::find(arguments.begin(), arguments.end(), "--no-undo") == arguments.end()) {
            arguments.insert(arguments.begin() + (isCommand(arguments) ? 1 : 0),
                             {"--undo-dir", journal()});
        }
        // Runs with the root as working folder, so relative folders such as "a" resolve inside it.
        return runCli(arguments, {}, root.path());
    }
    static bool isCommand(const std::vector<std::string>& arguments) {
        return !arguments.empty() && (arguments[0] == "undo" || arguments[0] == "runs");
    }
    std::string journal() const { return root / "journal"; }
    std::string file(const std::string& name) const { return root / name; }

    TempFolder root;
};

// Flow: write, edit one written file, list the run, preview the undo, undo with --write, then put
// the edited file back and undo again.
TEST_F(JournalCli, AWriteIsUndoneFromAnyFolderLeavingWhatChangedSince) {
    // Relative folders: the journal keeps where the files are, not how they were named.
    ASSERT_EQ(cli({"--write", kSearch, kReplacement, "a"}).exitCode, 0);
    ASSERT_EQ(readFile(file("a/0.txt")), kWritten);
    writeFile(file("a/2.txt"), "edited");

    const CliResult list = cli({"runs", "--json"});
    ASSERT_EQ(linesOf(list.out).size(), 1u) << list.out;
    EXPECT_EQ(jsonField(list.out, "files"), "3");
    EXPECT_EQ(jsonField(list.out, "search"), kSearch);
    EXPECT_EQ(jsonField(list.out, "undone"), "false");

    // Called without the root as working folder, so undo must find the files by what the journal
    // kept rather than by the relative name "a".
    const CliResult preview = runCli({"undo", "--undo-dir", journal()});
    // Without --write the preview changes nothing, and it still exits with 1 because a file would
    // be left.
    EXPECT_EQ(preview.exitCode, 1) << preview.err;  // one file will be left
    EXPECT_EQ(readFile(file("a/0.txt")), kWritten);

    const CliResult undone = runCli({"undo", "--write", "--json", "--undo-dir", journal()});
    EXPECT_EQ(undone.exitCode, 1) << undone.err;
    const std::vector<std::string> lines = linesOf(undone.out);
    // One line per file of the run, then a summary line with the counts.
    ASSERT_EQ(lines.size(), 4u) << undone.out;
    EXPECT_EQ(jsonField(lines[0], "path"), file("a/0.txt"));
    EXPECT_EQ(jsonField(lines[0], "action"), "restored");
    EXPECT_EQ(jsonField(lines[2], "action"), "left");
    EXPECT_EQ(jsonField(lines[2], "reason"), "运行之后已被修改");
    EXPECT_EQ(jsonField(lines[3], "restored"), "2");
    EXPECT_EQ(readFile(file("a/0.txt")), kOld);
    EXPECT_EQ(readFile(file("a/1.txt")), kOld);
    EXPECT_EQ(readFile(file("a/2.txt")), "edited");

    // With the edited file back to its old bytes, a second undo finds nothing to restore, exits
    // with 0, and the run then lists as undone.
    writeFile(file("a/2.txt"), kOld);
    const CliResult again = cli({"undo", "--write"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("没有需要恢复的文件"), std::string::npos) << again.out;
    EXPECT_EQ(jsonField(cli({"runs", "--json"}).out, "undone"), "true");
}

// A limit of 20 bytes is smaller than what the journal would need for the selection, so the run
// exits with 2 and names both options in its message. A limit that is not a number also exits with
// 2.
TEST_F(JournalCli, ASelectionPastTheLimitWritesNothingAndExitsWithTwo) {
    const CliResult refused = cli({"--write", "--undo-limit", "20", kSearch, kReplacement, "a"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--undo-limit"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--no-undo"), std::string::npos);
    EXPECT_EQ(readFile(file("a/0.txt")), kOld);
    EXPECT_EQ(cli({"--write", "--undo-limit", "lots", kSearch, kReplacement, "a"}).exitCode, 2);

    // Without the journal the run goes ahead and keeps nothing.
    EXPECT_EQ(cli({"--write", "--no-undo", kSearch, kReplacement, "a"}).exitCode, 0);
    EXPECT_EQ(readFile(file("a/0.txt")), kWritten);
    // A run made with --no-undo lists nothing, and undo with no runs exits with 2.
    EXPECT_EQ(cli({"runs", "--json"}).out, "");
    EXPECT_EQ(cli({"undo"}).exitCode, 2);
}

// A journal folder with mode 0777 makes the write run exit with 2 with no file touched; listing
// runs is refused as well.
TEST_F(JournalCli, AnUndoDirOthersMayWriteInIsRefusedBeforeAnyWrite) {
    fs::create_directory(journal());
    ASSERT_EQ(::chmod(journal().c_str(), 0777), 0);
    const CliResult refused = cli({"--write", kSearch, kReplacement, "a"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("允许其他用户写入"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(file("a/0.txt")), kOld);
    EXPECT_EQ(cli({"runs"}).exitCode, 2);
}

// Two runs under one job are undone by a single undo of that job; a job with no runs exits with 2.
// Forgetting a run removes it from the list, forgetting it twice exits with 2, and forget-all
// empties the list.
TEST_F(JournalCli, TheRunsOfAJobAreUndoneTogetherAndRunsCanBeForgotten) {
    ASSERT_EQ(cli({"--write", "--job", "批次", kSearch, kReplacement, "a"}).exitCode, 0);
    ASSERT_EQ(cli({"--write", "--job", "批次", kSearch, kReplacement, "b"}).exitCode, 0);
    EXPECT_EQ(jsonField(cli({"runs", "--json"}).out, "job"), "批次");

    EXPECT_EQ(cli({"undo", "--job", "批次", "--write"}).exitCode, 0);
    EXPECT_EQ(readFile(file("a/0.txt")), kOld);
    EXPECT_EQ(readFile(file("b/2.txt")), kOld);
    EXPECT_EQ(cli({"undo", "--job", "别的"}).exitCode, 2);

    const std::string first = *jsonField(cli({"runs", "--json"}).out, "run");
    EXPECT_EQ(cli({"runs", "--forget", first}).exitCode, 0);
    EXPECT_EQ(linesOf(cli({"runs", "--json"}).out).size(), 1u);
    EXPECT_EQ(cli({"runs", "--forget", first}).exitCode, 2);
    EXPECT_EQ(cli({"runs", "--forget-all"}).exitCode, 0);
    EXPECT_EQ(cli({"runs", "--json"}).out, "");
}

// Four processes write into one journal at once under one job, each over its own folder holding
// one file.
TEST_F(JournalCli, RunsOfASplitJobStartedTogetherShareTheJournal) {
    constexpr int kParts = 4;
    for (int part = 0; part < kParts; ++part) {
        fs::create_directory(root / ("part" + std::to_string(part)));
        writeFile(root / ("part" + std::to_string(part) + "/x.txt"), kOld);
    }
    std::vector<std::thread> runs;
    std::vector<int> exits(kParts, -1);
    for (int part = 0; part < kParts; ++part) {
        // Each thread writes only its own element of exits, indexed by part.
        runs.emplace_back([&, part] {
            exits[static_cast<std::size_t>(part)] =
                runCli({"--write", "--job", "并行", "--undo-dir", journal(), kSearch, kReplacement,
                        "part" + std::to_string(part)},
                       {}, root.path())
                    .exitCode;
        });
    }
    for (std::thread& run : runs) run.join();
    EXPECT_EQ(exits, std::vector<int>(kParts, 0));

    // One run each, under names of their own, even when they started in the same second.
    std::set<std::string> names;
    for (const std::string& line : linesOf(cli({"runs", "--json"}).out)) {
        names.insert(*jsonField(line, "run"));
        EXPECT_EQ(jsonField(line, "files"), "1");
    }
    EXPECT_EQ(names.size(), std::size_t{kParts});
    EXPECT_EQ(cli({"undo", "--job", "并行", "--write"}).exitCode, 0);
    for (int part = 0; part < kParts; ++part) {
        EXPECT_EQ(readFile(root / ("part" + std::to_string(part) + "/x.txt")), kOld);
    }
}

TEST_F(JournalCli, AFileWhoseOldBytesCannotBeKeptIsNotWritten) {
    // 100 KB of UTF-32 whose GBK is a quarter of it: only the journal passes the 64 KB limit.
    std::string utf32("\xff\xfe\x00\x00\x2d\x4e\x00\x00\x87\x65\x00\x00", 12);
    while (utf32.size() < 100000) utf32 += std::string("x\0\0\0", 4);
    writeFile(file("a/big.txt"), utf32);
    // The run goes under a 64 KB file-size limit. Its output is saved to result.txt inside that
    // same callback, and the callback reports whether the save worked and the run exited with 1.
    EXPECT_TRUE(runWithFileSizeLimit(64 << 10, [&] {
        const CliResult result = cli({"--write", "--json", kSearch, kReplacement, "a"});
        return writeFile(file("result.txt"), result.out) && result.exitCode == 1;
    }));
    const std::string out = readFile(file("result.txt"));
    // Lines without a path, such as the summary, are skipped; every file but big.txt must show as
    // written.
    for (const std::string& line : linesOf(out)) {
        if (jsonField(line, "path") == "a/big.txt") {
            EXPECT_EQ(jsonField(line, "action"), "write-failed");
            EXPECT_EQ(jsonField(line, "reason"), "无法保存撤销记录：文件太大，此磁盘无法保存");
        } else if (jsonField(line, "path")) {
            EXPECT_EQ(jsonField(line, "action"), "written") << line;
        }
    }
    // The big file keeps its bytes while a/0.txt is still written: one file's failure does not
    // stop the others.
    EXPECT_EQ(readFile(file("a/big.txt")), utf32);
    EXPECT_EQ(readFile(file("a/0.txt")), kWritten);

    // What was kept comes back whole.
    EXPECT_EQ(cli({"undo", "--write"}).exitCode, 0);
    EXPECT_EQ(readFile(file("a/0.txt")), kOld);
    EXPECT_EQ(readFile(file("a/big.txt")), utf32);
}

// pelloran-cli started and killed with SIGKILL `after` from its start (or left to end).
void runKilled(const std::vector<std::string>& arguments, const std::string& folder,
               std::chrono::microseconds after) {
    // Child: moves to the folder, sends stdout and stderr to /dev/null and runs the CLI, exiting
    // with 127 if chdir or exec fails. Parent: polls without blocking, yielding between checks,
    // and at the deadline sends SIGKILL and reaps the child. A child that ends first is reaped by
    // the poll itself.
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(PELLORAN_CLI_PATH)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PELLORAN_CLI_PATH, argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + after;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return;
        }
        sched_yield();
    }
}

// 300 files, of which 7, 57, 107 and so on are 300 KB larger, so the run lasts long enough to be
// killed partway. One full run measures its length and is undone. Each round then kills a run at a
// random moment within that length, undoes it, and checks that every file and other.txt hold their
// old bytes.
TEST_F(JournalCli, AKilledRunLeavesAJournalThatUndoesEveryFileItWroteAndNoOther) {
    constexpr int kFiles = 300;
    fs::create_directory(file("many"));
    for (int i = 0; i < kFiles; ++i) {
        writeFile(file("many/" + std::to_string(i) + ".txt"),
                  i % 50 == 7 ? std::string(300000, 'x') + kOld : kOld);
    }
    writeFile(file("other.txt"), kOld);
    const std::vector<std::string> run = {"--write", "--undo-dir", journal(),
                                          kSearch,   kReplacement, "many"};
    const auto started = std::chrono::steady_clock::now();
    // An hour as the deadline lets the run finish, which measures how long a whole run takes.
    runKilled(run, root.path(), std::chrono::hours(1));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_EQ(cli({"undo", "--write"}).exitCode, 0);

    std::mt19937 random(std::random_device{}());
    const char* kills = std::getenv("PELLORAN_FAULT_KILLS");
    // One round per ten kills, at least one: 100 by default gives 10 rounds, and
    // PELLORAN_FAULT_KILLS=5 gives 1.
    const int rounds = std::max(1, (kills ? std::atoi(kills) : 100) / 10);
    for (int round = 0; round < rounds; ++round) {
        const auto after = std::chrono::microseconds(random() % (whole.count() + 1));
        SCOPED_TRACE("killed after " + std::to_string(after.count()) + " us");
        runKilled(run, root.path(), after);
        const CliResult undone = cli({"undo", "--write", "--json"});
        // Killed before its journal began, the run wrote nothing; the last run then is one
        // undone before.
        EXPECT_EQ(undone.exitCode, 0) << undone.err << undone.out;
        // No file reported as left: the undo restored everything the killed run wrote.
        EXPECT_EQ(undone.out.find("\"left\","), std::string::npos) << undone.out;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "many/" + std::to_string(i) + ".txt";
            ASSERT_EQ(readFile(file(name)), i % 50 == 7 ? std::string(300000, 'x') + kOld : kOld)
                << name;
        }
        EXPECT_EQ(readFile(file("other.txt")), kOld);
    }
}

TEST_F(JournalCli, ADamagedIndexIsListedAndItsUndoSaysWhatItCouldNotReadWithExitOne) {
    ASSERT_EQ(cli({"--write", kSearch, kReplacement, "a"}).exitCode, 0);
    const CliResult listed = cli({"runs", "--json"});
    const std::string run = jsonField(listed.out, "run").value_or("");
    const fs::path index = fs::path(journal()) / (run + ".index");
    // A byte in the middle of the second file's record.
    std::string bytes = readFile(index);
    std::size_t at = 0;
    // Walks record lengths from offset 0: each record is 16 bytes plus the 16-bit little-endian
    // value at its bytes 4 and 5. Example: lengths 40 and 56 give at = 96, and the byte at 116 is
    // flipped.
    for (int record = 0; record < 2; ++record) {
        at += 16 + static_cast<unsigned char>(bytes[at + 4]) +
              (static_cast<unsigned char>(bytes[at + 5]) << 8);
    }
    bytes[at + 20] ^= 0x20;
    writeFile(index, bytes);

    const CliResult runs = cli({"runs"});
    EXPECT_EQ(runs.exitCode, 0);
    EXPECT_NE(runs.out.find("损坏"), std::string::npos) << runs.out;
    // Both the listing and the undo must report the damage at the offset `at` found above.
    EXPECT_NE(runs.out.find("从第 " + std::to_string(at) + " 字节起"), std::string::npos)
        << runs.out;

    const CliResult undone = cli({"undo", "--write"});
    EXPECT_EQ(undone.exitCode, 1);
    EXPECT_NE(undone.err.find("从第 " + std::to_string(at) + " 字节起"), std::string::npos)
        << undone.err;
    int restored = 0;
    for (const char* name : {"a/0.txt", "a/1.txt", "a/2.txt"})
        restored += readFile(file(name)) == kOld;
    // Exactly two of the three files come back; the run then lists as partly undone.
    EXPECT_EQ(restored, 2);
    EXPECT_NE(cli({"runs"}).out.find("部分撤销"), std::string::npos);
}

}  // namespace
}  // namespace pelloran::testing
