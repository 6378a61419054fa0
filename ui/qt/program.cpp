#include "program.h"

#include <QApplication>
#include <QEventLoop>

namespace pelloran {
namespace {

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The window repaints during a long run but takes no input, so the run cannot be started
// twice; the run calls this only every few dozen milliseconds.
void repaintDuringRun() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

Program::Program() : Program(nullptr) {}

Program::Program(Dialogs& dialogs) : Program(&dialogs) {}

Program::Program(Dialogs* dialogs)
    : qtDialogs_(dialogs ? nullptr : std::make_unique<QtDialogs>(window_)),
      procedures_(window_, dialogs ? *dialogs : *qtDialogs_, repaintDuringRun) {
    procedures_.journalRunsIn(journal_);
    QObject::connect(&window_, &MainWindow::folderListingRequested, &window_,
                     [this] { procedures_.listFolder(); });
    QObject::connect(&window_, &MainWindow::replacementRequested, &window_, [this] {
        BusyCursor busy;
        procedures_.runReplacement();
    });
}

}  // namespace pelloran
