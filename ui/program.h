#pragma once

#include <functional>
#include <memory>

#include "files.h"
#include "folder_listing.h"
#include "main_window.h"
#include "qt_dialogs.h"
#include "run.h"
#include "text.h"
#include "window.h"

namespace pelloran {

/// The running program: the window, the dialogs, and the two procedures wired to the buttons.
class Program {
public:
    /// With Qt's dialogs.
    Program();
    /// With the given dialogs instead (tests steer them).
    explicit Program(Dialogs& dialogs);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    MainWindow& window() noexcept { return window_; }
    const Text& currentFilePath() const noexcept { return currentFilePath_; }

private:
    Program(Dialogs* dialogs);
    void runReplacement();

    Text currentFilePath_;  // the program's one program-wide value, written by the run
    ListedFolder listed_;
    MainWindow window_;
    std::unique_ptr<QtDialogs> qtDialogs_;
    Dialogs& dialogs_;
    FileAccess files_;
    FolderListing listing_;
    ReplacementRun replacement_;
};

}  // namespace pelloran
