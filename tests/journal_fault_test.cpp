// Each step of the journal failing in turn: the file it was for is not written and the failure
// is reported, or the step falls back to a sound one; no file ever loses its old bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "file_helpers.h"
#include "journal_support.h"
#include "recording_calls.h"
#include "run/failure_messages.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

// A journal whose own calls a case can make fail.
struct FaultyJournal {
    explicit FaultyJournal(const fs::path& folder) {
        JournalSettings settings;
        settings.calls = &calls;
        journal = openJournal(folder, settings);
    }
    RecordingCalls calls;
    std::optional<Journal> journal;
};

TEST(JournalFaults, AFailingStepOfARunLeavesItsFileUnwrittenAndSaysWhy) {
    const Text diskFull = concat(gbkLiteral("无法保存撤销记录："), reasonOf(FileFailure::diskFull));
    const struct {
        const char* step;
        const char* call;
        const char* pathPart;
        std::size_t size;  // of the file: copied below 256 KiB, kept by a second name above
        int error;
        std::optional<Text> failure;  // of the large file's keep and flush; none: it goes on
    } kSteps[] = {
        {"the old bytes written", "pwrite", ".data", 100000, ENOSPC, diskFull},
        {"the record written", "pwrite", ".index", 100000, ENOSPC, diskFull},
        {"the old bytes flushed", "fdatasync", ".data", 100000, ENOSPC, diskFull},
        {"the record flushed", "fdatasync", ".index", 300000, ENOSPC, diskFull},
        {"the second name flushed", "fdatasync", ".old", 300000, ENOSPC, diskFull},
        {"the second name's folder flushed", "fsync", "journal", 300000, ENOSPC, diskFull},
        // No second name: the old bytes are copied instead.
        {"the second name made", "linkat", "", 300000, EPERM, std::nullopt},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.step);
        const std::string large(step.size, 'l');
        TempFolder root;
        const std::string small = root / "small.txt";
        const std::string big = root / "large.txt";
        ASSERT_TRUE(writeFile(small, "small"));
        ASSERT_TRUE(writeFile(big, large));
        const fs::path journalFolder = root / "journal";
        FileAccess files;
        {
            FaultyJournal faulty(journalFolder);
            ASSERT_TRUE(faulty.journal);
            StartedRun run = faulty.journal->startRun(describedRun(root.path()), large.size() + 5);
            ASSERT_TRUE(run.journal);
            ASSERT_EQ(journaledWrite(files, *run.journal, gbkPath(small), "new small"),
                      std::nullopt);
            // Only from here on: the header and the small file are whole.
            faulty.calls.fail(step.call, step.error, 0, step.pathPart);
            EXPECT_EQ(journaledWrite(files, *run.journal, gbkPath(big), "new large"), step.failure);
        }
        EXPECT_TRUE(readFile(big) == (step.failure ? large : "new large"));

        // What was written comes back, with the real calls.
        std::optional<Journal> journal = openJournal(journalFolder);
        ASSERT_TRUE(journal);
        const UndoReport report = journal->undo({}, UndoMode::write, files);
        EXPECT_EQ(report.count(UndoOutcome::left), 0u);
        EXPECT_EQ(readFile(small), "small");
        EXPECT_TRUE(readFile(big) == large);
    }
}

TEST(JournalFaults, ALockOrARenameThatFailsIsReportedAndLosesNothing) {
    TempFolder root;
    const std::string big = root / "large.txt";
    const std::string large(300000, 'l');
    ASSERT_TRUE(writeFile(big, large));
    FileAccess files;
    FaultyJournal faulty(root / "journal");
    ASSERT_TRUE(faulty.journal);
    RecordingCalls& calls = faulty.calls;
    Journal& journal = *faulty.journal;

    calls.fail("flock", ENOLCK, 1);
    const StartedRun refused = journal.startRun(describedRun(root.path()), large.size());
    EXPECT_FALSE(refused.journal);
    EXPECT_EQ(refused.failure, gbkLiteral("无法锁定撤销记录"));

    {
        StartedRun run = journal.startRun(describedRun(root.path()), large.size());
        ASSERT_TRUE(run.journal);
        ASSERT_EQ(journaledWrite(files, *run.journal, gbkPath(big), "new large"), std::nullopt);
    }
    // The second name cannot be put back: the file keeps the run's bytes, the journal its own.
    calls.fail("renameat", EIO, 1);
    const UndoReport failed = journal.undo({}, UndoMode::write, files);
    ASSERT_EQ(failed.items.size(), 1u);
    EXPECT_EQ(failed.items[0].outcome, UndoOutcome::left);
    EXPECT_EQ(failed.items[0].reason, reasonOf(FileFailure::ioError));
    EXPECT_EQ(readFile(big), "new large");
    EXPECT_EQ(journal.runs().runs.at(0).state, RunState::partlyUndone);

    const UndoReport again = journal.undo({}, UndoMode::write, files);
    EXPECT_EQ(again.count(UndoOutcome::restored), 1u);
    EXPECT_TRUE(readFile(big) == large);
    EXPECT_EQ(journal.runs().runs.at(0).state, RunState::undone);
}

// The same disk mounted again (after a boot, a stick plugged in again, a disk image) comes
// back under another device number: undo still knows the run's folder by its inode.
TEST(JournalFaults, UndoFindsItsFolderWhenTheDiskComesBackUnderAnotherDeviceNumber) {
    struct Remounted : SystemCalls {
        int fstat(int fd, struct stat* status) override {
            const int result = SystemCalls::fstat(fd, status);
            if (result == 0) ++status->st_dev;
            return result;
        }
        int fstatat(int dirFd, const char* path, struct stat* status, int flags) override {
            const int result = SystemCalls::fstatat(dirFd, path, status, flags);
            if (result == 0) ++status->st_dev;
            return result;
        }
    };
    TempFolder root;
    const std::string file = root / "a.txt";
    ASSERT_TRUE(writeFile(file, "old"));
    const fs::path journalFolder = root / "journal";
    FileAccess files;
    {
        std::optional<Journal> journal = openJournal(journalFolder);
        ASSERT_TRUE(journal);
        StartedRun run = journal->startRun(describedRun(root.path()), 3);
        ASSERT_TRUE(run.journal);
        ASSERT_EQ(journaledWrite(files, *run.journal, gbkPath(file), "new"), std::nullopt);
    }
    Remounted remounted;
    JournalSettings settings;
    settings.calls = &remounted;
    std::optional<Journal> journal = openJournal(journalFolder, settings);
    ASSERT_TRUE(journal);
    FileAccess remountedFiles(remounted);
    const UndoReport report = journal->undo({}, UndoMode::write, remountedFiles);
    EXPECT_EQ(report.count(UndoOutcome::left), 0u);
    EXPECT_EQ(report.count(UndoOutcome::restored), 1u);
    EXPECT_EQ(readFile(file), "old");
}

}  // namespace
}  // namespace pelloran::testing
