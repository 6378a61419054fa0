#pragma once

#include <functional>

#include "files/file_access.h"
#include "run/window.h"
#include "run/window_journal.h"
#include "values/text.h"

namespace pelloran {

/// What 开始替换 does: every listed file is read once, its one reading picked, the
/// replacement applied and the result written back in GBK.
class ReplacementRun {
public:
    /// `keepResponsive` is called now and then during a long run so the window can repaint.
    ReplacementRun(WindowOperations& window, Dialogs& dialogs, const ListedFolder& listed,
                   Text& currentFilePath, FileAccess& files,
                   std::function<void()> keepResponsive = {});

    /// Keeps each run's old bytes in `journal` from now on; the window shows nothing of it.
    void journalIn(WindowJournal& journal) noexcept { journal_ = &journal; }

    /// Checks the window's texts, processes every listed file in order, then says it is done.
    void run();

private:
    WindowOperations& window_;
    Dialogs& dialogs_;
    const ListedFolder& listed_;
    Text& currentFilePath_;
    FileAccess& files_;
    std::function<void()> keepResponsive_;
    WindowJournal* journal_ = nullptr;
};

}  // namespace pelloran
