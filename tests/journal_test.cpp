// The journal of write runs: what a run replaced comes back, and only where nothing else
// changed the file since; the journal's own files are checked, bounded and kept private.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_processes.h"
#include "file_helpers.h"
#include "files/temporary_names.h"
#include "journal/journal_files.h"
#include "journal_support.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

// A failed stat is recorded but does not stop the case; the caller then gets a zeroed struct.
struct stat statOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// Ids come in the order runs() lists them, which the cases below expect to be oldest first.
std::vector<std::string> runIds(Journal& journal) {
    std::vector<std::string> ids;
    for (const KeptRun& run : journal.runs().runs) ids.push_back(run.id);
    return ids;
}

// Each case gets its own root with the files folder made. The journal folder is left for
// openJournal to make.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(folder()); }

    std::string folder() const { return root / "files"; }
    std::string file(std::string_view name) const { return folder() + "/" + std::string(name); }
    fs::path journalFolder() const { return root / "journal"; }

    // A run over the named files, each replaced by `prefix` and its old content.
    std::string writeRun(Journal& journal, const std::vector<std::string>& names,
                         std::string_view job = {}) {
        // Summing the old sizes makes startRun reserve exactly the room the old contents need.
        // Each file becomes "new " plus its old bytes, so every file changes.
        std::uint64_t oldBytes = 0;
        for (const std::string& name : names) oldBytes += readFile(file(name)).size();
        StartedRun run = journal.startRun(describedRun(folder(), job), oldBytes);
        EXPECT_TRUE(run.journal) << run.failure.bytes();
        // When the run is refused, an empty id is returned after the failure has been recorded.
        if (!run.journal) return {};
        for (const std::string& name : names) {
            const std::string newBytes = "new " + readFile(file(name));
            EXPECT_EQ(journaledWrite(files, *run.journal, gbkPath(file(name)), newBytes),
                      std::nullopt);
        }
        // The StartedRun is destroyed on return, which ends the run; later cases see it as ended
        // rather than in progress.
        return run.journal->id();
    }

    // A journal of `limit` bytes on the case's own clock, and files of 2,500 bytes to fill it.
    std::optional<Journal> journalOnClock(std::uint64_t limit,
                                          const std::vector<std::string>& names) {
        // Each file is 2,500 bytes of its name's first character.
        for (const std::string& name : names) {
            EXPECT_TRUE(writeFile(file(name), std::string(2500, name[0])));
        }
        JournalSettings settings;
        settings.sizeLimit = limit;
        // The lambda reads the member through this, so raising now later in the case moves the
        // journal's clock. The value is in nanoseconds, as nextSecond's step of 1e9 shows.
        settings.now = [this] { return now; };
        return openJournal(journalFolder(), settings);
    }

    TempFolder root;
    FileAccess files;
    std::int64_t now = 1'800'000'000'000'000'000;
};

// Old contents of every kind: Chinese in UTF-8 and GBK, zero bytes, an empty file, a
// Chinese name.
const std::vector<std::pair<std::string, std::string>> kOldFiles = {
    {"utf8.txt", "\xe4\xb8\xad\xe6\x96\x87 text\n"},
    {"gbk.txt", "\xd6\xd0\xce\xc4\r\n"},
    {"zeros.txt", std::string("a\0b\0", 4)},
    {"empty.txt", ""},
    {"\xe4\xb8\xad\xe6\x96\x87.txt", std::string(100000, 'x')},
    {"large.txt", std::string(400000, 'y')},  // kept by a second name rather than copied
};

TEST_F(JournalTest, WriteThenUndoRestoresEveryByteAndTheMetadata) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    std::vector<std::string> names;
    // The modes rotate 0600, 0640, 0604, so that neighbouring files differ and each mode must come
    // back on its own.
    mode_t mode = 0600;
    for (const auto& [name, bytes] : kOldFiles) {
        ASSERT_TRUE(writeFile(file(name), bytes));
        ASSERT_EQ(::chmod(file(name).c_str(), mode), 0);
        mode = mode == 0600 ? 0640 : mode == 0640 ? 0604 : 0600;
        names.push_back(name);
    }
    // Extended attributes go back too where the file system keeps them.
    const bool xattrs = ::setxattr(file("gbk.txt").c_str(), "user.note", "kept", 4, 0) == 0;
    std::vector<struct stat> before;
    for (const std::string& name : names) before.push_back(statOf(file(name)));

    // Every file must hold its new bytes before either kind of undo is tried.
    const std::string id = writeRun(*journal, names);
    for (const auto& [name, bytes] : kOldFiles) ASSERT_EQ(readFile(file(name)), "new " + bytes);

    // The preview says what would happen and changes nothing.
    UndoReport preview = journal->undo({}, UndoMode::preview, files);
    // A preview must succeed and name the run before its counts mean anything.
    ASSERT_EQ(preview.failure, Text());
    EXPECT_EQ(preview.runs, std::vector<std::string>{id});
    EXPECT_EQ(preview.count(UndoOutcome::wouldRestore), names.size());
    for (const auto& [name, bytes] : kOldFiles) EXPECT_EQ(readFile(file(name)), "new " + bytes);

    // Items come back in the order the files were written, so item i matches kOldFiles[i].
    UndoReport undone = journal->undo({}, UndoMode::write, files);
    ASSERT_EQ(undone.items.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(undone.items[i].path, gbkPath(file(names[i])));
        EXPECT_EQ(undone.items[i].outcome, UndoOutcome::restored) << undone.items[i].reason.bytes();
        EXPECT_EQ(readFile(file(names[i])), kOldFiles[i].second) << names[i];
        const struct stat after = statOf(file(names[i]));
        EXPECT_EQ(after.st_mode, before[i].st_mode) << names[i];
        EXPECT_EQ(after.st_uid, before[i].st_uid);
        EXPECT_EQ(after.st_gid, before[i].st_gid);
    }
    if (xattrs) {
        // The zero-filled buffer of 8 bytes keeps the 4-byte value terminated.
        char value[8] = {};
        EXPECT_EQ(::getxattr(file("gbk.txt").c_str(), "user.note", value, sizeof value), 4);
        EXPECT_EQ(std::string(value), "kept");
    }
    const RunList list = journal->runs();
    ASSERT_EQ(list.runs.size(), 1u);
    EXPECT_EQ(list.runs[0].state, RunState::undone);
    EXPECT_EQ(list.runs[0].fileCount, names.size());
    // This search text comes from describedRun, and is kept in the run's description.
    EXPECT_EQ(list.runs[0].description.search, gbkLiteral("中文"));
    EXPECT_EQ(list.runs[0].description.folders, std::vector<Text>{gbkPath(folder())});
}

TEST_F(JournalTest, AFileChangedAfterTheRunIsLeftAndReportedAndTheOthersRestored) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    for (const char* name : {"a.txt", "edited.txt", "removed.txt", "replaced.txt"}) {
        ASSERT_TRUE(writeFile(file(name), std::string("old ") + name));
    }
    // All four files are journaled before any of them is changed behind the run's back.
    writeRun(*journal, {"a.txt", "edited.txt", "removed.txt", "replaced.txt"});
    ASSERT_TRUE(writeFile(file("edited.txt"), "the user's own edit"));
    fs::remove(file("removed.txt"));
    // Something else in its place.
    fs::remove(file("replaced.txt"));
    // A folder where the file was, so the undo finds something that is not a regular file.
    fs::create_directory(file("replaced.txt"));

    // One item per journaled file, in write order, so the indexes in kLeft match a.txt to
    // replaced.txt.
    const UndoReport report = journal->undo({}, UndoMode::write, files);
    ASSERT_EQ(report.items.size(), 4u);
    EXPECT_EQ(report.items[0].outcome, UndoOutcome::restored);
    EXPECT_EQ(readFile(file("a.txt")), "old a.txt");
    const struct {
        std::size_t item;
        const char* reason;
    } kLeft[] = {{1, "运行之后已被修改"}, {2, "文件不存在"}, {3, "不是普通文件"}};
    // Each left file carries its own reason text, told apart by what was done to it.
    for (const auto& left : kLeft) {
        EXPECT_EQ(report.items[left.item].outcome, UndoOutcome::left);
        EXPECT_EQ(report.items[left.item].reason, gbkLiteral(left.reason));
    }
    EXPECT_EQ(readFile(file("edited.txt")), "the user's own edit");
    EXPECT_FALSE(fs::exists(file("removed.txt")));
    EXPECT_TRUE(fs::is_directory(file("replaced.txt")));
}

TEST_F(JournalTest, ASecondUndoRestoresNothingAndSaysSo) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    ASSERT_TRUE(writeFile(file("a.txt"), "old"));
    ASSERT_TRUE(writeFile(file("b.txt"), "old b"));
    writeRun(*journal, {"a.txt", "b.txt"});
    ASSERT_EQ(journal->undo({}, UndoMode::write, files).count(UndoOutcome::restored), 2u);
    // If the file had been put back again, it would most likely have come back under a new inode,
    // so an equal inode shows it was not.
    const ino_t restored = statOf(file("a.txt")).st_ino;

    // Both modes must see the two files as already holding their old bytes.
    for (UndoMode mode : {UndoMode::preview, UndoMode::write}) {
        const UndoReport again = journal->undo({}, mode, files);
        EXPECT_EQ(again.failure, Text());
        EXPECT_EQ(again.count(UndoOutcome::alreadyOld), 2u);
        EXPECT_EQ(again.count(UndoOutcome::restored), 0u);
    }
    // Not even rewritten with the same bytes.
    EXPECT_EQ(statOf(file("a.txt")).st_ino, restored);
    EXPECT_EQ(readFile(file("a.txt")), "old");
}

TEST_F(JournalTest, AJobIsUndoneWholeAndNamedRunsAlone) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        ASSERT_TRUE(writeFile(file(name), name));
    }
    // Two runs tagged with the same job, with untagged runs between them that the job's undo must
    // skip.
    const std::string first = writeRun(*journal, {"a.txt"}, "批量");
    const std::string other = writeRun(*journal, {"b.txt"});
    const std::string second = writeRun(*journal, {"c.txt"}, "批量");
    writeRun(*journal, {"d.txt"});
    ASSERT_EQ(runIds(*journal).size(), 4u);

    // UndoTarget holds a run id first and a job second. The job's runs are undone newest first.
    const UndoReport job = journal->undo({{}, gbkLiteral("批量")}, UndoMode::write, files);
    EXPECT_EQ(job.runs, (std::vector<std::string>{second, first}));
    EXPECT_EQ(readFile(file("a.txt")), "a.txt");
    EXPECT_EQ(readFile(file("c.txt")), "c.txt");
    EXPECT_EQ(readFile(file("b.txt")), "new b.txt");

    // A run named by id is undone alone; the untagged d.txt run stays written.
    const UndoReport named = journal->undo({other, {}}, UndoMode::write, files);
    EXPECT_EQ(named.runs, std::vector<std::string>{other});
    EXPECT_EQ(readFile(file("b.txt")), "b.txt");
    EXPECT_EQ(readFile(file("d.txt")), "new d.txt");

    // An id that names no run, an id with a path part, and an unknown job each give a failure
    // rather than undoing anything.
    for (const UndoTarget& missing : {UndoTarget{"20000101-000000", {}}, UndoTarget{"../lock", {}},
                                      UndoTarget{{}, gbkLiteral("别的")}}) {
        EXPECT_NE(journal->undo(missing, UndoMode::write, files).failure, Text());
    }
}

TEST_F(JournalTest, ARunInProgressIsNeitherUndoneNorForgotten) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    ASSERT_TRUE(writeFile(file("a.txt"), "old"));
    const std::string done = writeRun(*journal, {"a.txt"});
    // A run is started and left open, so the journal sees it in progress.
    StartedRun running = journal->startRun(describedRun(folder()), 10);
    ASSERT_TRUE(running.journal);
    ASSERT_NE(running.journal->id(), done);

    // The last run that ended is the one undone by default.
    EXPECT_EQ(journal->undo({}, UndoMode::preview, files).runs, std::vector<std::string>{done});
    // A run in progress cannot be undone by id or forgotten by id.
    EXPECT_NE(journal->undo({running.journal->id(), {}}, UndoMode::write, files).failure, Text());
    EXPECT_NE(journal->forget(running.journal->id()), std::nullopt);
    // forgetAll succeeds yet passes over the running run, which is all that is listed afterwards.
    EXPECT_EQ(journal->forgetAll(), std::nullopt);
    const RunList list = journal->runs();
    ASSERT_EQ(list.runs.size(), 1u);
    EXPECT_EQ(list.runs[0].state, RunState::inProgress);

    // Ending the run lets it be forgotten like any other.
    running.journal.reset();
    EXPECT_EQ(journal->forget(runIds(*journal).at(0)), std::nullopt);
    EXPECT_TRUE(runIds(*journal).empty());
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenKeepsTheFileUnwritten) {
    ASSERT_TRUE(writeFile(file("big.txt"), std::string(200000, 'b')));
    ASSERT_TRUE(writeFile(file("small.txt"), "small"));
    // The journal folder and its lock are made before the size limit applies.
    ASSERT_TRUE(openJournal(journalFolder()));
    // The journal's data file may not grow past 64 KiB: the big file's old bytes do not fit.
    EXPECT_TRUE(runWithFileSizeLimit(64 << 10, [&] {
        std::optional<Journal> journal = openJournal(journalFolder());
        StartedRun run = journal->startRun(describedRun(folder()), 200005);
        const std::optional<Text> big =
            journaledWrite(files, *run.journal, gbkPath(file("big.txt")), "new big");
        const std::optional<Text> small =
            journaledWrite(files, *run.journal, gbkPath(file("small.txt")), "new small");
        // The big write fails with the journal's disk-full text and leaves the file alone; the
        // small write after it still succeeds.
        return big == concat(gbkLiteral("无法保存撤销记录："),
                             gbkLiteral("文件太大，此磁盘无法保存")) &&
               !small;
    }));
    EXPECT_EQ(readFile(file("big.txt")), std::string(200000, 'b'));
    EXPECT_EQ(readFile(file("small.txt")), "new small");

    // What was kept is whole: the small file comes back, the big one was never kept.
    std::optional<Journal> journal = openJournal(journalFolder());
    // Only the small file was recorded, so the undo has one item.
    const UndoReport report = journal->undo({}, UndoMode::write, files);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].outcome, UndoOutcome::restored);
    EXPECT_EQ(readFile(file("small.txt")), "small");
}

TEST_F(JournalTest, ASelectionPastTheLimitStartsNoRun) {
    JournalSettings settings;
    settings.sizeLimit = 10000;
    std::optional<Journal> journal = openJournal(journalFolder(), settings);
    ASSERT_TRUE(journal);

    // One byte over the limit is refused, and the run leaves nothing in the journal folder.
    const StartedRun tooLarge = journal->startRun(describedRun(folder()), 10001);
    EXPECT_FALSE(tooLarge.journal);
    EXPECT_TRUE(tooLarge.overLimit);
    // Both figures are bytes divided by 1024 and rounded to one place: 10001 gives about 9.77 and
    // 10000 about 9.77, so both show as 9.8 even though one is over.
    EXPECT_EQ(tooLarge.failure, gbkLiteral("撤销记录需要保存 9.8 KB，超过上限 9.8 KB"));
    EXPECT_EQ(namesIn(journalFolder()), std::vector<std::string>{"lock"});

    // A run in progress keeps the room it asked for, even before it has used it.
    StartedRun running = journal->startRun(describedRun(folder()), 6000);
    ASSERT_TRUE(running.journal);
    // 6000 already reserved plus 5000 makes 11000, which is past the 10000 limit.
    const StartedRun beside = journal->startRun(describedRun(folder()), 5000);
    EXPECT_FALSE(beside.journal);
    EXPECT_TRUE(beside.overLimit);
    // 6000 plus 3000 makes 9000, which fits.
    EXPECT_TRUE(journal->startRun(describedRun(folder()), 3000).journal);
}

TEST_F(JournalTest, PruningKeepsTheNewestRunsWithinTheLimitAndNeverARunningOne) {
    std::optional<Journal> journal =
        journalOnClock(10000, {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"});
    ASSERT_TRUE(journal);
    // Each run starts a second later on the journal's clock, which gives the runs distinct ages.
    const auto nextSecond = [&] { now += 1'000'000'000; };

    // This run stays open to the end of the case, so neither the limit nor age can drop it.
    StartedRun oldestRunning = journal->startRun(describedRun(folder()), 2500);
    ASSERT_TRUE(oldestRunning.journal);
    ASSERT_EQ(journaledWrite(files, *oldestRunning.journal, gbkPath(file("1.txt")), "x"),
              std::nullopt);
    nextSecond();
    const std::string second = writeRun(*journal, {"2.txt"});
    nextSecond();
    const std::string third = writeRun(*journal, {"3.txt"});
    nextSecond();
    // Four runs of 2.5 KB and their records pass 10,000 bytes: the oldest that has ended goes.
    const std::string fourth = writeRun(*journal, {"4.txt"});
    // The second run, the oldest that has ended, is the one dropped.
    EXPECT_EQ(runIds(*journal),
              (std::vector<std::string>{oldestRunning.journal->id(), third, fourth}));

    nextSecond();
    // A month on, every run that has ended is past the age; the running one stays.
    now += std::chrono::nanoseconds(kDefaultJournalAge).count();
    const std::string fifth = writeRun(*journal, {"5.txt"});
    // Both ended runs are dropped for age; the running one and the new one stay.
    EXPECT_EQ(runIds(*journal), (std::vector<std::string>{oldestRunning.journal->id(), fifth}));
    EXPECT_EQ(namesIn(journalFolder()).size(), 5u);  // two runs of two files, and the lock
}

// Where each record of an index begins: a mark, the payload's length, the payload, a check.
std::vector<std::size_t> recordStarts(const std::string& index) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 16 <= index.size();) {
        starts.push_back(at);
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = length << 8 | static_cast<unsigned char>(index[at + 4 + i]);
        at += 16 + length;
    }
    return starts;
}

// XOR with 0x20 toggles one bit. Past the end, at() throws rather than writing.
void flipByte(const fs::path& path, std::size_t at) {
    std::string bytes = readFile(path);
    bytes.at(at) ^= 0x20;
    ASSERT_TRUE(writeFile(path, bytes));
}

// Each damage is applied to a fresh run over the same four files.
TEST_F(JournalTest, DamageInAnIndexLosesOnlyTheRecordsItHits) {
    // Records: the header, a.txt to d.txt, the run's end.
    const struct {
        const char* name;
        std::function<void(const fs::path& index)> damage;
        std::vector<std::string> lost;  // files whose record is hit
        bool headerLost;
    } kDamages[] = {
        {"a bit flipped in a middle record",
         [](const fs::path& index) { flipByte(index, recordStarts(readFile(index)).at(2) + 20); },
         {"b.txt"},
         false},
        {"the length of a record damaged",
         [](const fs::path& index) { flipByte(index, recordStarts(readFile(index)).at(3) + 5); },
         {"c.txt"},
         false},
        {"bytes inserted between records",
         [](const fs::path& index) {
             std::string bytes = readFile(index);
             // Stray bytes placed before record 2 must be skipped without losing any record.
             bytes.insert(recordStarts(bytes).at(2), "PRLJ\x04garbage");
             writeFile(index, bytes);
         },
         {},
         false},
        {"the header damaged", [](const fs::path& index) { flipByte(index, 30); }, {}, true},
    };
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        // Each round starts from an empty journal and freshly written files.
        fs::remove_all(journalFolder());
        const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt"};
        for (const std::string& name : names) ASSERT_TRUE(writeFile(file(name), "old " + name));
        std::optional<Journal> journal = openJournal(journalFolder());
        ASSERT_TRUE(journal);
        const std::string id = writeRun(*journal, names);
        const fs::path index = journalFolder() / (id + ".index");
        // The sound bytes are kept so that the last step can put them back.
        const std::string sound = readFile(index);
        damage.damage(index);
        const std::string damaged = readFile(index);

        // Listed as damaged, never hidden.
        const RunList list = journal->runs();
        ASSERT_EQ(list.runs.size(), 1u);
        EXPECT_TRUE(list.runs[0].damaged());
        EXPECT_EQ(list.runs[0].headerLost, damage.headerLost);
        // The count leaves out the files whose records were hit.
        EXPECT_EQ(list.runs[0].fileCount, names.size() - damage.lost.size());

        // By name: a damaged header leaves no other way to find it.
        const UndoReport report = journal->undo({id, {}}, UndoMode::write, files);
        ASSERT_EQ(report.failure, Text());
        EXPECT_FALSE(report.whole());
        ASSERT_EQ(report.damaged.size(), 1u);
        EXPECT_EQ(report.damaged[0].headerLost, damage.headerLost);
        EXPECT_EQ(report.count(UndoOutcome::restored), names.size() - damage.lost.size());
        for (const std::string& name : names) {
            const bool lost = std::count(damage.lost.begin(), damage.lost.end(), name) > 0;
            // Files whose records were lost keep the run's bytes, "new old " plus the name.
            EXPECT_EQ(readFile(file(name)), (lost ? "new old " : "old ") + name) << name;
        }
        // Nothing after the damage was cut away: the mark of the undo follows the last byte.
        const std::string after = readFile(index);
        // The undo only appends its mark: the damaged bytes stay as they were, with more after
        // them.
        ASSERT_GT(after.size(), damaged.size());
        EXPECT_EQ(after.substr(0, damaged.size()), damaged);
        EXPECT_EQ(journal->runs().runs.at(0).state, RunState::partlyUndone);

        // So the damage undone, what it hid comes back.
        if (!damage.lost.empty()) {
            // The sound index plus what the undo appended makes the hidden records readable again.
            writeFile(index, sound + after.substr(damaged.size()));
            const UndoReport again = journal->undo({id, {}}, UndoMode::write, files);
            EXPECT_TRUE(again.whole());
            // Only the files that were hidden are restored this time.
            EXPECT_EQ(again.count(UndoOutcome::restored), damage.lost.size());
            for (const std::string& name : names) EXPECT_EQ(readFile(file(name)), "old " + name);
            EXPECT_EQ(journal->runs().runs.at(0).state, RunState::undone);
        }
    }
}

TEST_F(JournalTest, ADamagedRunIsDroppedOnlyByTheAgeOfItsIndexOrWhenForgotten) {
    // The limit of 6000 holds two runs of 2,500 bytes and their records, so a third needs one to
    // go.
    std::optional<Journal> journal = journalOnClock(6000, {"1.txt", "2.txt", "3.txt"});
    ASSERT_TRUE(journal);
    const std::string damaged = writeRun(*journal, {"1.txt"});
    now += 1'000'000'000;
    const std::string sound = writeRun(*journal, {"2.txt"});
    const fs::path index = journalFolder() / (damaged + ".index");
    // Flipping byte 30, inside the first run's header, loses the time the header held.
    flipByte(index, 30);
    // The file's own time, on the test's clock.
    const auto fileTime = [&](std::int64_t ns) {
        return std::chrono::file_clock::from_sys(
            std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns)));
    };
    // The index's own time is set to the test clock's now, a second after the damaged run started.
    fs::last_write_time(index, fileTime(now));
    now += 1'000'000'000;

    // Room for the third: the sound run goes, by name; the damaged one stays.
    StartedRun third = journal->startRun(describedRun(folder()), 2500);
    ASSERT_TRUE(third.journal);
    // With no header time, the damaged run is not picked to make room; the sound run goes instead,
    // though it is newer.
    ASSERT_EQ(third.dropped.size(), 1u);
    EXPECT_EQ(third.dropped[0].id, sound);
    EXPECT_FALSE(third.dropped[0].forAge);
    // Ending the third run leaves the damaged run and the third listed.
    third.journal.reset();
    EXPECT_EQ(runIds(*journal).size(), 2u);

    // A run that keeps nothing drops nothing, however full the journal.
    EXPECT_TRUE(journal->startRun(describedRun(folder()), 0).dropped.empty());

    // Its header's time is lost: the age is its index's own.
    now += std::chrono::nanoseconds(std::chrono::hours(24 * 31)).count();
    const StartedRun later = journal->startRun(describedRun(folder()), 10);
    ASSERT_TRUE(later.journal);
    EXPECT_EQ(later.dropped.size(), 3u);  // the damaged run and the two after it
    EXPECT_TRUE(std::any_of(later.dropped.begin(), later.dropped.end(),
                            [&](const DroppedRun& r) { return r.id == damaged && r.forAge; }));
    // Dropping the run removes its index too.
    EXPECT_FALSE(fs::exists(index));
}

TEST_F(JournalTest, OldBytesThatNoLongerMatchTheirRecordAreNotPutBack) {
    // Copied into the run's data, and kept by a second name of the replaced file.
    const struct {
        const char* kept;
        std::string old;
    } kKinds[] = {{".data", "old a"}, {".old0", std::string(300000, 'o')}};
    // A 5-byte old content is copied into the data file, while 300,000 bytes are kept by a second
    // name.
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.kept);
        ASSERT_TRUE(writeFile(file("a.txt"), kind.old));
        std::optional<Journal> journal = openJournal(journalFolder());
        ASSERT_TRUE(journal);
        const std::string id = writeRun(*journal, {"a.txt"});
        const fs::path kept = journalFolder() / (id + kind.kept);
        ASSERT_EQ(readFile(kept), kind.old);
        ::chmod(kept.c_str(), 0600);
        // The first byte is changed while the length stays, so only a content check can catch it.
        ASSERT_TRUE(writeFile(kept, "O" + kind.old.substr(1)));

        const UndoReport report = journal->undo({}, UndoMode::write, files);
        ASSERT_EQ(report.items.size(), 1u);
        EXPECT_EQ(report.items[0].outcome, UndoOutcome::left);
        EXPECT_EQ(report.items[0].reason, gbkLiteral("撤销记录已损坏"));
        EXPECT_EQ(readFile(file("a.txt")), "new " + kind.old);
        // Forgetting everything between rounds leaves the next round's undo only its own run.
        ASSERT_EQ(journal->forgetAll(), std::nullopt);
    }
}

TEST_F(JournalTest, ALargeFileIsKeptByASecondNameOnlyWhereNothingElseCanChangeIt) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    const std::string large(300000, 'l');
    ASSERT_TRUE(writeFile(file("alone.txt"), large));
    ASSERT_TRUE(writeFile(file("shared.txt"), large));
    // Another name of the same file, through which it can change after the run.
    ASSERT_EQ(::link(file("shared.txt").c_str(), (root / "elsewhere.txt").c_str()), 0);
    const std::string id = writeRun(*journal, {"alone.txt", "shared.txt"});
    ASSERT_TRUE(writeFile(root / "elsewhere.txt", "changed through the other name"));

    // Only one file was kept by a second name. The shared file, which could change through its
    // other name, was copied instead.
    EXPECT_EQ(namesIn(journalFolder()),
              (std::vector<std::string>{id + ".data", id + ".index", id + ".old0", "lock"}));
    // alone.txt has been replaced, so the kept file's only name is the one in the journal.
    EXPECT_EQ(statOf(journalFolder() / (id + ".old0")).st_nlink, 1u);
    const UndoReport report = journal->undo({}, UndoMode::write, files);
    EXPECT_EQ(report.count(UndoOutcome::restored), 2u);
    EXPECT_EQ(readFile(file("alone.txt")), large);
    EXPECT_EQ(readFile(file("shared.txt")), large);

    // Forgetting the run takes every file of it.
    ASSERT_EQ(journal->forget(id), std::nullopt);
    // Only the lock is left once the run is forgotten.
    EXPECT_EQ(namesIn(journalFolder()), std::vector<std::string>{"lock"});
}

// Names GBK cannot hold, kept by the names the run opened: one copied, one kept by a second
// name. Each goes back to its own file, and the real "?.txt" their GBK texts spell is left.
TEST_F(JournalTest, FilesOpenedByTheirOwnNamesAreUndoneByThoseNames) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    const std::string small = "small";
    const std::string large(300000, 'l');
    ASSERT_TRUE(writeFile(file("😀.txt"), small));
    ASSERT_TRUE(writeFile(file("😁.txt"), large));
    // This decoy must survive untouched.
    ASSERT_TRUE(writeFile(file("?.txt"), "question"));
    StartedRun run = journal->startRun(describedRun(folder()), small.size() + large.size());
    ASSERT_TRUE(run.journal) << run.failure.bytes();
    for (const char* name : {"😀.txt", "😁.txt"}) {
        // Native paths are used, not GBK ones, since GBK cannot hold these names.
        EXPECT_EQ(journaledWrite(files, *run.journal, NativePath{file(name)}, "new"), std::nullopt);
    }
    const std::string id = run.journal->id();
    // Ending the run before listing the journal folder.
    run.journal.reset();
    EXPECT_EQ(namesIn(journalFolder()),
              (std::vector<std::string>{id + ".data", id + ".index", id + ".old0", "lock"}));

    const UndoReport report = journal->undo({}, UndoMode::write, files);
    EXPECT_EQ(report.count(UndoOutcome::restored), 2u);
    EXPECT_EQ(readFile(file("😀.txt")), small);
    EXPECT_EQ(readFile(file("😁.txt")), large);
    EXPECT_EQ(readFile(file("?.txt")), "question");
    ASSERT_EQ(report.items.size(), 2u);
    // Each item carries the native name it was opened by.
    for (const UndoItem& item : report.items) EXPECT_TRUE(item.name) << item.path.bytes();
}

TEST_F(JournalTest, UndoReachesOnlyTheFileItRecordedAndNeverThroughALink) {
    // Each case changes the tree after the run so that the recorded path leads elsewhere;
    // what is there holds the run's new bytes, which undo would otherwise overwrite.
    const fs::path copies = root / "copies";
    const struct {
        const char* name;
        std::function<void(const std::string& folder)> tamper;
        std::string target;  // the file undo must leave with the run's bytes
        const char* reason;
    } kCases[] = {
        {"the folder moved away and its name made a link to copies",
         [&](const std::string& folder) {
             // The recorded folder's path now leads through a link to copies.
             fs::rename(folder, root / "moved");
             fs::copy(root / "moved", copies);
             fs::create_directory_symlink(copies, folder);
         },
         (copies / "a.txt").string(), "所在文件夹的路径中有链接，撤销不跟随链接"},
        {"the folder replaced by a folder of copies",
         [&](const std::string& folder) {
             // A folder of copies now stands at the recorded path.
             fs::rename(folder, root / "moved");
             fs::copy(root / "moved", folder);
         },
         "", "所在文件夹已被移走或替换"},
        {"the file replaced by a link to another file",
         [&](const std::string& folder) {
             fs::rename(folder + "/a.txt", folder + "/other.txt");
             // The link is relative, so it leads to other.txt in the same folder.
             fs::create_symlink("other.txt", folder + "/a.txt");
         },
         "other.txt", "已被替换为链接，撤销不跟随链接"},
        {"a hard link added since",
         [&](const std::string& folder) {
             ASSERT_EQ(::link((folder + "/a.txt").c_str(), (root / "elsewhere.txt").c_str()), 0);
         },
         root / "elsewhere.txt", "运行之后被加上了其他名称（硬链接），恢复会使它们不一致"},
    };
    for (const auto& tampering : kCases) {
        SCOPED_TRACE(tampering.name);
        // Everything a round may have made is removed, so each tampering starts fresh.
        for (const fs::path& made : {fs::path(folder()), fs::path(root / "moved"), copies,
                                     fs::path(root / "elsewhere.txt"), journalFolder()}) {
            fs::remove_all(made);
        }
        fs::create_directory(folder());
        ASSERT_TRUE(writeFile(file("a.txt"), "old a"));
        std::optional<Journal> journal = openJournal(journalFolder());
        ASSERT_TRUE(journal);
        writeRun(*journal, {"a.txt"});
        tampering.tamper(folder());
        // An empty target means the recorded file itself, a leading slash an absolute path, and
        // anything else a name in the files folder.
        const std::string target = tampering.target.empty()          ? file("a.txt")
                                   : tampering.target.find('/') == 0 ? tampering.target
                                                                     : file(tampering.target);

        // The preview must spot the tampering too, with the same reason.
        for (UndoMode mode : {UndoMode::preview, UndoMode::write}) {
            const UndoReport report = journal->undo({}, mode, files);
            ASSERT_EQ(report.items.size(), 1u);
            EXPECT_EQ(report.items[0].outcome, UndoOutcome::left);
            EXPECT_EQ(report.items[0].reason, gbkLiteral(tampering.reason));
        }
        // The file the path now reaches still holds the run's bytes.
        EXPECT_EQ(readFile(target), "new old a");
    }
}

TEST_F(JournalTest, AFileKeptByASecondNameIsPutBackByThatNameAndKeptPrivateMeanwhile) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    const std::string large(300000, 'l');
    ASSERT_TRUE(writeFile(file("large.txt"), large));
    ASSERT_EQ(::chmod(file("large.txt").c_str(), 0644), 0);
    // The inode is compared after the undo to show the old file itself came back.
    const ino_t original = statOf(file("large.txt")).st_ino;
    const std::string id = writeRun(*journal, {"large.txt"});

    // The old file itself, readable by its owner alone once replaced.
    const struct stat kept = statOf(journalFolder() / (id + ".old0"));
    // The kept name is the old file itself, not a copy.
    EXPECT_EQ(kept.st_ino, original);
    // While kept, the file's mode is narrowed to 0600 from its 0644.
    EXPECT_EQ(kept.st_mode & 07777, 0600u);

    const UndoReport report = journal->undo({}, UndoMode::write, files);
    ASSERT_EQ(report.count(UndoOutcome::restored), 1u);
    const struct stat back = statOf(file("large.txt"));
    EXPECT_EQ(back.st_ino, original);  // no copy: the old file is back under its name
    // Once put back, the old mode of 0644 returns.
    EXPECT_EQ(back.st_mode & 07777, 0644u);
    EXPECT_EQ(readFile(file("large.txt")), large);
    EXPECT_FALSE(fs::exists(journalFolder() / (id + ".old0")));
    // With the kept name gone, a second undo finds the file already old.
    EXPECT_EQ(journal->undo({}, UndoMode::write, files).count(UndoOutcome::alreadyOld), 1u);
}

// Starts a run in a child process that keeps (and writes) the named files and dies without
// ending its journal, as a kill leaves it; `publish` false dies before any file is replaced.
void killedRun(const fs::path& journalFolder, const std::string& folder,
               const std::vector<std::string>& paths, bool publish) {
    // The child works on its own journal handle, as a separate process would.
    const pid_t child = ::fork();
    if (child == 0) {
        FileAccess files;
        std::optional<Journal> journal = openJournal(journalFolder);
        // 1 << 20 reserves 1 MiB, ample for the files passed in.
        StartedRun run = journal->startRun(describedRun(folder), 1 << 20);
        for (const std::string& path : paths) {
            if (publish) {
                journaledWrite(files, *run.journal, gbkPath(path), "new");
            } else {
                const std::string old = readFile(path);
                // The length 3 and the digest describe the three bytes "new" that were to replace
                // the file, but the file is never replaced.
                run.journal->keep(gbkPath(path), old, 3, digestOf("new"));
                run.journal->flush();
            }
        }
        ::_exit(0);
    }
    int status = 0;
    // The parent waits so that the child's journal is on disk before it is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

TEST_F(JournalTest, TheStateOfEachRunIsToldApart) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        ASSERT_TRUE(writeFile(file(name), name));
    }
    const std::string kept = writeRun(*journal, {"a.txt"});
    const std::string undone = writeRun(*journal, {"b.txt"});
    ASSERT_TRUE(journal->undo({undone, {}}, UndoMode::write, files).whole());
    const std::string partly = writeRun(*journal, {"c.txt"});
    ASSERT_TRUE(writeFile(file("c.txt"), "the user's edit"));
    // The user's edit to c.txt makes this undo partial.
    ASSERT_FALSE(journal->undo({partly, {}}, UndoMode::write, files).whole());
    // The child writes d.txt and dies without ending, which makes the run interrupted.
    killedRun(journalFolder(), folder(), {file("d.txt")}, true);

    const std::vector<RunState> expected = {RunState::kept, RunState::undone,
                                            RunState::partlyUndone, RunState::interrupted};
    std::vector<RunState> states;
    for (const KeptRun& run : journal->runs().runs) states.push_back(run.state);
    EXPECT_EQ(states, expected);

    // One undo at a time: a second one says so rather than that nothing can be undone.
    const fs::path index = journalFolder() / (kept + ".index");
    const fs::path data = journalFolder() / (kept + ".data");
    {
        // These locks are taken on separate opens of the run's files, so the journal sees the run
        // as being undone, even from within this process.
        LockHolder indexHeld(index, LOCK_EX);
        LockHolder dataHeld(data, LOCK_EX);
        ASSERT_TRUE(indexHeld.locked() && dataHeld.locked());
        EXPECT_EQ(journal->runs().runs.at(0).state, RunState::beingUndone);
        EXPECT_EQ(journal->undo({kept, {}}, UndoMode::write, files).failure,
                  concat(gbkLiteral("运行 "), Text(kept), gbkLiteral(" 正在撤销，不能同时再撤销")));
    }
    // The refused undo left a.txt with the run's bytes.
    EXPECT_EQ(readFile(file("a.txt")), "new a.txt");
}

TEST_F(JournalTest, OverlappingRunsOfAJobAreUndoneInOnePass) {
    std::optional<Journal> journal = openJournal(journalFolder());
    ASSERT_TRUE(journal);
    ASSERT_TRUE(writeFile(file("shared.txt"), "first"));
    // Side by side: the run that started later writes the file first.
    StartedRun earlier = journal->startRun(describedRun(folder(), "job"), 100);
    // Both runs share the job and are open at once.
    StartedRun later = journal->startRun(describedRun(folder(), "job"), 100);
    ASSERT_TRUE(earlier.journal && later.journal);
    // The later run writes first and the earlier run writes second, so the file's history does not
    // follow the runs' start order.
    ASSERT_EQ(journaledWrite(files, *later.journal, gbkPath(file("shared.txt")), "second"),
              std::nullopt);
    ASSERT_EQ(journaledWrite(files, *earlier.journal, gbkPath(file("shared.txt")), "third"),
              std::nullopt);
    earlier.journal.reset();
    later.journal.reset();

    const UndoReport report = journal->undo({{}, gbkLiteral("job")}, UndoMode::write, files);
    EXPECT_TRUE(report.whole());
    EXPECT_EQ(report.count(UndoOutcome::restored), 2u);
    // Undoing the job brings back the bytes from before either run.
    EXPECT_EQ(readFile(file("shared.txt")), "first");
}

TEST_F(JournalTest, NothingOfAFileTheRunNeverReplacedOrOfADeadWriteIsLeftBehind) {
    const std::string large(300000, 'l');
    ASSERT_TRUE(writeFile(file("large.txt"), large));
    // Kept by a second name, then never replaced: by the run itself, and by a run killed.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        fs::remove_all(journalFolder());
        if (killed) {
            // The child keeps large.txt by a second name, flushes and dies without ever replacing
            // the file.
            killedRun(journalFolder(), folder(), {file("large.txt")}, false);
        } else {
            std::optional<Journal> journal = openJournal(journalFolder());
            StartedRun run = journal->startRun(describedRun(folder()), large.size());
            ASSERT_EQ(run.journal->keep(gbkPath(file("large.txt")), large, 3, digestOf("new")),
                      std::nullopt);
            ASSERT_EQ(run.journal->flush(), std::nullopt);
        }
        std::optional<Journal> journal = openJournal(journalFolder());
        // After opening the journal and starting a run, no second name of the never-replaced file
        // is left.
        ASSERT_TRUE(journal->startRun(describedRun(folder()), 0).journal);
        for (const std::string& name : namesIn(journalFolder())) {
            EXPECT_EQ(name.find(".old"), std::string::npos) << name;
        }
        // Link count 1 shows the journal's extra name is gone and the file alone remains.
        EXPECT_EQ(statOf(file("large.txt")).st_nlink, 1u);
        EXPECT_TRUE(readFile(file("large.txt")) == large);
    }

    // A write that died beside a file the undo puts back goes with it.
    ASSERT_TRUE(writeFile(file("a.txt"), "old"));
    std::optional<Journal> journal = openJournal(journalFolder());
    writeRun(*journal, {"a.txt"});
    // A temporary file of a write that died beside a.txt.
    const std::string dead = file(temporaryName("a.txt", 42));
    ASSERT_TRUE(writeFile(dead, "half"));
    ASSERT_TRUE(journal->undo({}, UndoMode::write, files).whole());
    EXPECT_FALSE(fs::exists(dead));
    // Also where nothing needs putting back: a run cut off before it replaced the file.
    ASSERT_TRUE(writeFile(dead, "half"));
    // The undo removes the temporary file even when the file itself needs nothing put back.
    ASSERT_EQ(journal->undo({}, UndoMode::write, files).count(UndoOutcome::alreadyOld), 1u);
    EXPECT_FALSE(fs::exists(dead));
}

TEST_F(JournalTest, TheDefaultFolderIsMadeForItsOwnerAlone) {
    const std::string state = root / "state";
    // The variable is unset right after the call so later cases see none.
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    const std::optional<fs::path> folder = journal::defaultJournalFolder();
    ::unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(folder, fs::path(state) / "pelloran");
    ASSERT_TRUE(openJournal(*folder));
    // Both the state folder and the journal folder inside it are made with mode 0700.
    for (const fs::path& made : {fs::path(state), *folder}) {
        EXPECT_EQ(statOf(made).st_mode & 07777, 0700u) << made;
    }
    // The lock file is readable and writable by its owner alone.
    EXPECT_EQ(statOf(*folder / "lock").st_mode & 07777, 0600u);
}

TEST_F(JournalTest, AFolderOthersCouldTamperWithIsRefused) {
    const fs::path good = root / "good";
    // A private folder, so the link case is refused for being a link and not for what it points
    // to.
    fs::create_directory(good);
    ::chmod(good.c_str(), 0700);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* refusal;
    } kFolders[] = {
        {"writable by others",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0777);
         },
         "允许其他用户写入，不能使用"},
        {"writable by the group",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0770);
         },
         "允许其他用户写入，不能使用"},
        {"a link", [&](const fs::path& p) { fs::create_directory_symlink(good, p); },
         "是链接，不能使用"},
        {"a file", [](const fs::path& p) { writeFile(p, ""); }, "不是文件夹"},
        {"another user's",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0700);
             // As root the folder is given away; otherwise the system's own folder stands in.
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
             }
         },
         "属于其他用户，不能使用"},
    };
    for (const auto& folder : kFolders) {
        SCOPED_TRACE(folder.name);
        fs::path path = root / folder.name;
        folder.make(path);
        // Without root no folder can be given away, so the root-owned "/" is tried instead.
        if (std::string(folder.name) == "another user's" && ::geteuid() != 0) path = "/";
        Text failure;
        JournalSettings settings;
        settings.folder = path;
        EXPECT_FALSE(Journal::open(settings, failure));
        EXPECT_EQ(failure, concat(gbkLiteral("撤销记录文件夹"), journal::shownPath(path),
                                  gbkLiteral(folder.refusal)));
        // A refused folder gets no lock file.
        EXPECT_FALSE(fs::exists(path / "lock"));
    }
}

}  // namespace
}  // namespace pelloran::testing
