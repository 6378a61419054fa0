// The real window, driven as a user drives it, on the offscreen platform.

#include <fcntl.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <optional>
#include <string>

#include "app_icon.h"
#include "charsets/encoding.h"
#include "fake_window.h"
#include "main_window.h"
#include "program.h"
#include "qt_dialogs.h"

using pelloran::EditBox;
using pelloran::MainWindow;
using pelloran::Text;

namespace {

// Finds a child control by its object name, or null when there is none.
template <typename T = QWidget>
T* control(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromUtf8(name));
}

// Object name of the focused widget, or an empty name when nothing has focus.
QString focusedName() {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QString();
}

// Turns a UTF-8 literal into the window's GBK Text.
Text gbk(const char* utf8) { return pelloran::gbkLiteral(utf8); }

// Runs `action` on the modal dialog once it is up, then lets the caller's call return.
void onModalDialog(std::function<void(QWidget*)> action) {
    // The zero-delay timer fires only once the caller has entered the dialog's own event loop, so
    // the action finds the modal widget. The action must close the dialog, or the caller's call
    // never returns.
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        action(dialog);
    });
}

// Counts the pixels of `image` that have exactly `colour`.
int pixelsOf(const QImage& image, QColor colour) {
    // Converting first makes every pixel comparable by its RGB value, whatever format the grab
    // came in.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            count += pixels.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return count;
}

// A text of the chooser with its mnemonic marks, such as "(&C)", taken out: the letter after
// "&" is a key, as on Chinese Windows.
QString withoutMnemonic(QString text) {
    // Takes out a parenthesised mark such as "(&O)" whole, and otherwise a bare "&". "打开(&O)"
    // becomes "打开" and "&Open" becomes "Open".
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
    return text.remove(mnemonic);
}

// Mnemonic marks are removed first, so "打开(&O)" counts as having no Latin letters while "&Open"
// does.
bool hasLatinLetters(const QString& text) {
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return withoutMnemonic(text).contains(latin);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only when the file opened and the whole buffer was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Each private slot is one test case; a slot ending in _data supplies the rows for the slot of the
// same name.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { pelloran::speakChinese(); }
    void layout_data();
    void layout();
    void windowFrameAndPlace();
    void iconSizes();
    void chineseFontAvailable();
    void firstFocus();
    void tabOrderWraps_data();
    void tabOrderWraps();
    void escCloses_data();
    void escCloses();
    void escEndsTheProgramWithExitCodeZero();
    void enterAndF1StartNothing_data();
    void enterAndF1StartNothing();
    void spaceClicksFocusedButton_data();
    void spaceClicksFocusedButton();
    void editTextToGbk_data();
    void editTextToGbk();
    void setTextShowsAndReadsBack();
    void itemsKeepTheirBytesAndOrder();
    void rowsKeepOneHeight_data();
    void rowsKeepOneHeight();
    void selectionHiddenWhileInactive();
    void messageBox();
    void messageBoxFitsTheScreen();
    void messageBoxRoomForCaption_data();
    void messageBoxRoomForCaption();
    void chooserTakesATypedFolder();
    void chooserCancelled();
    void chooserReadsChinese();
    void listingFillsTheWindow();
    void startButtonReachesTheRun();
};

// One row per control: object name, caption, exact rectangle and whether it can take focus. The
// name is also the row's name.
void WindowTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("focusable");
    QTest::newRow("编辑框3") << "编辑框3"
                             << "" << QRect(24, 16, 328, 40) << true;
    QTest::newRow("按钮1") << "按钮1"
                           << "选择文件夹" << QRect(376, 16, 96, 40) << true;
    QTest::newRow("标签1") << "标签1"
                           << "文件名" << QRect(24, 64, 144, 32) << false;
    QTest::newRow("标签2") << "标签2"
                           << "被替换文字" << QRect(432, 80, 72, 24) << false;
    QTest::newRow("列表框1") << "列表框1"
                             << "" << QRect(24, 104, 328, 344) << true;
    QTest::newRow("编辑框1") << "编辑框1"
                             << "" << QRect(376, 120, 200, 32) << true;
    QTest::newRow("标签3") << "标签3"
                           << "替换文字" << QRect(432, 176, 80, 32) << false;
    QTest::newRow("编辑框2") << "编辑框2"
                             << "" << QRect(376, 232, 200, 32) << true;
    QTest::newRow("按钮2") << "按钮2"
                           << "开始替换" << QRect(424, 304, 88, 40) << true;
}

void WindowTest::layout() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(bool, focusable);
    // A fresh window for every row.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget* widget = window.findChild<QWidget*>(name);
    QVERIFY(widget);
    // The rectangle must match to the pixel.
    QCOMPARE(widget->geometry(), place);
    QVERIFY(widget->isVisible());
    QVERIFY(widget->isEnabled());
    QCOMPARE(widget->focusPolicy() != Qt::NoFocus, focusable);
    // Every control uses the application font.
    QCOMPARE(widget->font(), QApplication::font());

    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
        // No button is default or auto-default, so Enter presses none of them;
        // enterAndF1StartNothing depends on this.
        QVERIFY(!button->isDefault() && !button->autoDefault());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
        // Labels are left-aligned, vertically centred and never wrap, so a caption must fit on one
        // line.
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QVERIFY(!label->wordWrap());
        // The text must fit: a label shows no more than its own rectangle.
        QVERIFY(label->fontMetrics().horizontalAdvance(text) <= place.width());
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QVERIFY(edit->text().isEmpty());
        // Edit boxes draw black text on white.
        QCOMPARE(edit->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::black));
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        QCOMPARE(list->count(), 0);
        // Sorting stays off so items keep the order they were added in.
        QVERIFY(!list->isSortingEnabled());
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));
    } else {
        // Any other kind of widget fails the row.
        QFAIL("unexpected kind of control");
    }

    // A screen reader reads each control by what the user sees next to it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    // Every control has an accessible interface and a non-empty name.
    QVERIFY(accessible);
    QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
    // Controls with a caption use the caption as their accessible name; the uncaptioned edits and
    // list only need some name.
    if (!text.isEmpty()) QCOMPARE(accessible->text(QAccessible::Name), text);
}

void WindowTest::windowFrameAndPlace() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Pelloran BY:example.com"));
    // No window manager here, so no frame: the client area is the whole outer size.
    QCOMPARE(window.frameGeometry().size(), QSize(595, 507));
    // Equal minimum and maximum sizes fix the window's size.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen with integer division. On a 1920 by 1080 screen at the origin,
    // x = (1920 − 595) / 2 = 662 and y = (1080 − 507) / 2 = 286.
    QCOMPARE(window.pos(), QPoint(screen.x() + (screen.width() - 595) / 2,
                                  screen.y() + (screen.height() - 507) / 2));
    const Qt::WindowFlags flags = window.windowFlags();
    // Minimise and close are offered, maximise is not.
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // The window background uses the button colour.
    QCOMPARE(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));
}

void WindowTest::iconSizes() {
    const QIcon icon = pelloran::appIcon();
    // Each of the 16, 32 and 48 pixel sizes must be present in the icon.
    for (int size : {16, 32, 48}) QVERIFY(icon.availableSizes().contains(QSize(size, size)));
}

void WindowTest::chineseFontAvailable() {
    // Without a Chinese font every caption would be drawn as empty boxes.
    QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}

void WindowTest::firstFocus() {
    MainWindow window;
    window.show();
    // Focus exists only in the active window, so this waits for activation first.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The first focus lands on the search box, and no list item is selected.
    QCOMPARE(focusedName(), QStringLiteral("编辑框1"));
    QVERIFY(control<QListWidget>(window, "列表框1")->selectedItems().isEmpty());
}

void WindowTest::tabOrderWraps_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("visits");
    // The forward order starts after 编辑框1 and ends back on it, which shows that it wraps. Backtab
    // visits the same controls in reverse.
    const QStringList forward = {"编辑框2", "编辑框3", "按钮1", "列表框1", "按钮2", "编辑框1"};
    QTest::newRow("Tab") << int(Qt::Key_Tab) << forward;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab)
                               << QStringList{"按钮2",   "列表框1", "按钮1",
                                              "编辑框3", "编辑框2", "编辑框1"};
}

void WindowTest::tabOrderWraps() {
    QFETCH(int, key);
    QFETCH(QStringList, visits);
    MainWindow window;
    window.addItem(Text("a.txt"));  // a list with items must let the focus go on, too
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (const QString& expected : visits) {
        // Shift+Tab is sent as Qt::Key_Backtab, the key Qt itself reports for it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(focusedName(), expected);
    }
}

void WindowTest::escCloses_data() {
    QTest::addColumn<QString>("focused");
    // Esc is tried with focus in the search box, the folder box, the start button and the list.
    for (const char* name : {"编辑框1", "编辑框3", "按钮2", "列表框1"}) QTest::newRow(name) << name;
}

void WindowTest::escCloses() {
    QFETCH(QString, focused);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.findChild<QWidget*>(focused)->setFocus();
    // Text is typed into the search box first: Esc must close even with input in a box.
    QTest::keyClicks(control<QLineEdit>(window, "编辑框1"), "typed");

    // Shift+Esc does not close the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape, Qt::ShiftModifier);
    QVERIFY(window.isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

void WindowTest::escEndsTheProgramWithExitCodeZero() {
    pelloran::testing::FakeDialogs dialogs;
    // Program builds the real window around fake dialogs, which record anything shown.
    pelloran::Program program(dialogs);
    program.window().show();
    QVERIFY(QTest::qWaitForWindowActive(&program.window()));
    // Queued so that it runs inside exec. Esc must end the event loop with 0 and show no dialog on
    // the way.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(dialogs.titles.empty() && dialogs.messages.empty());
}

void WindowTest::enterAndF1StartNothing_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    // Every focusable control, each with Return, keypad Enter and F1: 18 rows.
    for (const char* name : {"编辑框1", "编辑框2", "编辑框3", "按钮1", "列表框1", "按钮2"}) {
        QTest::addRow("%s Enter", name) << name << int(Qt::Key_Return);
        QTest::addRow("%s keypad Enter", name) << name << int(Qt::Key_Enter);
        QTest::addRow("%s F1", name) << name << int(Qt::Key_F1);
    }
}

void WindowTest::enterAndF1StartNothing() {
    QFETCH(QString, focused);
    QFETCH(int, key);
    MainWindow window;
    // The spies count the window's two requests; neither may fire.
    QSignalSpy listing(&window, &MainWindow::folderListingRequested);
    QSignalSpy replacement(&window, &MainWindow::replacementRequested);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.findChild<QWidget*>(focused)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(listing.count(), 0);
    QCOMPARE(replacement.count(), 0);
    QVERIFY(window.isVisible());
}

void WindowTest::spaceClicksFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("listing");
    // 按钮1 asks for a folder listing and 按钮2 for the replacement; each press sends exactly one of
    // the two.
    QTest::newRow("按钮1") << "按钮1" << true;
    QTest::newRow("按钮2") << "按钮2" << false;
}

void WindowTest::spaceClicksFocusedButton() {
    QFETCH(QString, button);
    QFETCH(bool, listing);
    MainWindow window;
    QSignalSpy listingSpy(&window, &MainWindow::folderListingRequested);
    QSignalSpy replacementSpy(&window, &MainWindow::replacementRequested);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.findChild<QWidget*>(button)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(listingSpy.count(), listing ? 1 : 0);
    QCOMPARE(replacementSpy.count(), listing ? 0 : 1);
}

void WindowTest::editTextToGbk_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<Text>>("expected");
    // An empty box reads as an empty Text, not as nullopt.
    QTest::newRow("empty") << QString() << std::optional<Text>(Text());
    QTest::newRow("Chinese") << "中文" << std::optional<Text>(Text("\xD6\xD0\xCE\xC4"));
    // Past Qt's default cap of 32767 characters, which would drop the rest silently.
    std::string longGbk;
    // 40000 copies of 字, two GBK bytes each, then "end": 80003 bytes in all.
    for (int i = 0; i < 40000; ++i) longGbk += "\xD7\xD6";
    QTest::newRow("long") << QString(40000, u'字') + "end"
                          << std::optional<Text>(Text(longGbk + "end"));
    // A character GBK cannot hold makes getText return nullopt for the whole box, not a partial
    // text.
    QTest::newRow("emoji") << "a😀b" << std::optional<Text>();
    QTest::newRow("euro sign") << "€" << std::optional<Text>();
}

void WindowTest::editTextToGbk() {
    QFETCH(QString, typed);
    QFETCH(std::optional<Text>, expected);
    MainWindow window;
    for (const char* name : {"编辑框1", "编辑框2", "编辑框3"}) {
        auto* edit = control<QLineEdit>(window, name);
        edit->insert(typed);  // as a paste would
        // The box shows the text whole, with no length cap cutting it.
        QCOMPARE(edit->text(), typed);
    }
    // All three boxes give the same result.
    for (EditBox box : {EditBox::search, EditBox::replacement, EditBox::folder})
        QCOMPARE(window.getText(box), expected);
}

void WindowTest::setTextShowsAndReadsBack() {
    MainWindow window;
    auto* folderEdit = control<QLineEdit>(window, "编辑框3");

    window.setText(EditBox::folder, gbk("/数据/文件"));
    QCOMPARE(folderEdit->text(), QStringLiteral("/数据/文件"));
    QCOMPARE(window.getText(EditBox::folder), gbk("/数据/文件"));

    // Bytes that are not GBK still read back exactly as given while the box is unchanged.
    const Text odd("x\x80y");
    // setText keeps the given bytes, so getText returns them unchanged, even the non-GBK byte.
    window.setText(EditBox::folder, odd);
    QCOMPARE(window.getText(EditBox::folder), odd);
    // Once the box is edited it is read from its shown text, which no longer maps back to GBK, so
    // nullopt.
    folderEdit->insert("z");
    QCOMPARE(window.getText(EditBox::folder), std::nullopt);

    // setTextUtf8 shows any text. An emoji is shown but cannot read back as GBK.
    window.setTextUtf8(EditBox::folder, "/tmp/照片😀");
    QCOMPARE(folderEdit->text(), QStringLiteral("/tmp/照片😀"));
    QCOMPARE(window.getText(EditBox::folder), std::nullopt);
    window.setTextUtf8(EditBox::folder, "/tmp/照片");
    QCOMPARE(window.getText(EditBox::folder), gbk("/tmp/照片"));

    // An empty Text empties the box.
    window.setText(EditBox::folder, Text());
    QVERIFY(folderEdit->text().isEmpty());
    QCOMPARE(window.getText(EditBox::folder), Text());
}

void WindowTest::itemsKeepTheirBytesAndOrder() {
    MainWindow window;
    auto* list = control<QListWidget>(window, "列表框1");
    // Names out of sorted order, with one byte that is not GBK.
    const Text names[] = {Text("b.txt"), Text("a.txt"), gbk("中文.txt"), Text("bad\x80.txt"),
                          gbk("?号.txt")};
    // addItem returns the new row's index, 0 to 4 here.
    for (int i = 0; i < 5; ++i) QCOMPARE(window.addItem(names[i]), i);

    QCOMPARE(window.itemCount(), 5);
    // itemText returns the stored bytes, not the shown text, so "bad\x80.txt" comes back as it
    // went in.
    for (int i = 0; i < 5; ++i) QCOMPARE(window.itemText(i), names[i]);
    QCOMPARE(list->item(0)->text(), QStringLiteral("b.txt"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("a.txt"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("中文.txt"));
    // The byte that is not GBK is shown as U+FFFD.
    QCOMPARE(list->item(3)->text(), QStringLiteral("bad\uFFFD.txt"));
    // Indexes below 0 or past the end give an empty Text.
    QCOMPARE(window.itemText(-1), Text());
    QCOMPARE(window.itemText(5), Text());

    window.clearItems();
    QCOMPARE(window.itemCount(), 0);
    QCOMPARE(window.itemText(0), Text());
}

void WindowTest::rowsKeepOneHeight_data() {
    QTest::addColumn<QStringList>("names");
    QTest::newRow("ASCII") << QStringList{"a.txt", "b.txt"};
    QTest::newRow("Chinese") << QStringList{"中文.txt", "数据.txt"};
    QTest::newRow("ASCII, then Chinese") << QStringList{"a.txt", "中文.txt"};
    QTest::newRow("Chinese, then ASCII") << QStringList{"中文.txt", "a.txt"};
}

void WindowTest::rowsKeepOneHeight() {
    QFETCH(QStringList, names);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = control<QListWidget>(window, "列表框1");
    for (const QString& name : names) window.addItem(gbk(name.toUtf8().constData()));
    // The font's own height plus one, whatever font the names' characters come from.
    const int height = QFontMetrics(list->font()).height() + 1;
    // Every row is the list font's height plus one, whichever names come first.
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->visualItemRect(list->item(i)).height(), height);
}

void WindowTest::selectionHiddenWhileInactive() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* edit = control<QLineEdit>(window, "编辑框1");
    QTest::keyClicks(edit, "selected text");
    // With everything selected in the active window, the grab must show some highlighted pixels.
    edit->selectAll();
    const QColor highlight = edit->palette().color(QPalette::Active, QPalette::Highlight);
    QVERIFY(pixelsOf(edit->grab().toImage(), highlight) > 0);

    // Another program's window takes the focus: the selection stays but is not shown.
    QWidget other;
    // A second top-level window that takes activation from the main one.
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window.isActiveWindow());
    QVERIFY(edit->hasSelectedText());
    const QImage selected = edit->grab().toImage();
    // A grab after deselecting equals the grab with the selection, so while inactive the selection
    // was not drawn.
    edit->deselect();
    QCOMPARE(selected, edit->grab().toImage());

    // Back in the window, the box shows its selection again.
    edit->selectAll();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus returns to 编辑框1 with its selection, and the highlight is drawn again.
    QCOMPARE(focusedName(), QStringLiteral("编辑框1"));
    QVERIFY(edit->hasSelectedText());
    QVERIFY(pixelsOf(edit->grab().toImage(), highlight) > 0);
}

void WindowTest::messageBox() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pelloran::QtDialogs dialogs(window);
    // Run once with a message and once with an empty one.
    for (const char* text : {"/数据/a.txt编码格式不支持", ""}) {
        bool seen = false;
        // Set up before showMessage, so the timer finds the box once its loop runs.
        onModalDialog([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("信息："));
            QCOMPARE(box->text(), QString::fromUtf8(text));
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);  // the window takes no input
            // Return presses the only button and ends showMessage.
            QTest::keyClick(box, Qt::Key_Return);
            seen = true;
        });
        dialogs.showMessage(gbk(text));
        QVERIFY(seen);
        // Afterwards the main window is enabled and active again.
        QVERIFY(window.isEnabled());
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
}

// A long path has no space to break at: the shown copy is broken anywhere, so that the box
// fits the screen, and holds the message whole.
void WindowTest::messageBoxFitsTheScreen() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pelloran::QtDialogs dialogs(window);
    // 250 copies of 'a' make a run with no space that is longer than the screen is wide.
    const QString message = QStringLiteral("/数据/") + QString(250, u'a') +
                            QStringLiteral("/文件.txt读取失败：文件正被其他程序使用");
    bool seen = false;
    onModalDialog([&](QWidget* dialog) {
        // The checks run in an inner lambda: a failing QVERIFY returns from it only, so Return
        // still closes the box.
        [&] {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            const QRect screen = dialog->screen()->availableGeometry();
            QVERIFY2(dialog->frameGeometry().width() <= screen.width(),
                     qPrintable(QStringLiteral("%1 px on a screen of %2 px")
                                    .arg(dialog->frameGeometry().width())
                                    .arg(screen.width())));
            // The shown text is broken into lines, and taking the newlines out gives the message
            // back exactly, so the breaks add nothing else.
            QVERIFY(box->text().contains(u'\n'));
            QCOMPARE(QString(box->text()).remove(u'\n'), message);
            seen = true;
        }();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // The message passes through GBK, as the program's messages do.
    dialogs.showMessage(gbk(message.toUtf8().constData()));
    QVERIFY(seen);
}

void WindowTest::messageBoxRoomForCaption_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << "执行完毕";
    QTest::newRow("empty") << "";
    QTest::newRow("long")
        << "/数据/一个很长的文件夹名字/又一个很长的文件夹名字/文件.txt编码格式不支持";
}

void WindowTest::messageBoxRoomForCaption() {
    QFETCH(QString, text);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pelloran::QtDialogs dialogs(window);
    bool seen = false;
    onModalDialog([&](QWidget* dialog) {
        // Checked apart, so that a failed check still closes the box.
        [&] {
            // A window manager's title bar holds the window's icon, the caption in a bolder font
            // and the close button: room for the caption twice over and six lines beside it.
            const QFontMetrics metrics(dialog->font());
            // A caption that is 信息： four characters wide in the dialog font, with a line height of
            // 16, needs a width of at least 2 × 4 × the character advance plus 96.
            QVERIFY(dialog->width() >=
                    2 * metrics.horizontalAdvance(QStringLiteral("信息：")) + 6 * metrics.height());
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            // Either the label is wide enough for the text on one line, or it wraps.
            QVERIFY(label->width() >= metrics.horizontalAdvance(text) ||
                    label->wordWrap());  // the text shows whole
            // A message box offers closing only: no minimise, no maximise.
            const Qt::WindowFlags flags = dialog->windowFlags();
            QVERIFY(flags & Qt::CustomizeWindowHint);
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            // Centred over the main window.
            const QPoint offset = dialog->geometry().center() - window.geometry().center();
            // Allows 2 pixels in x and y together, for rounding when the sizes differ by an odd
            // amount.
            QVERIFY2(offset.manhattanLength() <= 2,
                     qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
            seen = true;
        }();
        // Return closes the box after the checks, whether they passed or not.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    dialogs.showMessage(gbk(text.toUtf8().constData()));
    QVERIFY(seen);
}

void WindowTest::chooserTakesATypedFolder() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pelloran::QtDialogs dialogs(window);
    onModalDialog([&](QWidget* dialog) {
        QVERIFY(qobject_cast<QFileDialog*>(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择文件夹"));
        // Qt's file dialog names its path line "fileNameEdit".
        auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(line);
        line->setFocus();
        // Pasted: typed key by key, the completer's popup would take the keys here. The
        // test under Xvfb types it key by key on a real X server.
        line->setText(folder.path());
        // Return accepts the path, which chooseFolder returns as a std::string.
        QTest::keyClick(line, Qt::Key_Return);
    });
    QCOMPARE(QString::fromStdString(dialogs.chooseFolder(gbk("选择文件夹"))), folder.path());
    // The main window is active again after the chooser.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void WindowTest::chooserCancelled() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pelloran::QtDialogs dialogs(window);
    // Esc rejects the chooser, and chooseFolder returns an empty path.
    onModalDialog([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    QVERIFY(dialogs.chooseFolder(gbk("选择文件夹")).empty());
    QVERIFY(window.isVisible());  // Esc in the chooser cancels it, not the program
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Every text of the chooser, names and paths aside, is Chinese whatever the system's locale:
// ctest runs this case under English and C locales too.
void WindowTest::chooserReadsChinese() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("子文件夹")));
    // A date whose short form differs between locales: day and month apart, afternoon.
    const QDateTime modified(QDate(2024, 3, 5), QTime(14, 7));
    // Access and modification times are both set to the chosen moment.
    const struct timespec times[2] = {{modified.toSecsSinceEpoch(), 0},
                                      {modified.toSecsSinceEpoch(), 0}};
    // AT_FDCWD with flags 0 uses the path as given and follows links.
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(home.filePath(QStringLiteral("子文件夹"))), times,
                      0) == 0);
    // Saved so that HOME can be restored after the chooser.
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));  // where the chooser opens

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pelloran::QtDialogs dialogs(window);
    QStringList english;
    QString type;
    QString date;
    QString driveType;
    onModalDialog([&](QWidget* dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(chooser);
        // Read apart, so that a failed check still closes the chooser.
        [&] {
            // The detail view adds the type and date columns: 0 is the name, 2 the type and 3 the
            // date.
            chooser->setViewMode(QFileDialog::Detail);
            auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(view);
            QAbstractItemModel* model = view->model();
            // The folder is read in the background.
            QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(view->rootIndex()), 1, 10000);
            const QModelIndex folder = model->index(0, 0, view->rootIndex());
            QCOMPARE(folder.data().toString(), QStringLiteral("子文件夹"));
            type = folder.siblingAtColumn(2).data().toString();
            date = folder.siblingAtColumn(3).data().toString();

            // Collects the column headers, the tooltips, label and button texts of every visible
            // widget, and the file type choices. The removeIf below then keeps only those with
            // Latin letters, which are texts left in English.
            for (int column = 0; column < model->columnCount(); ++column)
                english << model->headerData(column, Qt::Horizontal).toString();
            for (const QWidget* widget : dialog->findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(dialog)) continue;
                english << widget->toolTip();
                if (const auto* label = qobject_cast<const QLabel*>(widget))
                    english << label->text();
                if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                    english << button->text();
            }
            const auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            for (int i = 0; i < types->count(); ++i) english << types->itemText(i);
            english.removeIf([](const QString& text) { return !hasLatinLetters(text); });

            // The computer, whose one drive on Linux is the root.
            chooser->setDirectoryUrl(QUrl(QStringLiteral("file:")));
            // The computer's list is also read in the background.
            QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(view->rootIndex()) > 0, 10000);
            const QModelIndex root = model->index(0, 2, view->rootIndex());
            driveType = root.data().toString();
        }();
        // reject closes the chooser whether or not the checks passed; chooseFolder then returns
        // empty.
        chooser->reject();
    });
    QVERIFY(dialogs.chooseFolder(gbk("选择文件夹")).empty());
    // HOME is restored before the comparisons, since a failing QCOMPARE would return before
    // restoring it.
    qputenv("HOME", realHome);

    QCOMPARE(type, QStringLiteral("文件夹"));
    // The date must be in the Chinese short form whatever the system locale, here 2024/3/5 14:07.
    QCOMPARE(date,
             QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
    QCOMPARE(date, QStringLiteral("2024/3/5 14:07"));
    QCOMPARE(driveType, QStringLiteral("驱动器"));
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
}

void WindowTest::listingFillsTheWindow() {
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    // a.txt, b.TXT and 中文.txt end in .txt in some letter case; c.log has another suffix and d.txt
    // is a folder, so neither of those two is listed.
    QVERIFY(writeFile(first.filePath("a.txt"), "x"));
    QVERIFY(writeFile(first.filePath("b.TXT"), "x"));
    QVERIFY(writeFile(first.filePath("c.log"), "x"));
    QVERIFY(QDir(first.path()).mkdir("d.txt"));
    QVERIFY(writeFile(first.filePath(QStringLiteral("中文.txt")), "x"));
    QVERIFY(writeFile(second.filePath("z.txt"), "x"));

    pelloran::testing::FakeDialogs dialogs;
    pelloran::Program program(dialogs);
    MainWindow& window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* list = control<QListWidget>(window, "列表框1");
    auto* chooseButton = control<QPushButton>(window, "按钮1");

    // Sorted, because these checks cover which names are listed, not their order.
    auto shownNames = [&] {
        QStringList names;
        for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
        names.sort();
        return names;
    };

    // nextFolder is the path the fake chooser returns when it is next opened.
    dialogs.nextFolder = first.path().toStdString();
    QTest::mouseClick(chooseButton, Qt::LeftButton);
    // One chooser was opened, with this title.
    QCOMPARE(dialogs.titles.size(), 1u);
    QCOMPARE(dialogs.titles[0], gbk("选择文件夹"));
    QCOMPARE(control<QLineEdit>(window, "编辑框3")->text(), first.path());
    QCOMPARE(shownNames(), (QStringList{"a.txt", "b.TXT", QStringLiteral("中文.txt")}));
    // No item is selected after a listing.
    QVERIFY(list->selectedItems().isEmpty());

    // A second choice replaces the list and the folder box whole.
    dialogs.nextFolder = second.path().toStdString();
    QTest::mouseClick(chooseButton, Qt::LeftButton);
    QCOMPARE(control<QLineEdit>(window, "编辑框3")->text(), second.path());
    QCOMPARE(shownNames(), QStringList{"z.txt"});
}

void WindowTest::startButtonReachesTheRun() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("a.txt"), "hello world"));
    pelloran::testing::FakeDialogs dialogs;
    pelloran::Program program(dialogs);
    MainWindow& window = program.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Nothing listed yet: the run asks for a folder and touches nothing.
    QTest::mouseClick(control<QPushButton>(window, "按钮2"), Qt::LeftButton);
    // With no folder listed, the run only shows one message.
    QCOMPARE(dialogs.messages.size(), 1u);
    QCOMPARE(dialogs.messages[0], gbk("请选择txt所在的文件夹!"));

    dialogs.nextFolder = folder.path().toStdString();
    QTest::mouseClick(control<QPushButton>(window, "按钮1"), Qt::LeftButton);
    // The search is typed key by key. The replacement is pasted, since keyClicks cannot type
    // Chinese.
    QTest::keyClicks(control<QLineEdit>(window, "编辑框1"), "world");
    control<QLineEdit>(window, "编辑框2")->insert(QStringLiteral("世界"));
    QTest::mouseClick(control<QPushButton>(window, "按钮2"), Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), 2u);
    QCOMPARE(dialogs.messages[1], gbk("执行完毕"));
    QFile file(folder.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // "world" is replaced by the GBK bytes of 世界 after "hello ".
    QCOMPARE(file.readAll(), QByteArray("hello \xCA\xC0\xBD\xE7"));
    // The program keeps the path of the last file it worked on.
    QCOMPARE(program.currentFilePath(), Text((folder.path() + "/a.txt").toStdString()));
    // No wait cursor is left once the run is over.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// Creates the application and runs every private slot in order.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
