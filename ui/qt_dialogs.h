#pragma once

#include <string>

#include "run/window.h"
#include "values/text.h"

class QWidget;

namespace pelloran {

/// The message box and the folder chooser, as Qt dialogs over the main window.
class QtDialogs : public Dialogs {
public:
    /// `window` is the main window, kept disabled while a dialog is up.
    explicit QtDialogs(QWidget& window) : window_(window) {}

    void showMessage(const Text& message) override;
    std::string chooseFolder(const Text& title) override;

private:
    QWidget& window_;
};

/// The fatal error box: shows `text` with an error icon and returns when dismissed.
void showFatalError(const char* utf8Text);

}  // namespace pelloran
