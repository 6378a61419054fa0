#pragma once

// The journal of the window's runs: the same as the command line's, so that one undo takes
// back a run whichever program made it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "journal/journal.h"
#include "run/write_journal.h"
#include "values/text.h"

namespace pelloran {

/// Where a window's run keeps what it replaces.
class WindowJournal {
public:
    virtual ~WindowJournal() = default;
    /// The journal of a run about to write files of `folder` that hold `oldBytes` bytes in
    /// all; null when the run goes ahead without one.
    virtual std::unique_ptr<WriteJournal> start(const Text& folder, std::uint64_t oldBytes,
                                                const Text& search, const Text& replacement) = 0;
};

/// The user's journal, kept as the command line keeps it: its folder (the user's own unless
/// given), its limit and its pruning. The window says nothing of it: a run it cannot hold
/// still goes ahead. One over the limit is listed as a run that cannot be undone, with why;
/// a folder that cannot be used is told by the undo window when it opens.
class UserJournal final : public WindowJournal {
public:
    explicit UserJournal(std::filesystem::path folder = {},
                         std::optional<std::uint64_t> sizeLimit = std::nullopt);

    std::unique_ptr<WriteJournal> start(const Text& folder, std::uint64_t oldBytes,
                                        const Text& search, const Text& replacement) override;

private:
    std::filesystem::path folder_;
    std::optional<std::uint64_t> sizeLimit_;
    std::optional<Journal> journal_;  // the one the last run was kept in
};

}  // namespace pelloran
