// A run killed at any moment leaves every file whole, and every rename waits for its data.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fault_support.h"
#include "file_system_states.h"
#include "recording_calls.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

unsigned seedFromEnvironment() {
    if (const char* seed = std::getenv("PELLORAN_FAULT_SEED")) {
        return static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
    }
    return std::random_device()();
}

int killsFromEnvironment() {
    const char* kills = std::getenv("PELLORAN_FAULT_KILLS");
    return kills ? std::atoi(kills) : 100;
}

// Small files of every form the run reads, a few large ones among them so a kill can land in
// the middle of writing one, and a few the run cannot read.
std::vector<PlannedFile> planFolder(std::mt19937& random, int count) {
    static constexpr Form kForms[] = {
        Form::utf8,    Form::gbk,     Form::utf8,    Form::gbk,  Form::utf16le,
        Form::utf16be, Form::utf32le, Form::utf32be, Form::utf8, Form::utf16leWithoutMark,
        Form::gbk,     Form::utf8,    Form::empty,   Form::utf8, Form::gbk,
        Form::utf16le, Form::utf8,    Form::gbk,     Form::utf8, Form::zeroByte,
    };
    std::vector<PlannedFile> files;
    for (int i = 0; i < count; ++i) {
        const std::size_t length = i % 97 == 13 ? 150000 : 20 + random() % 600;
        files.push_back(planFile(kForms[static_cast<std::size_t>(i) % std::size(kForms)],
                                 randomText(random, length)));
    }
    return files;
}

std::string nameOf(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    return name;
}

class KilledRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(seed);
        plan = planFolder(random, kFiles);
        fs::create_directory(scratch / "outside");
        writeFile(scratch / "outside/keep.txt", utf8Of(U"中文 outside"));
    }

    // The folder as planned, afresh; what the run must make of each listed file.
    std::vector<Expectation> lay() {
        std::error_code ignored;
        fs::remove_all(scratch / "run", ignored);
        fs::create_directory(scratch / "run");
        std::vector<Expectation> expectations;
        for (int i = 0; i < kFiles; ++i) {
            const PlannedFile& file = plan[static_cast<std::size_t>(i)];
            writeFile(scratch / ("run/" + nameOf(i)), file.before);
            std::optional<std::string> message;
            if (file.before.empty() || file.before.find('\0') != std::string::npos) {
                if (file.before == file.after) message = "编码格式不支持";
            }
            expectations.push_back({scratch / ("run/" + nameOf(i)), "run/" + nameOf(i), file.before,
                                    file.after, message});
        }
        return expectations;
    }

    static constexpr int kFiles = 500;
    const unsigned seed = seedFromEnvironment();
    // A kill keeps the page cache, so what it can show (that each rename is atomic) holds
    // alike on every file system; in memory, waiting for the disk does not crowd out moments.
    TempFolder scratch{memoryFolder()};
    std::vector<PlannedFile> plan;
};

TEST_F(KilledRun, LeavesEveryFileOldOrNewWheneverItIsKilled) {
    std::cout << "seed " << seed << " (PELLORAN_FAULT_SEED repeats it)\n";

    // Runs left alone do every file, and tell how long a run takes: the fastest of a few, as
    // the first pays for warming the caches.
    std::vector<Expectation> expectations;
    Tree before;
    Listed listed;
    Verdict verdict;
    auto runTime = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
        expectations = lay();
        before = snapshot(scratch.path());
        listed = listFolder(scratch / "run");
        ASSERT_EQ(listed.window.itemCount(), kFiles);
        const ChildRun whole = runInChild(listed);
        ASSERT_TRUE(whole.ended);
        runTime = std::min(runTime, whole.elapsed);
        verdict = judge(before, snapshot(scratch.path()), expectations, whole.messages);
        ASSERT_TRUE(verdict.faults.empty())
            << describeFaults(verdict.faults) << describeMessages(whole.messages);
    }
    const int changing = verdict.done;

    std::mt19937 random(seed);
    // A run that ends before its kill was quicker than the ones measured: the moments are
    // drawn from its time on, so that they keep falling inside the run.
    std::uniform_int_distribution<long> moment(0, runTime.count());
    int kills = 0;
    int endedFirst = 0;
    int midRun = 0;  // kills that left some files done and some not
    long filesChecked = 0;
    int torn = 0;
    int temporariesLeft = 0;
    const int repetitions = killsFromEnvironment();
    for (int k = 0; k < repetitions; ++k) {
        expectations = lay();
        before = snapshot(scratch.path());
        listed = listFolder(scratch / "run");
        const std::chrono::microseconds delay(moment(random));
        const ChildRun run = runInChild(listed, {}, delay);
        ASSERT_FALSE(run.hung);
        verdict = judge(before, snapshot(scratch.path()), expectations,
                        run.ended ? std::optional(run.messages) : std::nullopt);
        filesChecked += kFiles;
        for (const std::string& fault : verdict.faults)
            torn += fault.find("torn") != std::string::npos;
        EXPECT_TRUE(verdict.faults.empty()) << "killed after " << delay.count() << " µs:\n"
                                            << describeFaults(verdict.faults);
        if (run.ended && run.elapsed < runTime) {
            runTime = run.elapsed;
            moment = std::uniform_int_distribution<long>(0, runTime.count());
        }
        kills += run.killed;
        endedFirst += run.ended;
        midRun += run.killed && verdict.done > 0 && verdict.done < changing;
        temporariesLeft += verdict.temporaries;
    }

    std::cout << "run of " << kFiles << " files: " << runTime.count() / 1000 << " ms; kills "
              << kills << " (" << midRun << " with some files done and some not), runs ended "
              << "before the kill " << endedFirst << "; files checked " << filesChecked << "; torn "
              << torn << "; temporary files left by kills " << temporariesLeft << "\n";
    EXPECT_EQ(torn, 0);
    EXPECT_GE(kills, repetitions / 2);  // the moments must mostly fall inside the run
}

// A kill cannot lose the page cache, so it proves only that the rename is atomic. That the
// new content survives a crash of the machine rests on the order of the calls: no rename
// before its data is flushed, and no outcome before its rename is flushed, by a later syncfs
// (the next batch's) or by a flush of the folder.
TEST(RunFlushOrder, EveryRenameFollowsItsFlushAndIsFlushedBeforeItIsReported) {
    const struct {
        bool batchFlushFails;
        int folderFlushes;
    } cases[] = {
        {false, 1},  // only the last batch's renames, at the end
        {true, 3},   // each batch's, as no syncfs covers them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batchFlushFails ? "batch flush fails" : "batch flush works");
        TempFolder scratch{memoryFolder()};
        fs::create_directory(scratch / "run");
        const std::string folder = scratch / "run";
        std::mt19937 random(7);
        // More files than one batch holds, so several batches each flush and rename.
        for (int i = 0; i < 300; ++i) {
            writeFile(
                scratch / ("run/" + nameOf(i)),
                planFile(i % 2 ? Form::utf8 : Form::gbk, U"中文" + randomText(random, 30)).before);
        }
        Listed listed = listFolder(folder);
        RecordingCalls calls;
        if (c.batchFlushFails) calls.fail("syncfs", EIO);
        std::map<std::string, std::size_t> reportedAt;  // file name → calls made by then
        const std::vector<Text> messages = runHere(listed, calls, [&](const FileOutcome& outcome) {
            const std::string path(outcome.path.bytes());
            reportedAt[path.substr(path.rfind('/') + 1)] = calls.calls.size();
        });
        ASSERT_EQ(messages.size(), 1u) << describeMessages(messages);

        int renames = 0;
        for (int at = 0; (at = calls.find("renameat", "", at)) >= 0; ++at) {
            ++renames;
            const RecordedCall& rename = calls.calls[static_cast<std::size_t>(at)];
            const std::string& temp = rename.path;
            int lastWrite = -1;
            for (int w = 0; (w = calls.find("write", temp, w)) >= 0 && w < at; ++w) lastWrite = w;
            ASSERT_GE(lastWrite, 0) << temp;
            bool flushed = false;
            for (int f = lastWrite + 1; f < at; ++f) {
                const RecordedCall& call = calls.calls[static_cast<std::size_t>(f)];
                flushed = flushed ||
                          (!call.failed &&
                           ((call.name == "fsync" && call.path == temp) || call.name == "syncfs"));
            }
            EXPECT_TRUE(flushed) << rename.secondPath << " renamed before its data was flushed";
            const std::string name = rename.secondPath.substr(rename.secondPath.rfind('/') + 1);
            ASSERT_EQ(reportedAt.count(name), 1u) << name;
            bool renameFlushed = false;
            for (std::size_t f = static_cast<std::size_t>(at) + 1; f < reportedAt[name]; ++f) {
                const RecordedCall& call = calls.calls[f];
                renameFlushed = renameFlushed ||
                                (!call.failed && (call.name == "syncfs" ||
                                                  (call.name == "fsync" && call.path == folder)));
            }
            EXPECT_TRUE(renameFlushed) << name << " reported before its rename was flushed";
        }
        EXPECT_EQ(renames, 300);
        int folderFlushes = 0;
        for (const RecordedCall& call : calls.calls) {
            folderFlushes += call.name == "fsync" && call.path == folder;
        }
        EXPECT_EQ(folderFlushes, c.folderFlushes);
    }
}

}  // namespace
}  // namespace pelloran::testing
