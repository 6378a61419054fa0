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

/// Makes Qt speak Chinese whatever the desktop's language: its own buttons, dialogs and
/// menus, and its formats of dates and numbers. Call once the application object is made.
void speakChinese();

/// The fatal error box: shows `text` with an error icon and returns when dismissed.
void showFatalError(const char* utf8Text);

/// Stands between Qt and standard error while the application object is made. Where Qt can
/// open no display (none set, one that cannot be reached, no usable platform), it would print
/// several lines of English and abort; instead the process ends at once with the fatal exit
/// code −1 and one line in Chinese on standard error, since no box can be shown. Qt's other
/// messages of a start that succeeds are passed on, in order, by `end`.
class DisplayFailureReport {
public:
    DisplayFailureReport();
    ~DisplayFailureReport() { end(); }
    DisplayFailureReport(const DisplayFailureReport&) = delete;
    DisplayFailureReport& operator=(const DisplayFailureReport&) = delete;

    void end();

private:
    bool active_ = true;
};

}  // namespace pelloran
