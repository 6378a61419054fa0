#pragma once

// The journal from the command line: what a write run keeps, `undo` and `runs`.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "journal/journal.h"
#include "options.h"
#include "values/text.h"

namespace pelloran::cli {

/// The journal of a write run that is about to start, or a Chinese message why the run may
/// not start (the journal's folder is unsafe, or the old bytes do not fit within the limit).
struct JournalStart {
    std::unique_ptr<WriteJournal> journal;
    std::string error;
    std::vector<std::string> notices;  // runs dropped to make room or for their age
};
/// `oldBytes`: what the selection's files hold, the most the journal will keep.
JournalStart startJournal(const Options& options, std::uint64_t oldBytes, const Text& search,
                          const Text& replacement);

/// Whether the arguments ask for `undo` or `runs` rather than a run.
bool isJournalCommand(const std::vector<std::string>& arguments);
/// Runs `undo` or `runs`; returns the exit code.
int runJournalCommand(std::vector<std::string> arguments, Console& console);

}  // namespace pelloran::cli
