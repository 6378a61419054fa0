#include "qt_dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "main_window.h"

namespace pelloran {
namespace {

// While a run shows the busy cursor, a dialog it opens still needs the ordinary one.
class ArrowCursor {
public:
    ArrowCursor() : active_(QApplication::overrideCursor() != nullptr) {
        if (active_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowCursor() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;

private:
    bool active_;
};

// Both dialogs are application-modal, so the window takes no input while one is up; afterwards
// it is the active window again, whatever the user chose.
class ActiveAfterwards {
public:
    explicit ActiveAfterwards(QWidget& window) : window_(window) {}
    ~ActiveAfterwards() { window_.activateWindow(); }
    ActiveAfterwards(const ActiveAfterwards&) = delete;
    ActiveAfterwards& operator=(const ActiveAfterwards&) = delete;

private:
    QWidget& window_;
};

}  // namespace

void QtDialogs::showMessage(const Text& message) {
    ArrowCursor arrow;
    ActiveAfterwards active(window_);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："), displayString(message),
                    QMessageBox::Ok, &window_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);  // a file name is never markup
    box.exec();
}

std::string QtDialogs::chooseFolder(const Text& title) {
    ArrowCursor arrow;
    ActiveAfterwards active(window_);
    // Qt's own dialog, not the desktop's: it has the line where a path can be typed, reads
    // Chinese with Qt's translations, and works without a desktop environment.
    const QString folder = QFileDialog::getExistingDirectory(
        &window_, displayString(title), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    return folder.toStdString();
}

void showFatalError(const char* utf8Text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QString::fromUtf8(utf8Text),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace pelloran
