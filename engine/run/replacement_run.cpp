#include "run/replacement_run.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "charsets/encoding.h"
#include "run/failure_messages.h"
#include "run/replace_in_files.h"

namespace pelloran {

namespace {

// Often enough for the window to repaint smoothly, rarely enough to cost nothing.
constexpr auto kResponsiveEvery = std::chrono::milliseconds(50);

// Shows each file's outcome as its message box, the moment the run gives it.
class WindowObserver final : public RunObserver {
public:
    WindowObserver(Dialogs& dialogs, Text& currentFilePath,
                   const std::function<void()>& keepResponsive)
        : dialogs_(dialogs), currentFilePath_(currentFilePath), keepResponsive_(keepResponsive) {}

    void starting(std::size_t, const Text& path) override { currentFilePath_ = path; }

    // Outcomes come in list order, files in the order they lie on disk: the path of the last
    // outcome is the one the run ends with, the last file of the list.
    void outcome(std::size_t, const FileOutcome& outcome) override {
        currentFilePath_ = outcome.path;
        if (const std::optional<Text> message = messageOf(outcome)) dialogs_.showMessage(*message);
    }

    void progress(const RunProgress&) override {
        if (!keepResponsive_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastBreath_ >= kResponsiveEvery) {
            keepResponsive_();
            lastBreath_ = now;
        }
    }

private:
    Dialogs& dialogs_;
    Text& currentFilePath_;
    const std::function<void()>& keepResponsive_;
    std::chrono::steady_clock::time_point lastBreath_ = std::chrono::steady_clock::now();
};

}  // namespace

ReplacementRun::ReplacementRun(WindowOperations& window, Dialogs& dialogs,
                               const ListedFolder& listed, Text& currentFilePath, FileAccess& files,
                               std::function<void()> keepResponsive)
    : window_(window),
      dialogs_(dialogs),
      listed_(listed),
      currentFilePath_(currentFilePath),
      files_(files),
      keepResponsive_(std::move(keepResponsive)) {}

void ReplacementRun::run() {
    // Everything is checked before any file is touched. The list and the folder come first:
    // without them there is nothing the texts could apply to. The folder must be the one the
    // list came from, or same-named files the user never saw would be rewritten.
    const int itemCount = window_.itemCount();
    const std::optional<Text> folder = window_.getText(EditBox::folder);
    if (itemCount <= 0 || !folder || isEmpty(*folder) || *folder != listed_.folder) {
        dialogs_.showMessage(gbkLiteral("请选择txt所在的文件夹!"));
        return;
    }
    // Read once for the whole run: each file is replaced in one reading only, so there is
    // nothing to gain from reading the boxes again, and every file gets the same texts.
    const std::optional<Text> search = window_.getText(EditBox::search);
    const std::optional<Text> replacement = window_.getText(EditBox::replacement);
    if (!search || !replacement) {
        dialogs_.showMessage(gbkLiteral("被替换文字或替换文字含有GBK无法表示的字符"));
        return;
    }

    // What a run that died left behind goes first, so hidden copies do not pile up.
    files_.removeLeftovers(*folder);

    const Text separator(std::string_view(&kPathSeparator, 1));
    std::vector<Text> paths;
    paths.reserve(static_cast<std::size_t>(itemCount));
    for (int index = 0; index < itemCount; ++index) {
        paths.push_back(concat(*folder, separator, window_.itemText(index)));
    }
    RunRequest request;
    request.files = paths;
    request.search = *search;
    request.replacement = *replacement;
    request.mode = RunMode::write;
    std::unique_ptr<WriteJournal> journal;
    if (journal_) {
        // What the journal keeps at most: the listed files as they are now.
        std::uint64_t oldBytes = 0;
        for (const Text& path : paths) {
            if (const std::optional<PathFacts> facts = files_.look(path)) oldBytes += facts->size;
        }
        journal = journal_->start(*folder, oldBytes, *search, *replacement);
        request.journal = journal.get();
    }
    WindowObserver observer(dialogs_, currentFilePath_, keepResponsive_);
    replaceInFiles(files_, request, observer);
    // The run is ended in the journal before the user hears it is done.
    journal.reset();
    dialogs_.showMessage(gbkLiteral("执行完毕"));
}

}  // namespace pelloran
