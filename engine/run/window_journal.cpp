/*
 * Starts a journal run for each window run: it reopens the user's journal with the stored folder
 * and limit, then begins a run for one folder, search and replacement. The last opened journal
 * stays in journal_.
 */
#include "run/window_journal.h"

#include <utility>

#include "journal/open_journal.h"

namespace pelloran {

UserJournal::UserJournal(std::filesystem::path folder, std::optional<std::uint64_t> sizeLimit)
    : folder_(std::move(folder)), sizeLimit_(sizeLimit) {}

std::unique_ptr<WriteJournal> UserJournal::start(const Text& folder, std::uint64_t oldBytes,
                                                 const Text& search, const Text& replacement) {
    // Opened for each run: a folder made usable since, or pruned by another program, counts.
    OpenedJournal opened = openJournal(folder_, sizeLimit_);
    journal_ = std::move(opened.journal);
    // Without a usable journal, the run goes ahead without one.
    if (!journal_) return nullptr;
    RunDescription run;
    run.folders = {folder};
    run.search = search;
    run.replacement = replacement;
    StartedRun started = journal_->startRun(run, oldBytes);
    // An over-limit run is recorded as not kept, with its reason.
    if (started.overLimit) journal_->recordNotKept(run, started.failure);
    return std::move(started.journal);
}

}  // namespace pelloran
