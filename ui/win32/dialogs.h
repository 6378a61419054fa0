#pragma once

#include "run/window.h"

namespace pelloran {

/// The task-modal message box and the shell's folder chooser.
class Win32Dialogs : public Dialogs {
public:
    void showMessage(const Text& message) override;
    std::string chooseFolder(const Text& title) override;
};

/// The box shown when the program cannot go on; UTF-8 text.
void showFatalError(const char* utf8Text);

}  // namespace pelloran
