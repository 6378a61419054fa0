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

struct KeptRun {
    std::string id;
    std::int64_t startedNs = 0;  // since the Unix epoch
    RunDescription description;
    std::size_t fileCount = 0;
    std::uint64_t size = 0;  // what the run takes up in the journal
    bool undone = false;
    bool inProgress = false;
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
    std::optional<Text> flush() override;

private:
    friend class Journal;
    struct Files;
    RunJournal(std::string id, std::unique_ptr<Files> files);

    std::string id_;
    std::unique_ptr<Files> files_;
};

struct StartedRun {
    std::unique_ptr<RunJournal> journal;  // null when the run may not start
    bool overLimit = false;               // the old bytes do not fit within the limit
    Text failure;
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
    UndoOutcome outcome = UndoOutcome::left;
    Text reason;  // why a file was left
};

struct UndoReport {
    std::vector<std::string> runs;  // the runs looked at, newest first
    std::vector<UndoItem> items;    // each run's files in the order it kept them
    Text failure;                   // nothing could be done at all
    std::size_t count(UndoOutcome outcome) const noexcept;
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
    /// in progress); refuses when the old bytes would still not fit within the limit.
    StartedRun startRun(const RunDescription& run, std::uint64_t oldBytes);

    RunList runs();
    /// Drops one run, or every run not in progress; nothing or why not.
    std::optional<Text> forget(std::string_view id);
    std::optional<Text> forgetAll();

    /// Looks at each file a run wrote and puts its old bytes back where it still holds what
    /// the run wrote (in preview, only says so), through `files`' crash-safe write.
    UndoReport undo(const UndoTarget& target, UndoMode mode, FileAccess& files);

private:
    struct State;
    explicit Journal(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pelloran
