#pragma once

// What the undo windows show and do, without a UI library: the kept runs as rows of texts,
// what undoing the chosen one would do file by file, the undo itself and one summary line.
// Rows are reached by index, so a front end can fill a virtual list of any length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace pelloran {

/// The journal as the undo window uses it; tests put a fake in its place.
class UndoJournal {
public:
    virtual ~UndoJournal() = default;
    virtual RunList runs() = 0;
    /// Undoes (or previews undoing) the run named `run`.
    virtual UndoReport undo(const std::string& run, UndoMode mode) = 0;
};

/// The journal in `folder` (the user's own when empty), opened as the command line opens it;
/// null and why (UTF-8) when it cannot be used.
std::unique_ptr<UndoJournal> openUndoJournal(const std::filesystem::path& folder,
                                             std::string& failure);

/// Columns of a run's row: 时间, 文件夹, 被替换文字, 替换文字, 文件数, 状态.
inline constexpr std::size_t kRunCells = 6;
/// Columns of a file's row: 文件, 结果.
inline constexpr std::size_t kFileCells = 2;

/// One kept run as the list shows it; texts are UTF-8.
struct UndoRunRow {
    std::string id;
    std::array<std::string, kRunCells> cells;
    bool undoable = false;             // 撤销 may be pressed for it
    bool keptFiles = true;             // false: the run went ahead without a journal
    std::vector<std::string> folders;  // for finding the runs that touched a folder
};

/// One file of the chosen run: what undo would do, or what it did.
struct UndoFileRow {
    std::array<std::string, kFileCells> cells;
    UndoOutcome outcome = UndoOutcome::left;
};

/// The words of a run's state: 可撤销, 进行中, 中断, 正在撤销, 已撤销, 部分撤销.
std::string_view runStateWord(RunState state);
/// A time since the Unix epoch in nanoseconds, in the user's own time zone.
std::string localTimeText(std::int64_t ns);

class UndoSession {
public:
    /// Lists the journal's runs at once. A null journal lists nothing, and `failure` (why it
    /// could not be opened) is the summary line.
    explicit UndoSession(std::unique_ptr<UndoJournal> journal, std::string failure = {});

    /// Reads the runs again; the chosen run stays chosen while it is still kept.
    void reload();

    std::size_t runCount() const noexcept { return runs_.size(); }
    /// Newest first.
    const UndoRunRow& run(std::size_t index) const { return runs_[index]; }
    /// The newest run whose folder is `folderUtf8` or lies within it.
    std::optional<std::size_t> newestTouching(std::string_view folderUtf8) const;

    /// Chooses a run and previews undoing it, file by file.
    void choose(std::size_t index);
    std::optional<std::size_t> chosen() const noexcept { return chosen_; }

    std::size_t fileCount() const noexcept { return files_.size(); }
    const UndoFileRow& file(std::size_t index) const { return files_[index]; }

    /// Whether 撤销 can be pressed now.
    bool canUndo() const;
    /// Undoes the chosen run: the file rows then tell what became of each file, and the runs
    /// are read again.
    void undoChosen();

    /// One line: what the preview or the undo found, or why nothing can be shown.
    const std::string& summary() const noexcept { return summary_; }

private:
    void show(const UndoReport& report, UndoMode mode);

    std::unique_ptr<UndoJournal> journal_;
    std::vector<UndoRunRow> runs_;
    std::vector<UndoFileRow> files_;
    std::optional<std::size_t> chosen_;
    std::string summary_;
};

}  // namespace pelloran
