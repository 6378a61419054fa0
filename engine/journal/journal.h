#pragma once

// The journal of write runs: the bytes each run replaced, kept so that the run can be undone
// days later. One folder holds every run as two files, `<run>.index` (append-only records,
// each with its own check) and `<run>.data` (the old bytes, one file after another); a lock
// file serialises what changes the folder's set of runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "run/write_journal.h"
#include "values/text.h"

namespace pelloran {

inline constexpr std::uint64_t kDefaultJournalLimit = std::uint64_t{2} << 30;
inline constexpr std::chrono::seconds kDefaultJournalAge = std::chrono::hours(24 * 30);

struct JournalSettings {
    std::filesystem::path folder;  // see journal::defaultJournalFolder()
    std::uint64_t sizeLimit = kDefaultJournalLimit;
    std::chrono::seconds maxAge = kDefaultJournalAge;
    /// The time now, in nanoseconds since the Unix epoch; the system clock when empty.
    std::function<std::int64_t()> now;
    /// The calls the journal's own files go through; the real ones when null.
    SystemCalls* calls = nullptr;
};

/// A size as the messages show it: bytes up to a kibibyte, then one decimal of KB, MB, GB, TB.
Text sizeText(std::uint64_t bytes);

/// What a run is, as the list of runs shows it.
struct RunDescription {
    std::vector<Text> folders;
    Text search;
    Text replacement;
    Text job;  // runs of one split job share it; empty for none
};

enum class RunState {
    kept,          // ended; not undone
    inProgress,    // still writing
    interrupted,   // killed or cut off before it ended
    beingUndone,   // an undo holds it now
    undone,        // an undo put back or found every file
    partlyUndone,  // an undo left some files as they were
};

/// Bytes of a run's index that no record accounts for: damage. What they held is lost; the
/// records around them are not.
struct JournalDamage {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct KeptRun {
    std::string id;
    std::int64_t startedNs =
        0;  // since the Unix epoch; the index's own time when its header is damaged
    RunDescription description;  // empty when its header is damaged
    std::size_t fileCount = 0;
    std::uint64_t size = 0;  // what the run takes up in the journal
    RunState state = RunState::kept;
    bool headerLost = false;
    std::vector<JournalDamage> damage;  // none for a sound index
    /// Why the run went ahead without keeping its files (nothing of it can be undone); empty
    /// for a run that kept them.
    Text notKept;

    bool damaged() const noexcept { return headerLost || !damage.empty(); }
};

/// The journal of one run in progress: the run hands it each file's old bytes before
/// writing the file. Closing it ends the run (or a crash does).
class RunJournal final : public WriteJournal {
public:
    ~RunJournal() override;
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    const std::string& id() const noexcept { return id_; }

    std::optional<Text> keep(const Text& path, std::string_view oldBytes, std::uint64_t newSize,
                             std::uint64_t newDigest) override;
    std::optional<Text> keepNamed(const NativePath& name, const Text& listed,
                                  std::string_view oldBytes, std::uint64_t newSize,
                                  std::uint64_t newDigest) override;
    std::optional<Text> flush() override;
    std::optional<std::uint64_t> volume() const override;
    void flushedWithFileSystem() override;

private:
    friend class Journal;
    struct Files;
    std::optional<Text> keepFile(const Text& path, const std::optional<NativePath>& name,
                                 std::string_view oldBytes, std::uint64_t newSize,
                                 std::uint64_t newDigest);
    RunJournal(std::string id, std::unique_ptr<Files> files);

    std::string id_;
    std::unique_ptr<Files> files_;
};

/// A run the journal dropped to make room for a new one, or for its age.
struct DroppedRun {
    std::string id;
    bool forAge = false;
};

struct StartedRun {
    std::unique_ptr<RunJournal> journal;  // null when the run may not start
    bool overLimit = false;               // the old bytes do not fit within the limit
    Text failure;
    std::vector<DroppedRun> dropped;
};

enum class UndoMode { preview, write };

enum class UndoOutcome {
    restored,      // the old bytes are back
    wouldRestore,  // preview: it still holds what the run wrote
    alreadyOld,    // it holds the old bytes already: never written, or restored before
    left,          // changed since, removed or replaced: left as it is (see the reason)
};

struct UndoItem {
    std::string run;
    Text path;
    std::optional<NativePath> name;  // the name the run opened it by, when a native one
    UndoOutcome outcome = UndoOutcome::left;
    Text reason;  // why a file was left
};

/// What of a run's index could not be read: the files recorded there are not put back.
struct DamagedIndex {
    std::string run;
    bool headerLost = false;
    std::vector<JournalDamage> damage;
};

struct UndoReport {
    std::vector<std::string> runs;      // the runs looked at, newest first
    std::vector<UndoItem> items;        // each run's files in the order it kept them
    std::vector<DamagedIndex> damaged;  // runs whose index is damaged
    Text failure;                       // nothing could be done at all
    std::size_t count(UndoOutcome outcome) const noexcept;
    /// Everything was put back or found old already, and nothing was unreadable.
    bool whole() const noexcept;
};

/// Which run to undo: one by its name, every run of a job, or (neither) the last run.
struct UndoTarget {
    std::string run;
    Text job;
};

struct RunList {
    std::vector<KeptRun> runs;  // oldest first
    Text failure;
};

class Journal {
public:
    /// Opens the journal in its folder, creating the folder owner-only; nothing and why when
    /// the folder cannot be used safely.
    static std::optional<Journal> open(JournalSettings settings, Text& failure);

    ~Journal();
    Journal(Journal&&) noexcept;
    Journal& operator=(Journal&&) noexcept;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    /// Starts the journal of a run that will replace `oldBytes` bytes in all: first drops
    /// runs past the age and, oldest first, as many as the new one needs room for (never one
    /// in progress, nor a damaged one, nor any for a run that keeps nothing); refuses when the
    /// old bytes would still not fit within the limit.
    StartedRun startRun(const RunDescription& run, std::uint64_t oldBytes);

    /// Keeps a run that went ahead without its files kept (over the limit), with why: the list
    /// of runs shows it, as one that cannot be undone. Nothing, or why it could not be kept.
    std::optional<Text> recordNotKept(const RunDescription& run, const Text& why);

    RunList runs();
    /// Drops one run, or every run not in progress; nothing or why not.
    std::optional<Text> forget(std::string_view id);
    std::optional<Text> forgetAll();

    /// Looks at each file a run wrote and puts its old bytes back where it still holds what
    /// the run wrote (in preview, only says so), through `files`' crash-safe write. A file is
    /// reached only through the folder the run found it in, and never through a link.
    UndoReport undo(const UndoTarget& target, UndoMode mode, FileAccess& files);

private:
    struct State;
    explicit Journal(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pelloran
