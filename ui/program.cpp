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

}  // namespace

Program::Program() : Program(nullptr) {}

Program::Program(Dialogs& dialogs) : Program(&dialogs) {}

Program::Program(Dialogs* dialogs)
    : qtDialogs_(dialogs ? nullptr : std::make_unique<QtDialogs>(window_)),
      dialogs_(dialogs ? *dialogs : *qtDialogs_),
      listing_(window_, dialogs_, listed_, files_),
      replacement_(window_, dialogs_, listed_, currentFilePath_, files_, [] {
          // The window repaints during a long run but takes no input, so the run cannot be
          // started twice; the run calls this only every few dozen milliseconds.
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      }) {
    QObject::connect(&window_, &MainWindow::folderListingRequested, &window_,
                     [this] { listing_.run(); });
    QObject::connect(&window_, &MainWindow::replacementRequested, &window_,
                     [this] { runReplacement(); });
}

void Program::runReplacement() {
    BusyCursor busy;
    replacement_.run();
}

}  // namespace pelloran
