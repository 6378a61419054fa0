// The real window on an X server with a window manager, at the display scale the X resources
// give (Xft.dpi): started by window_wm_test.sh, once per scale.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "charsets/encoding.h"
#include "main_window.h"
#include "qt_dialogs.h"

using pelloran::MainWindow;

namespace {

// How long, in milliseconds, anything the X server or the window manager does may take: long
// enough for a machine busy with other work. A wait ends as soon as its event comes.
constexpr int kPatience = 60000;

// The resolution the test was started for; 96 is 100 %.
double dotsPerInch() {
    bool ok = false;
    const double dpi = qEnvironmentVariable("PELLORAN_TEST_DPI").toDouble(&ok);
    return ok && dpi > 0 ? dpi : 96.0;
}

QString scaleName() { return QString::number(std::lround(dotsPerInch() / 96.0 * 100)) + "%"; }

// Where a rectangle of the window, in its logical pixels, lies on the screen in device pixels.
QRect onScreen(const QWidget& widget, QRect local) {
    const qreal ratio = widget.devicePixelRatioF();
    const QPoint topLeft = widget.mapToGlobal(local.topLeft());
    return QRect(std::lround(topLeft.x() * ratio), std::lround(topLeft.y() * ratio),
                 std::lround(local.width() * ratio), std::lround(local.height() * ratio));
}

QImage screenImage() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Keeps a picture for a person to look at, when the test is asked to.
void keep(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("PELLORAN_SCREENSHOTS");
    if (!folder.isEmpty()) image.save(QDir(folder).filePath(name + "-" + scaleName() + ".png"));
}

enum class Side { left, top, right, bottom };

// Whether `side` of `rect` is drawn as a line darker than the background within its outermost
// `depth` device pixels: a frame that shows.
bool sideDrawn(const QImage& image, QRect rect, Side side, int background, int depth) {
    const bool vertical = side == Side::left || side == Side::right;
    const int length = vertical ? rect.height() : rect.width();
    const int from = length / 10;
    const int to = length - length / 10;
    for (int inset = 0; inset < depth; ++inset) {
        int dark = 0;
        for (int along = from; along < to; ++along) {
            QPoint at;
            switch (side) {
                case Side::left:
                    at = {rect.left() + inset, rect.top() + along};
                    break;
                case Side::right:
                    at = {rect.right() - inset, rect.top() + along};
                    break;
                case Side::top:
                    at = {rect.left() + along, rect.top() + inset};
                    break;
                case Side::bottom:
                    at = {rect.left() + along, rect.bottom() - inset};
                    break;
            }
            if (image.rect().contains(at) && qGray(image.pixel(at)) < background - 24) ++dark;
        }
        if (dark >= (to - from) * 9 / 10) return true;
    }
    return false;
}

// Runs `action` on the modal dialog once it is up; the dialog is closed afterwards whatever the
// action found.
void onModalDialog(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        action(dialog);
        if (dialog->isVisible()) dialog->close();
    });
}

// A property of the window on the X server, as xprop prints it.
QString xProperty(const QWidget& window, const char* name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QString::fromLatin1(name)});
    xprop.waitForFinished(kPatience);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// The functions and decorations the window asks the window manager for (Motif hints).
struct MotifHints {
    unsigned flags = 0;
    unsigned functions = 0;
    unsigned decorations = 0;
};

MotifHints motifHints(const QWidget& window) {
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x26, 0x1e, 0x0, 0x0"
    const QString text = xProperty(window, "_MOTIF_WM_HINTS");
    const QStringList fields = text.mid(text.indexOf('=') + 1).split(',');
    if (fields.size() < 3) return {};
    return {fields[0].trimmed().toUInt(nullptr, 0), fields[1].trimmed().toUInt(nullptr, 0),
            fields[2].trimmed().toUInt(nullptr, 0)};
}

// The frame the window manager drew around `window`, as it tells other programs: left, right,
// top and bottom, in device pixels; none before the window is framed.
std::optional<QMargins> frameExtents(const QWidget& window) {
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1"
    const QString text = xProperty(window, "_NET_FRAME_EXTENTS");
    const QStringList fields = text.mid(text.indexOf('=') + 1).split(',');
    if (!text.contains('=') || fields.size() != 4) return std::nullopt;
    return QMargins(fields[0].trimmed().toInt(), fields[2].trimmed().toInt(),
                    fields[1].trimmed().toInt(), fields[3].trimmed().toInt());
}

// Waits until the window manager has framed `window`.
bool framed(const QWidget& window) {
    return QTest::qWaitFor([&] { return frameExtents(window).has_value(); }, kPatience);
}

// The window with its frame, on the screen in device pixels.
QRect frameOnScreen(const QWidget& window) {
    return onScreen(window, window.rect()) + frameExtents(window).value_or(QMargins());
}

struct Place {
    const char* name;
    QRect rect;
};

constexpr Place kPlaces[] = {
    {"编辑框3", {24, 16, 328, 40}},   {"按钮1", {376, 16, 96, 40}},
    {"标签1", {24, 64, 144, 32}},     {"标签2", {432, 80, 72, 24}},
    {"列表框1", {24, 104, 328, 344}}, {"编辑框1", {376, 120, 200, 32}},
    {"标签3", {432, 176, 80, 32}},    {"编辑框2", {376, 232, 200, 32}},
    {"按钮2", {424, 304, 88, 40}},
};

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void scaledLayout();
    void messageBoxCaption();
    void chooserFits();
};

// Every control shows whole, with its frame, where the table puts it at this scale.
void WindowManagerTest::scaledLayout() {
    const double scale = dotsPerInch() / 96.0;
    MainWindow window;
    window.addItem(pelloran::gbkLiteral("中文.txt"));
    window.addItem(pelloran::Text("a.txt"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kPatience));
    QVERIFY(framed(window));
    // The outer size, frame included, is the table's, scaled; and the window stands centred.
    const QSize outer(std::lround(595 * scale), std::lround(507 * scale));
    const auto outerSize = [&] {
        return QStringLiteral("outer %1x%2 (Qt: %3x%4), expected %5x%6")
            .arg(frameOnScreen(window).width())
            .arg(frameOnScreen(window).height())
            .arg(window.frameGeometry().width())
            .arg(window.frameGeometry().height())
            .arg(outer.width())
            .arg(outer.height());
    };
    // Within a logical pixel: a frame of an odd number of device pixels cannot be matched
    // exactly at 200 %.
    const qreal ratio = window.devicePixelRatioF();
    const int slack = std::max(1, int(std::lround(ratio)));
    QTRY_VERIFY2_WITH_TIMEOUT(
        std::abs(frameOnScreen(window).width() - outer.width()) <= slack &&
            std::abs(frameOnScreen(window).height() - outer.height()) <= slack,
        qPrintable(outerSize()), kPatience);
    // The window manager may place the window a while after framing it.
    const QRect screen(QPoint(0, 0), window.screen()->geometry().size() * ratio);
    QPoint offCentre;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (offCentre = frameOnScreen(window).center() - screen.center()).manhattanLength() <=
            2 * slack,
        qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())), kPatience);

    const QRect client = onScreen(window, window.rect());
    const int background = qGray(window.palette().color(QPalette::Window).rgb());
    const int lineWidth = slack;
    std::vector<std::pair<const char*, QRect>> framedControls;
    for (const Place& place : kPlaces) {
        const auto* control = window.findChild<const QWidget*>(QString::fromUtf8(place.name));
        QVERIFY(control);
        const QRect at = onScreen(*control, control->rect());
        const QRect expected(client.x() + std::lround(place.rect.x() * scale),
                             client.y() + std::lround(place.rect.y() * scale),
                             std::lround(place.rect.width() * scale),
                             std::lround(place.rect.height() * scale));
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5, expected %6,%7 %8x%9")
                                  .arg(QString::fromUtf8(place.name))
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(at.width())
                                  .arg(at.height())
                                  .arg(expected.x())
                                  .arg(expected.y())
                                  .arg(expected.width())
                                  .arg(expected.height());
        QVERIFY2(std::abs(at.left() - expected.left()) <= 1 &&
                     std::abs(at.top() - expected.top()) <= 1 &&
                     std::abs(at.right() - expected.right()) <= 1 &&
                     std::abs(at.bottom() - expected.bottom()) <= 1,
                 qPrintable(where));
        QVERIFY2(client.contains(at), qPrintable(where));

        const QFontMetrics metrics = control->fontMetrics();
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), qPrintable(where));
            continue;  // a label has no frame
        }
        if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin);
            QVERIFY2(metrics.horizontalAdvance(button->text()) + 2 * margin <= button->width(),
                     qPrintable(where));
        }
        framedControls.push_back({place.name, at});
    }

    // Every frame shows once the window has been painted, which on a busy machine may come
    // well after the window was placed.
    QImage image;
    const auto firstUndrawn = [&]() -> QString {
        image = screenImage();
        for (const auto& [name, at] : framedControls)
            for (Side side : {Side::left, Side::top, Side::right, Side::bottom})
                if (!sideDrawn(image, at, side, background, 2 * lineWidth))
                    return QStringLiteral("%1: side %2 not drawn")
                        .arg(QString::fromUtf8(name))
                        .arg(int(side));
        return {};
    };
    QString undrawn;
    QTRY_VERIFY2_WITH_TIMEOUT((undrawn = firstUndrawn()).isEmpty(), qPrintable(undrawn), kPatience);
    keep(image.copy(frameOnScreen(window)), QStringLiteral("window"));
}

// Under a window manager the message box shows its caption, offers closing only, and stands
// centred over the window.
void WindowManagerTest::messageBoxCaption() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kPatience));
    QVERIFY(framed(window));
    pelloran::QtDialogs dialogs(window);
    bool seen = false;
    onModalDialog([&](QWidget* box) {
        QVERIFY(QTest::qWaitForWindowExposed(box, kPatience));
        QVERIFY(framed(*box));
        // The box asks for closing and moving only, and for no minimise or maximise button.
        // Openbox gives every dialog an iconify button whatever it asks (it lets no hint take
        // a button away) but takes maximising away from a box of fixed size.
        const MotifHints hints = motifHints(*box);
        constexpr unsigned kFunctions = 0x1, kDecorations = 0x2, kAll = 0x1;
        constexpr unsigned kMinimiseFunction = 0x8, kMaximiseFunction = 0x10, kClose = 0x20;
        constexpr unsigned kMinimiseButton = 0x20, kMaximiseButton = 0x40;
        QVERIFY((hints.flags & kFunctions) && (hints.flags & kDecorations));
        QVERIFY(hints.functions & kClose);
        QVERIFY(!(hints.functions & (kAll | kMinimiseFunction | kMaximiseFunction)));
        QVERIFY(!(hints.decorations & (kAll | kMinimiseButton | kMaximiseButton)));
        QString actions;
        QVERIFY(QTest::qWaitFor(
            [&] {
                actions = xProperty(*box, "_NET_WM_ALLOWED_ACTIONS");
                return actions.contains("_NET_WM_ACTION_CLOSE");
            },
            kPatience));
        QVERIFY2(!actions.contains("MAXIMIZE"), qPrintable(actions));
        // Placed over the window once the window manager has framed and moved it, which on a
        // busy machine is not at once.
        QPoint offCentre;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (offCentre = frameOnScreen(*box).center() - frameOnScreen(window).center())
                    .manhattanLength() <= 4,
            qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())), kPatience);

        // The title bar changes when the caption goes: the caption was drawn. The caption is
        // there to compare with once the window manager has taken it and the bar holds still.
        QVERIFY(QTest::qWaitFor(
            [&] { return xProperty(*box, "_NET_WM_VISIBLE_NAME").contains('='); }, kPatience));
        const QRect frame = frameOnScreen(*box);
        const QRect titleBar(frame.topLeft(),
                             QPoint(frame.right(), onScreen(*box, box->rect()).top() - 1));
        QImage withCaption = screenImage().copy(titleBar);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage now = screenImage().copy(titleBar);
                return std::exchange(withCaption, now) == now;
            },
            kPatience));
        keep(screenImage().copy(frame), QStringLiteral("message"));
        box->setWindowTitle(QStringLiteral(" "));
        int changed = 0;
        const bool drawn = QTest::qWaitFor(
            [&] {
                const QImage blank = screenImage().copy(titleBar);
                changed = 0;
                for (int y = 0; y < blank.height(); ++y)
                    for (int x = 0; x < blank.width(); ++x)
                        changed += blank.pixel(x, y) != withCaption.pixel(x, y) ? 1 : 0;
                return changed >= 20;
            },
            kPatience);
        QVERIFY2(drawn, qPrintable(QStringLiteral("%1 pixels changed").arg(changed)));
        seen = true;
    });
    dialogs.showMessage(pelloran::gbkLiteral("执行完毕"));
    QVERIFY(seen);
}

// The chooser fits on the screen at this scale; its picture is kept for a person to check.
void WindowManagerTest::chooserFits() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kPatience));
    pelloran::QtDialogs dialogs(window);
    bool seen = false;
    onModalDialog([&](QWidget* chooser) {
        QVERIFY(QTest::qWaitForWindowExposed(chooser, kPatience));
        QVERIFY(framed(*chooser));
        auto* fileDialog = qobject_cast<QFileDialog*>(chooser);
        QVERIFY(fileDialog);
        fileDialog->setViewMode(QFileDialog::Detail);
        // The folder is read in the background; the home holds one folder to show.
        const auto* model = chooser->findChild<const QFileSystemModel*>();
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(
            model->rowCount(model->index(fileDialog->directory().absolutePath())) > 0, kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(chooser->screen()->geometry().contains(chooser->frameGeometry()),
                                 kPatience);
        keep(screenImage().copy(frameOnScreen(*chooser)), QStringLiteral("chooser"));
        seen = true;
    });
    QVERIFY(dialogs.chooseFolder(pelloran::gbkLiteral("选择文件夹")).empty());
    QVERIFY(seen);
}

int main(int argc, char* argv[]) {
    MainWindow::prepareScaling();
    QApplication app(argc, argv);
    pelloran::speakChinese();
    WindowManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_wm_test.moc"
