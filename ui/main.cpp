#include <QApplication>
#include <QDir>
#include <QWindow>
#include <cstddef>

#include "app_icon.h"
#include "main_window.h"
#include "program.h"
#include "qt_dialogs.h"
#include "values/allocation_failure.h"

namespace {

void reportAllocationFailure(std::size_t bytes) {
    // Showing the box may itself need memory; a second failure just ends the process.
    static bool reporting = false;
    if (reporting) return;
    reporting = true;
    pelloran::showFatalError(pelloran::allocationFailureMessage(bytes).data());
}

}  // namespace

int main(int argc, char* argv[]) {
    // A Wayland client cannot place its own window; through XWayland it stands centred.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    pelloran::installAllocationFailureHandler();
    pelloran::MainWindow::prepareScaling();
    pelloran::DisplayFailureReport noDisplay;
    QApplication app(argc, argv);
    noDisplay.end();
    pelloran::setAllocationReporter(reportAllocationFailure);

    pelloran::speakChinese();

    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QApplication::setWindowIcon(pelloran::appIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.Pelloran"));

    pelloran::Program program;
    program.window().show();
    // Without a window manager nothing else gives the window the keyboard.
    program.window().activateWindow();
    const QWindow* window = program.window().windowHandle();
    if (!window || !window->handle()) {
        pelloran::showFatalError("启动窗口加载失败。");
        return -1;
    }
    return QApplication::exec();
}
