#pragma once

#include <functional>
#include <string_view>

#include "files/file_access.h"
#include "run/folder_listing.h"
#include "run/replacement_run.h"
#include "run/window.h"
#include "values/text.h"

namespace pelloran {

/// The two procedures a window's buttons start, with the state they share: the program-wide
/// currentFilePath and the folder the list came from. Every platform's window forwards its
/// clicks here, so the wiring is written once.
class Procedures {
public:
    /// `keepResponsive` is called now and then during a long run so the window can repaint.
    Procedures(WindowOperations& window, Dialogs& dialogs,
               std::function<void()> keepResponsive = {}, FileAccess files = FileAccess());
    Procedures(const Procedures&) = delete;
    Procedures& operator=(const Procedures&) = delete;

    /// What 选择文件夹 does.
    void listFolder() { listing_.run(); }
    /// What 选择文件夹 does when the folder is given at start instead of chosen (an absolute
    /// path in UTF-8); a path that names no folder leaves the window as it is and says so.
    void listFolderAt(std::string_view folderUtf8);
    /// What 开始替换 does.
    void runReplacement() { replacement_.run(); }
    /// Keeps each run's old bytes in `journal` from now on, so that the run can be undone.
    void journalRunsIn(WindowJournal& journal) noexcept { replacement_.journalIn(journal); }

    /// The path of the file the last run processed last.
    const Text& currentFilePath() const noexcept { return currentFilePath_; }

private:
    Dialogs& dialogs_;
    Text currentFilePath_;
    ListedFolder listed_;
    FileAccess files_;
    FolderListing listing_;
    ReplacementRun replacement_;
};

}  // namespace pelloran
