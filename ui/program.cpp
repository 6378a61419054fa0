#include "program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace pelloran {
namespace {

// Lets the window repaint during a long run without taking the user's input, so the run
// still cannot be started twice. Painting every call would slow a run of many small files.
class KeepPainting {
public:
    void operator()() {
        if (timer_.isValid() && timer_.elapsed() < kIntervalMs) return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        timer_.start();
    }

private:
    static constexpr qint64 kIntervalMs = 50;
    QElapsedTimer timer_;
};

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
      replacement_(window_, dialogs_, listed_, currentFilePath_, files_, KeepPainting()) {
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
