#pragma once

#include <windows.h>

#include <string_view>

#include "run/procedures.h"
#include "run/window_journal.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/main_window.h"

namespace pelloran {

/// The running program: the Win32 window and dialogs, with the procedures wired to the buttons.
class Program {
public:
    explicit Program(HINSTANCE instance);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    MainWindow& window() noexcept { return window_; }
    /// Lists a folder given at start (absolute, UTF-8) as 选择文件夹 lists a chosen one.
    void listFolderAt(std::string_view folderUtf8);

private:
    Win32Dialogs dialogs_;
    MainWindow window_;
    UserJournal journal_;  // where 开始替换 keeps the old bytes, for the undo window
    Procedures procedures_;
};

}  // namespace pelloran
