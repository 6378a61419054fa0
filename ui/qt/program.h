#pragma once

#include <memory>
#include <string_view>

#include "main_window.h"
#include "qt_dialogs.h"
#include "run/procedures.h"
#include "run/window.h"
#include "run/window_journal.h"
#include "values/text.h"

namespace pelloran {

/// The running program: the Qt window and dialogs, with the procedures wired to the buttons.
class Program {
public:
    /// With Qt's dialogs.
    Program();
    /// With the given dialogs instead (tests steer them).
    explicit Program(Dialogs& dialogs);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    MainWindow& window() noexcept { return window_; }
    /// Lists a folder given at start (absolute, UTF-8) as 选择文件夹 lists a chosen one.
    void listFolderAt(std::string_view folderUtf8) { procedures_.listFolderAt(folderUtf8); }
    const Text& currentFilePath() const noexcept { return procedures_.currentFilePath(); }

private:
    explicit Program(Dialogs* dialogs);

    MainWindow window_;
    std::unique_ptr<QtDialogs> qtDialogs_;
    UserJournal journal_;
    Procedures procedures_;
};

}  // namespace pelloran
