/*
 * Turns the journal's kept runs into rows of UTF-8 text for an undo window, and previews or undoes
 * one chosen run. openUndoJournal wraps an opened journal in OpenedUndoJournal, which hands each
 * undo to that journal together with its own FileAccess. UndoSession holds the run rows newest
 * first, the chosen row's index, that run's file rows and one summary line. reload rebuilds the
 * rows and finds the chosen run again by id, choose previews an undo, and undoChosen writes it,
 * then reloads while keeping the write's summary.
 */
#include "run/undo_session.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

#include "files/file_access.h"
#include "journal/open_journal.h"

namespace pelloran {

namespace {

// Names the run to undo by its id alone in an UndoTarget, and undoes it through the FileAccess
// this object owns.
class OpenedUndoJournal final : public UndoJournal {
public:
    explicit OpenedUndoJournal(Journal journal) : journal_(std::move(journal)) {}

    RunList runs() override { return journal_.runs(); }
    UndoReport undo(const std::string& run, UndoMode mode) override {
        UndoTarget target;
        target.run = run;
        return journal_.undo(target, mode, files_);
    }

private:
    Journal journal_;
    FileAccess files_;
};

// A file row's result cell; `left` falls through to the last line, which adds the item's reason
// after a colon when it has one.
std::string outcomeText(const UndoItem& item) {
    switch (item.outcome) {
        case UndoOutcome::restored:
            return "已恢复";
        case UndoOutcome::wouldRestore:
            return "将恢复";
        case UndoOutcome::alreadyOld:
            return "已是原内容";
        case UndoOutcome::left:
            break;
    }
    return item.reason.empty() ? "保持不动" : "保持不动：" + shownUtf8(item.reason);
}

// A run without kept files shows only why. A damaged run shows 损坏 alone when its state is kept,
// and 损坏 before the state word otherwise.
std::string stateText(const KeptRun& run) {
    if (!run.notKept.empty()) return "无法撤销：" + shownUtf8(run.notKept);
    const std::string word(runStateWord(run.state));
    if (!run.damaged()) return word;
    return run.state == RunState::kept ? "损坏" : "损坏，" + word;
}

UndoRunRow rowOf(const KeptRun& run) {
    UndoRunRow row;
    row.id = run.id;
    row.keptFiles = run.notKept.empty();
    const RunDescription& d = run.description;
    for (const Text& folder : d.folders) row.folders.push_back(shownUtf8(folder));
    std::string folders;
    for (const std::string& folder : row.folders) folders += (folders.empty() ? "" : "；") + folder;
    // Only the shown cell is replaced; row.folders keeps whatever folders were read, so
    // newestTouching can still match them.
    if (run.headerLost) folders = "（记录开头已损坏，无法读取）";
    row.cells = {localTimeText(run.startedNs),  std::move(folders),
                 shownUtf8(d.search),           shownUtf8(d.replacement),
                 std::to_string(run.fileCount), stateText(run)};
    // A damaged run still gives back what its readable records name.
    row.undoable = run.notKept.empty() && run.state != RunState::inProgress &&
                   run.state != RunState::beingUndone && run.state != RunState::undone &&
                   (run.fileCount > 0 || run.damaged());
    return row;
}

#ifdef _WIN32
// On Windows both slashes count as separators and letters compare without case, so "C:\Data" and
// "c:/data/" name the same folder.
constexpr bool kFoldCase = true;
bool isSeparator(char c) { return c == '/' || c == '\\'; }
#else
constexpr bool kFoldCase = false;
bool isSeparator(char c) { return c == '/'; }
#endif

// At least one character is kept, so a root "/" stays "/" instead of becoming empty and matching
// nothing.
std::string_view withoutTrailingSeparators(std::string_view path) {
    while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
    return path;
}

bool sameChar(char a, char b) {
    if (isSeparator(a) && isSeparator(b)) return true;
    if (!kFoldCase) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// `inner` is `outer` or lies within it.
bool within(std::string_view inner, std::string_view outer) {
    inner = withoutTrailingSeparators(inner);
    outer = withoutTrailingSeparators(outer);
    // An empty outer contains nothing. For outer "C:\a", inner "C:\ab" agrees on every character
    // of outer, but inner[4] is 'b' and not a separator, so it is false; "C:\a\b" passes. The
    // outer.back() test covers a root outer whose separator was kept.
    if (outer.empty() || inner.size() < outer.size()) return false;
    if (!std::equal(outer.begin(), outer.end(), inner.begin(), sameChar)) return false;
    return inner.size() == outer.size() || isSeparator(outer.back()) ||
           isSeparator(inner[outer.size()]);
}

}  // namespace

// On failure the open error is moved into `failure` and null is returned; UndoSession then shows
// that error as its summary.
std::unique_ptr<UndoJournal> openUndoJournal(const std::filesystem::path& folder,
                                             std::string& failure) {
    OpenedJournal opened = openJournal(folder);
    if (!opened.journal) {
        failure = std::move(opened.error);
        return nullptr;
    }
    return std::make_unique<OpenedUndoJournal>(std::move(*opened.journal));
}

std::string_view runStateWord(RunState state) {
    switch (state) {
        case RunState::kept:
            return "可撤销";
        case RunState::inProgress:
            return "进行中";
        case RunState::interrupted:
            return "中断";
        case RunState::beingUndone:
            return "正在撤销";
        case RunState::undone:
            return "已撤销";
        case RunState::partlyUndone:
            return "部分撤销";
    }
    // Reached only for a value outside the listed states.
    return "";
}

// Division truncates toward zero; `shown` stays "?" when localtime cannot convert the time.
std::string localTimeText(std::int64_t ns) {
    const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
    char shown[32] = "?";
    if (const std::tm* local = std::localtime(&seconds)) {
        std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", local);
    }
    return shown;
}

// The failure text only lasts with a null journal; with a journal, reload always sets its own
// summary.
UndoSession::UndoSession(std::unique_ptr<UndoJournal> journal, std::string failure)
    : journal_(std::move(journal)), summary_(std::move(failure)) {
    reload();
}

void UndoSession::reload() {
    if (!journal_) return;
    // The chosen run is remembered by id, not by index, because rows shift when runs are added or
    // dropped.
    const std::optional<std::string> chosenId =
        chosen_ ? std::optional(runs_[*chosen_].id) : std::nullopt;
    RunList list = journal_->runs();
    runs_.clear();
    chosen_.reset();
    if (!list.failure.empty()) {
        files_.clear();
        summary_ = shownUtf8(list.failure);
        return;
    }
    runs_.reserve(list.runs.size());
    // Walked backwards so rows come newest first, as run() promises.
    for (auto run = list.runs.rbegin(); run != list.runs.rend(); ++run) {
        if (chosenId && run->id == *chosenId) chosen_ = runs_.size();
        runs_.push_back(rowOf(*run));
    }
    // When the chosen run is still there, its file rows and summary are left as they were.
    if (!chosen_) {
        files_.clear();
        summary_ = runs_.empty() ? "没有保存的运行。"
                                 : "共有 " + std::to_string(runs_.size()) +
                                       " 次保存的运行。选择一次运行，可先看撤销它将做的事。";
    }
}

// Rows are newest first, so the first match is the newest run. A run matches when any of its
// folders is the given folder or lies within it.
std::optional<std::size_t> UndoSession::newestTouching(std::string_view folderUtf8) const {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        for (const std::string& folder : runs_[i].folders) {
            if (within(folder, folderUtf8)) return i;
        }
    }
    return std::nullopt;
}

void UndoSession::choose(std::size_t index) {
    if (!journal_ || index >= runs_.size()) return;
    chosen_ = index;
    files_.clear();
    const UndoRunRow& row = runs_[index];
    if (!row.keptFiles) {
        // Cell 5 is the state cell, which stateText filled with why the files were not kept.
        summary_ = "这次运行没有保存撤销记录，" + row.cells[5] + "。";
        return;
    }
    show(journal_->undo(row.id, UndoMode::preview), UndoMode::preview);
}

bool UndoSession::canUndo() const { return chosen_ && runs_[*chosen_].undoable; }

void UndoSession::undoChosen() {
    if (!canUndo()) return;
    const UndoReport report = journal_->undo(runs_[*chosen_].id, UndoMode::write);
    show(report, UndoMode::write);
    // Saved around reload, so the line shown is always the undo's result, whatever reload would
    // have written.
    const std::string summary = summary_;
    reload();
    summary_ = summary;
}

void UndoSession::show(const UndoReport& report, UndoMode mode) {
    files_.clear();
    if (!report.failure.empty()) {
        summary_ = shownUtf8(report.failure);
        return;
    }
    files_.reserve(report.items.size());
    for (const UndoItem& item : report.items) {
        files_.push_back({{shownUtf8(item.path), outcomeText(item)}, item.outcome});
    }
    const bool write = mode == UndoMode::write;
    const std::size_t restored =
        report.count(write ? UndoOutcome::restored : UndoOutcome::wouldRestore);
    const std::size_t old = report.count(UndoOutcome::alreadyOld);
    const std::size_t left = report.count(UndoOutcome::left);
    // For example, in write mode 3 restored, 1 already old and 0 left gives "已恢复 3 个文件；1 个已是原内容，0
    // 个保持不动。". With nothing restored or left, only the count of files already old is told.
    if (restored == 0 && left == 0) {
        summary_ = "没有需要恢复的文件：" + std::to_string(old) + " 个文件已是原内容。";
    } else {
        summary_ = std::string(write ? "已恢复 " : "撤销将恢复 ") + std::to_string(restored) +
                   " 个文件；" + std::to_string(old) + " 个已是原内容，" + std::to_string(left) +
                   " 个保持不动。";
        if (!write) summary_ += "尚未写入任何文件。";
    }
    if (!report.damaged.empty()) {
        summary_ += "撤销记录有损坏的部分：其中记录的文件无法恢复，保持原样。";
    }
}

}  // namespace pelloran
