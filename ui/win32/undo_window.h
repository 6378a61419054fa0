#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace pelloran {

/// "pelloran.exe --undo [FOLDER]": the undo window over the journal of write runs, the newest
/// run that touched FOLDER (absolute, UTF-8) chosen when one did; runs until it is closed.
/// The exit code: 0, or -1 when the window cannot be made.
int runUndoWindow(HINSTANCE instance, const std::optional<std::string>& folderUtf8);

}  // namespace pelloran
