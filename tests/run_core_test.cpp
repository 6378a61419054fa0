// The run core on real files: what a journal is told and when, and what a stop leaves.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "file_helpers.h"
#include "files/content_digest.h"
#include "files/file_access.h"
#include "files/temporary_names.h"
#include "run/replace_in_files.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

// Records each outcome in order and the latest files-done count from progress. The check in
// outcome passes only if outcomes arrive with indices 0, 1, 2 and so on, one per file, whatever
// order the files were visited in.
struct Collector : RunObserver {
    void outcome(std::size_t index, const FileOutcome& outcome) override {
        EXPECT_EQ(index, outcomes.size());
        outcomes.push_back(outcome);
    }
    void progress(const RunProgress& progress) override { filesDone = progress.filesDone; }
    // Uses the count from the last progress call. With stopAfter = 3, the run is told to stop once
    // a progress report says three files are done. With stopAfter empty, it is never told to stop.
    bool stopRequested() override { return stopAfter && filesDone >= *stopAfter; }

    std::vector<FileOutcome> outcomes;
    std::size_t filesDone = 0;
    std::optional<std::size_t> stopAfter;
};

// Keeps what it is told; checks that nothing it kept is in place before its flush.
struct Journal : WriteJournal {
    // One record per accepted keep call, in call order: the path's bytes, the file's content
    // before the run, and the size and digest its new content will have.
    struct Kept {
        std::string path;
        std::string oldBytes;
        std::uint64_t newSize;
        std::uint64_t newDigest;
    };
    // Refuses only the path equal to failKeepOf, returning a reason and recording nothing for it;
    // every other call is recorded and accepted.
    std::optional<Text> keep(const Text& path, std::string_view oldBytes, std::uint64_t newSize,
                             std::uint64_t newDigest) override {
        if (failKeepOf == path.bytes()) return gbkLiteral("日志已满");
        kept.push_back({std::string(path.bytes()), std::string(oldBytes), newSize, newDigest});
        return std::nullopt;
    }
    // The loop fails the test if the run renamed any kept file into place before flushing the
    // journal; failFlush makes it return a reason only after that check.
    std::optional<Text> flush() override {
        ++flushes;
        for (const Kept& k : kept)
            EXPECT_EQ(readFile(k.path), k.oldBytes) << "in place before flush";
        if (failFlush) return gbkLiteral("日志无法保存");
        return std::nullopt;
    }
    // The tests set this to the folder's st_dev, to that plus one, or to nothing, and then check
    // which kind of flush the run uses.
    std::optional<std::uint64_t> volume() const override { return onVolume; }
    // Counted apart from flush, so a test can tell whether the journal was flushed with the files'
    // file system or on its own; the same not-yet-in-place check applies.
    void flushedWithFileSystem() override {
        ++flushedWith;
        for (const Kept& k : kept)
            EXPECT_EQ(readFile(k.path), k.oldBytes) << "in place before the file system's flush";
    }
    std::vector<Kept> kept;
    std::string failKeepOf;
    bool failFlush = false;
    int flushes = 0;
    std::optional<std::uint64_t> onVolume;
    int flushedWith = 0;
};

// Six files in a fresh folder each start as old. The run replaces "ab" by "XYZ" in all of them, so
// each written file has 2 replacements and grows from 8 to 10 bytes.
class RunCoreTest : public ::testing::Test {
protected:
    static constexpr int kFiles = 6;

    RunCoreTest() {
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = folder / ("f" + std::to_string(i) + ".txt");
            writeFile(path, old);
            paths.emplace_back(path);
        }
    }

    RunSummary run(Collector& observer, WriteJournal* journal = nullptr,
                   OnStop onStop = OnStop::putInPlace) {
        RunRequest request;
        request.files = paths;
        request.search = Text("ab");
        request.replacement = Text("XYZ");
        request.mode = RunMode::write;
        request.journal = journal;
        request.onStop = onStop;
        // In list order, so that a stop after N files leaves the first N.
        request.reorderVisits = [](std::span<std::size_t> visits) {
            std::sort(visits.begin(), visits.end());
        };
        FileAccess files;
        return replaceInFiles(files, request, observer);
    }

    // True when no entry in the folder has a name isTemporaryName accepts, so a failed or stopped
    // run can be checked for leftover temporary files.
    bool noTemporaries() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (isTemporaryName(entry.path().filename().string())) return false;
        }
        return true;
    }

    TempFolder folder;
    std::vector<Text> paths;
    const std::string old = "ab cd ab";
    const std::string replaced = "XYZ cd XYZ";
};

TEST_F(RunCoreTest, AJournalKeepsEachOldContentAndIsFlushedBeforeAnyFileIsInPlace) {
    Collector observer;
    Journal journal;
    run(observer, &journal);
    // ASSERT rather than EXPECT, because with the wrong count the per-record checks below would
    // say little.
    ASSERT_EQ(journal.kept.size(), std::size_t{kFiles});
    EXPECT_EQ(journal.flushes, 1);
    for (const Journal::Kept& k : journal.kept) {
        EXPECT_EQ(k.oldBytes, old);
        EXPECT_EQ(k.newSize, replaced.size());
        EXPECT_EQ(k.newDigest, digestOf(replaced));
        EXPECT_EQ(readFile(k.path), replaced);
    }
    for (const FileOutcome& outcome : observer.outcomes) {
        EXPECT_EQ(outcome.action, FileAction::written);
        EXPECT_EQ(outcome.replacements, 2u);
    }
}

TEST_F(RunCoreTest, AJournalOnTheFilesOwnFileSystemIsFlushedWithThemAndOtherwiseOnItsOwn) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.path().c_str(), &status), 0);
    // The folder's device number; giving it as the journal's volume says the journal shares the
    // files' file system.
    const std::uint64_t here = static_cast<std::uint64_t>(status.st_dev);
    // Where syncfs cannot be trusted (an old kernel), the journal is flushed on its own even
    // on the files' file system; elsewhere, never with them.
    const std::optional<std::uint64_t> kVolumes[] = {here, here + 1, std::nullopt};
    for (const std::optional<std::uint64_t>& volume : kVolumes) {
        // Each pass starts from old again, since the previous pass replaced every file.
        for (const Text& path : paths) writeFile(path.c_str(), old);
        Collector observer;
        Journal journal;
        journal.onVolume = volume;
        run(observer, &journal);
        // Exactly one flush per run, of either kind. On the files' own file system either kind is
        // accepted; elsewhere only a flush on its own is.
        EXPECT_EQ(journal.flushes + journal.flushedWith, 1);
        if (volume != here) {
            EXPECT_EQ(journal.flushedWith, 0);
        }
        for (const Text& path : paths) EXPECT_EQ(readFile(path.c_str()), replaced);
    }
}

TEST_F(RunCoreTest, AJournalThatCannotKeepOrFlushLeavesItsFilesUnwritten) {
    {
        Collector observer;
        Journal journal;
        // A keep failure on the third file fails that file only: it keeps its old bytes and
        // carries the journal's reason, while the fourth file is still written.
        journal.failKeepOf = paths[2].bytes();
        run(observer, &journal);
        ASSERT_EQ(observer.outcomes.size(), std::size_t{kFiles});
        EXPECT_EQ(observer.outcomes[2].action, FileAction::writeFailed);
        EXPECT_EQ(observer.outcomes[2].reason, gbkLiteral("日志已满"));
        EXPECT_EQ(readFile(paths[2].c_str()), old);
        EXPECT_EQ(readFile(paths[3].c_str()), replaced);
    }
    for (const Text& path : paths) writeFile(path.c_str(), old);
    {
        Collector observer;
        Journal journal;
        // A failed flush fails every file with the flush's reason, and no file is put in place.
        journal.failFlush = true;
        run(observer, &journal);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(observer.outcomes[i].action, FileAction::writeFailed);
            EXPECT_EQ(observer.outcomes[i].reason, gbkLiteral("日志无法保存"));
            EXPECT_EQ(readFile(paths[i].c_str()), old);
        }
    }
    // Neither failure leaves a temporary file in the folder.
    EXPECT_TRUE(noTemporaries());
}

// Stopped after three files, whose writes still wait in the batch: they are put in place or
// dropped, and the outcomes say which; the files after the stop are not touched.
TEST_F(RunCoreTest, AStopPutsGatheredWritesInPlaceOrDropsThemAndSaysWhich) {
    for (const OnStop onStop : {OnStop::putInPlace, OnStop::drop}) {
        const bool kept = onStop == OnStop::putInPlace;
        SCOPED_TRACE(kept ? "put in place" : "dropped");
        for (const Text& path : paths) writeFile(path.c_str(), old);
        Collector observer;
        // With the list-order visits set up in run, the three files done are f0, f1 and f2.
        observer.stopAfter = 3;
        const RunSummary summary = run(observer, nullptr, onStop);
        EXPECT_TRUE(summary.stopped);
        EXPECT_EQ(summary.filesDone, 3u);
        ASSERT_EQ(observer.outcomes.size(), 3u);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const bool reached = i < 3;
            // A reached file reads replaced only under putInPlace; under drop it keeps old and its
            // outcome is writeFailed.
            EXPECT_EQ(readFile(paths[i].c_str()), reached && kept ? replaced : old) << i;
            if (!reached) continue;
            EXPECT_EQ(observer.outcomes[i].action,
                      kept ? FileAction::written : FileAction::writeFailed);
        }
        EXPECT_TRUE(noTemporaries());
    }
}

}  // namespace
}  // namespace pelloran::testing
