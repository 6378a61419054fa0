#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "files/file_access.h"
#include "run/reading_choice.h"
#include "run/write_journal.h"
#include "values/text.h"

namespace pelloran {

/// Whether a run writes or only tells what it would write.
enum class RunMode { preview, write };

/// What became of one file.
enum class FileAction {
    written,       // replaced and written in GBK
    converted,     // no match, but written because its reading was not GBK
    unchanged,     // its bytes are already what the run would write
    wouldWrite,    // preview of written
    wouldConvert,  // preview of converted
    unsupported,   // no reading: "编码格式不支持"
    readFailed,
    writeFailed,
    duplicate,  // the same file as an earlier item: left alone
};

struct FileOutcome {
    Text path;
    std::optional<ReadingKind> reading;  // nothing when no reading was chosen
    std::uint64_t replacements = 0;
    FileAction action = FileAction::unchanged;
    /// Why a read or write failed, or why a duplicate was left alone (empty: it was the same
    /// file by another path, which is not worth telling).
    Text reason;
    /// Why an unsupported file was not read.
    std::optional<Refusal> refusal;
};

struct RunProgress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0;  // bytes read so far
};

/// What a run tells as it goes, and where it asks whether to go on.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    /// Before the file at `index` is read.
    virtual void starting(std::size_t /*index*/, const Text& /*path*/) {}
    /// Each file's outcome, in the order of the files, once it is final.
    virtual void outcome(std::size_t index, const FileOutcome& outcome) = 0;
    /// Whether `changed` is wanted: it costs a copy of each changed file's new text.
    virtual bool wantsChanges() const { return false; }
    /// The text of a file the run writes or would write, before and after, both in GBK;
    /// comes before the file's outcome.
    virtual void changed(std::size_t /*index*/, std::string_view /*before*/,
                         std::string_view /*after*/) {}
    /// After each file.
    virtual void progress(const RunProgress& /*progress*/) {}
    /// Asked between files; true ends the run before the next one.
    virtual bool stopRequested() { return false; }
};

/// What becomes of writes gathered but not yet in place when a run is stopped.
enum class OnStop { putInPlace, drop };

struct RunRequest {
    std::span<const Text> files;
    /// When given, one for each file: the run opens each file by its native name, and its
    /// text above is only what the outcome tells. A file with an empty name is opened by its
    /// text.
    std::span<const NativePath> names;
    Text search;
    Text replacement;
    RunMode mode = RunMode::preview;
    /// Files without a match are left alone, even when their reading is not GBK.
    bool onlyMatching = false;
    OnStop onStop = OnStop::putInPlace;
    /// Whether UTF-8 behind its byte-order mark is read (the command line) or refused.
    Utf8Mark utf8Mark = Utf8Mark::refuse;
    /// Told of every file before it is replaced (write mode only).
    WriteJournal* journal = nullptr;
    /// For tests: reorders the visits of each window of files (positions into the window, given
    /// in on-disk order). Names of one file are still visited in list order.
    std::function<void(std::span<std::size_t> visits)> reorderVisits;
};

struct RunSummary {
    std::size_t filesDone = 0;  // files with an outcome; fewer than given when stopped
    bool stopped = false;
};

/// Reads every file once, picks its one reading, replaces and (in write mode) writes the
/// result in GBK, crash-safely and many files per flush. Files are visited in windows of the
/// list, each in the order its files lie on disk; outcomes come in the order of the files, a
/// file's once it and every file before it are durably in place or known not to be (when stopped,
/// those of the files visited, in list order). Of names of one file, the first listed counts.
RunSummary replaceInFiles(FileAccess& files, const RunRequest& request, RunObserver& observer);

/// Tokens for the reading and the action, fixed for scripts: "utf-8", "gbk", "utf-32le",
/// "utf-32be", "utf-16le", "utf-16be"; "written", "converted", "unchanged", "would-write",
/// "would-convert", "unsupported", "read-failed", "write-failed", "duplicate".
std::string_view tokenOf(ReadingKind reading) noexcept;
std::string_view tokenOf(FileAction action) noexcept;
/// Tokens for why a file was refused: "empty", "not-text", "zero-byte", "euro-byte",
/// "unholdable".
std::string_view tokenOf(Refusal::Why why) noexcept;

/// Whether the action leaves the file not done (a reason to exit with failure).
constexpr bool isFailure(FileAction action) noexcept {
    return action == FileAction::unsupported || action == FileAction::readFailed ||
           action == FileAction::writeFailed;
}

}  // namespace pelloran
