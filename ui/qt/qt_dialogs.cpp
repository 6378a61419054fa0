#include "qt_dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMutex>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "main_window.h"
#include "run/message_lines.h"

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

// Readies a box to be shown: application-modal, so the window takes no input while it is up,
// with a caption and a close button and nothing else a window manager would add by default (a
// minimise button would take the main window down with it, a maximise button would do nothing),
// and wide enough for its caption. Qt makes a box only as wide as its text and caption, which
// leaves a window manager room for its icon and buttons but not for the caption of a short
// message; room is reserved for the caption twice over (title fonts are bolder and often
// larger) and for six lines' height beside it: the window menu's icon and the close button,
// with their padding.
void prepareBox(QMessageBox& box) {
    box.setWindowModality(Qt::ApplicationModal);  // drops a customised set of buttons: first
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                       Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QFontMetrics metrics(box.font());
        const int room = 2 * metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

// A message box that stands centred over the main window, frames included: Qt's own placing
// leaves it a title bar's height too high under a window manager.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // gives the box its size
        if (const QWidget* owner = parentWidget()) {
            // Not yet framed, the box will get the frame its owner has.
            const QRect ownerFrame = owner->frameGeometry();
            const QPoint inset = owner->geometry().topLeft() - ownerFrame.topLeft();
            const QSize outer = size() + (ownerFrame.size() - owner->size());
            const QPoint frameAt =
                ownerFrame.center() - QPoint((outer.width() - 1) / 2, (outer.height() - 1) / 2);
            setGeometry(QRect(frameAt + inset, size()));
        }
    }
};

// The message with line breaks wherever a line would be wider than three quarters of the
// screen's work area, which leaves the box's margins and frame room. Qt breaks a label's lines
// at spaces only, and a path has none: a long one made the box wider than the screen.
QString shownCopy(const QString& message, const QWidget& box) {
    const QScreen* screen = box.screen();
    if (!screen) return message;
    const QFontMetrics metrics(box.font());
    const std::u16string shown =
        withLineBreaks(std::u16string_view(reinterpret_cast<const char16_t*>(message.utf16()),
                                           static_cast<std::size_t>(message.size())),
                       screen->availableGeometry().width() * 3 / 4, [&](std::u16string_view piece) {
                           return metrics.horizontalAdvance(QString::fromUtf16(
                               piece.data(), static_cast<qsizetype>(piece.size())));
                       });
    return QString::fromStdU16String(shown);
}

// Qt 6.4's Chinese translations still file the chooser's type names under the context they had
// in Qt 5, so the type column read "Folder" and "Drive". These are the ones it can show.
class ChooserTypeNames : public QTranslator {
public:
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (!context || !source || std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static constexpr struct {
            const char* source;
            const char16_t* chinese;
        } kNames[] = {
            {"Drive", u"驱动器"},      {"Folder", u"文件夹"}, {"File Folder", u"文件夹"},
            {"Shortcut", u"快捷方式"}, {"Unknown", u"未知"},
        };
        for (const auto& name : kNames)
            if (std::strcmp(source, name.source) == 0) return QString::fromUtf16(name.chinese);
        return {};
    }
};

// The chooser writes its date column in the system's locale, not the application's: under an
// English or C locale the dates came out in that locale's format.
class ChineseDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int kDateColumn = 3;
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return QLocale(QLocale::Chinese, QLocale::China)
                    .toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt's first widths cut the dates short and the side bar's folder names. The parts are found
// by the names Qt gives them; a Qt that names them otherwise keeps its own widths.
void widenChooser(QFileDialog& dialog) {
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 480)));
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        constexpr int kDateColumn = 3;
        const QString longest =
            QLocale(QLocale::Chinese, QLocale::China)
                .toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
        view->header()->resizeSection(
            kDateColumn, view->fontMetrics().horizontalAdvance(longest + QStringLiteral("MM")));
    }
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({160, dialog.width() - 160});
}

}  // namespace

void QtDialogs::showMessage(const Text& message) {
    ArrowCursor arrow;
    ActiveAfterwards active(window_);
    CentredBox box(QMessageBox::NoIcon, QStringLiteral("信息："), QString(), QMessageBox::Ok,
                   &window_);
    box.setTextFormat(Qt::PlainText);  // a file name is never markup
    box.setText(shownCopy(displayString(message), box));
    prepareBox(box);
    box.exec();
}

std::string QtDialogs::chooseFolder(const Text& title) {
    ArrowCursor arrow;
    ActiveAfterwards active(window_);
    // Qt's dialog keeps its history, last folder and view in the user's settings, read at
    // start and written on close. This tool keeps nothing: under a path that can never be a
    // folder there is nothing to read and nowhere to write.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    // Qt's own dialog, not the desktop's: it has the line where a path can be typed, reads
    // Chinese with Qt's translations, and works without a desktop environment.
    QFileDialog dialog(&window_, displayString(title), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseDates(&dialog));
    widenChooser(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0).toStdString();
}

void speakChinese() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    static QTranslator qtTranslations;
    if (qtTranslations.load(QStringLiteral("qt_zh_CN"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslations);
    static ChooserTypeNames typeNames;
    QCoreApplication::installTranslator(&typeNames);
}

void showFatalError(const char* utf8Text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QString::fromUtf8(utf8Text),
                    QMessageBox::Ok);
    prepareBox(box);
    box.exec();
}

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

struct StartupMessages {
    QMutex mutex;  // Qt may report from a thread of its own while it starts
    std::vector<HeldMessage> held;
    QtMessageHandler passOn = nullptr;
};

StartupMessages& startupMessages() {
    static StartupMessages messages;
    return messages;
}

std::string noDisplayLine() {
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x11.isEmpty() && wayland.isEmpty())
        return "没有可用的图形显示（DISPLAY 未设置），无法打开窗口。";
    return "无法连接到图形显示 " + (x11.isEmpty() ? wayland : x11).toStdString() +
           "，无法打开窗口。";
}

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Whatever Qt found wrong, the window cannot be opened. Nothing of the program exists
        // yet that an exit routine would release, and Qt is half made: leave at once.
        const std::string line = noDisplayLine() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        std::_Exit(-1);
    }
    StartupMessages& messages = startupMessages();
    const QMutexLocker lock(&messages.mutex);
    messages.held.push_back({type, QByteArray(context.category), text});
}

}  // namespace

DisplayFailureReport::DisplayFailureReport() {
    startupMessages().passOn = qInstallMessageHandler(holdStartupMessage);
}

void DisplayFailureReport::end() {
    if (!active_) return;
    active_ = false;
    StartupMessages& messages = startupMessages();
    qInstallMessageHandler(messages.passOn);
    std::vector<HeldMessage> held;
    {
        const QMutexLocker lock(&messages.mutex);
        held.swap(messages.held);
    }
    for (const HeldMessage& message : held) {
        const char* category = message.category.isNull() ? nullptr : message.category.constData();
        const QMessageLogContext context(nullptr, 0, nullptr, category);
        messages.passOn(message.type, context, message.text);
    }
}

}  // namespace pelloran
