#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>
#include <optional>
#include <string>

#include "app_icon.h"
#include "main_window.h"
#include "program.h"
#include "qt_dialogs.h"
#include "ui/window/allocation_report.h"
#include "ui/window/undo_layout.h"
#include "undo_window.h"
#include "values/allocation_failure.h"

namespace {

// Without a session bus, Qt's first use of D-Bus would start one through dbus-launch, which
// leaves a daemon running and its address under ~/.dbus: state the tool must not leave. A
// desktop session always has a bus, so this changes nothing there.
void startWithoutSpawningASessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// "pelloran --undo [FOLDER]" starts the undo window instead, on the newest run that touched
// FOLDER when one is given (made absolute, as a folder to start on is).
std::optional<std::string> undoFolder() {
    const QStringList arguments = QCoreApplication::arguments();
    const auto undo = pelloran::undo_window::kUndoArgument;
    if (arguments.size() < 2 ||
        arguments[1] != QString::fromUtf8(undo.data(), static_cast<qsizetype>(undo.size()))) {
        return std::nullopt;
    }
    if (arguments.size() < 3 || arguments[2].isEmpty()) return std::string();
    return QDir::cleanPath(QFileInfo(arguments[2]).absoluteFilePath()).toStdString();
}

// "pelloran FOLDER" starts on that folder: made absolute while the current directory is still
// the caller's. Nothing when none is given.
std::optional<std::string> givenFolder() {
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) return std::nullopt;
    if (arguments[1].isEmpty()) return std::string();
    return QDir::cleanPath(QFileInfo(arguments[1]).absoluteFilePath()).toStdString();
}

}  // namespace

int main(int argc, char* argv[]) {
    // A Wayland client cannot place its own window; through XWayland it stands centred.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    startWithoutSpawningASessionBus();
    pelloran::installAllocationFailureHandler();
    pelloran::MainWindow::prepareScaling();
    pelloran::DisplayFailureReport noDisplay;
    QApplication app(argc, argv);
    noDisplay.end();
    pelloran::window::reportAllocationFailuresIn(pelloran::showFatalError);

    pelloran::speakChinese();
    QApplication::setWindowIcon(pelloran::appIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.Pelloran"));
    if (const std::optional<std::string> undo = undoFolder()) return pelloran::runUndoWindow(*undo);

    const std::optional<std::string> folder = givenFolder();
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    pelloran::Program program;
    program.window().show();
    // Without a window manager nothing else gives the window the keyboard.
    program.window().activateWindow();
    const QWindow* window = program.window().windowHandle();
    if (!window || !window->handle()) {
        pelloran::showFatalError("启动窗口加载失败。");
        return -1;
    }
    // Listed once the loop runs, so that a message about the folder stands over a shown window.
    if (folder) QTimer::singleShot(0, &program.window(), [&] { program.listFolderAt(*folder); });
    return QApplication::exec();
}
