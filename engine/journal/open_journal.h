#pragma once

// The journal as every front end opens it: the same folder rules and the same messages for
// the command line, the window's runs and the undo windows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "journal/journal.h"

namespace pelloran {

struct OpenedJournal {
    std::optional<Journal> journal;
    std::string error;  // UTF-8, why it could not be opened
};

/// Opens the journal in `folder`, or in the user's own journal folder when it is empty
/// ($XDG_STATE_HOME/pelloran, ~/.local/state/pelloran, %LOCALAPPDATA%\Pelloran), with
/// the default size limit unless one is given.
OpenedJournal openJournal(const std::filesystem::path& folder,
                          std::optional<std::uint64_t> sizeLimit = std::nullopt);

/// A GBK text in UTF-8; its bytes as they are when they are not GBK.
std::string shownUtf8(const Text& gbk);

}  // namespace pelloran
