// A journaled run killed at any moment leaves a journal whose undo brings back every file the
// run wrote and touches nothing else.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "child_processes.h"
#include "file_helpers.h"
#include "journal_support.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

int killsFromEnvironment() {
    const char* kills = std::getenv("PELLORAN_FAULT_KILLS");
    return std::max(1, (kills ? std::atoi(kills) : 100) / 10);
}

TEST(JournalKill, AKilledRunLeavesAJournalThatUndoesEveryFileItWrote) {
    TempFolder root;
    const std::string folder = root / "files";
    const fs::path journalFolder = root / "journal";
    const std::string outside = root / "outside.txt";
    constexpr int kFiles = 40;
    std::mt19937 random(std::random_device{}());
    std::vector<std::string> old;
    for (int i = 0; i < kFiles; ++i) {
        // A few large ones, so that a kill can land in the middle of keeping one.
        const std::size_t size = i % 10 == 3 ? 300000 : 10 + random() % 2000;
        old.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    }
    const auto nameOf = [&](int i) { return folder + "/f" + std::to_string(i) + ".txt"; };
    const auto lay = [&] {
        fs::remove_all(folder);
        fs::create_directory(folder);
        for (int i = 0; i < kFiles; ++i) writeFile(nameOf(i), old[static_cast<std::size_t>(i)]);
    };
    ASSERT_TRUE(writeFile(outside, "outside"));
    const auto run = [&] {
        FileAccess files;
        std::optional<Journal> journal = openJournal(journalFolder);
        StartedRun started = journal->startRun(describedRun(folder), 3'000'000);
        for (int i = 0; i < kFiles; ++i) {
            journaledWrite(files, *started.journal, gbkPath(nameOf(i)),
                           "new " + old[static_cast<std::size_t>(i)]);
        }
        return std::vector<Text>{};
    };

    lay();
    const ChildRun whole = runInChild(run);
    ASSERT_TRUE(whole.ended);
    const auto wholeTime = whole.elapsed.count();
    const int kills = killsFromEnvironment();
    for (int kill = 0; kill < kills; ++kill) {
        lay();
        const auto after = std::chrono::microseconds(random() % (wholeTime + 1));
        SCOPED_TRACE("killed after " + std::to_string(after.count()) + " us");
        runInChild(run, {}, after);

        FileAccess files;
        std::optional<Journal> journal = openJournal(journalFolder);
        ASSERT_TRUE(journal);
        const UndoReport report = journal->undo({}, UndoMode::write, files);
        // A kill before the journal's header was on disk leaves no run to undo.
        if (report.failure != Text()) {
            EXPECT_EQ(report.failure, gbkLiteral("没有可以撤销的运行"));
        }
        EXPECT_EQ(report.count(UndoOutcome::left), 0u);
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_EQ(readFile(nameOf(i)), old[static_cast<std::size_t>(i)]) << nameOf(i);
        }
        // Nothing but the files, once the killed write's temporary file is gone.
        files.removeLeftovers(gbkPath(folder));
        EXPECT_EQ(namesIn(folder).size(), static_cast<std::size_t>(kFiles));
        EXPECT_EQ(readFile(outside), "outside");
        ASSERT_EQ(journal->forgetAll(), std::nullopt);
    }
}

}  // namespace
}  // namespace pelloran::testing
