// The undo window on a real journal, driven by keys as a user drives it: the runs newest first
// with their states, the chosen run's preview, the undo with each file's outcome and one
// summary line, a file changed since the run left with its reason, and Esc.

#include "undo_window.h"

#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>
#include <string>

#include "charsets/encoding.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "qt_dialogs.h"
#include "run/procedures.h"
#include "run/window_journal.h"
#include "ui/window/undo_layout.h"

namespace layout = pelloran::undo_window;
using pelloran::UndoSession;
using pelloran::UndoWindow;

namespace {

// Finds a child control by the object name the layout table gives it, or null when there is none.
template <typename T = QWidget>
T* control(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromUtf8(name));
}

// Reads the shown text of one cell from the view's model.
QString cell(const QTreeView* list, int row, int column) {
    return list->model()->index(row, column).data().toString();
}

// Object name of the focused widget, or an empty name when nothing has focus, so a comparison
// fails instead of reaching through null.
QString focusedName() {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QString();
}

}  // namespace

// There is no window manager: a test makes its window active itself, as the program does.
class UndoWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    // Both paths are set afresh in init, under the test's temporary folder.
    QString folder_;
    QString journal_;

    QString file(const char* name) const { return folder_ + "/" + name; }
    // A file that cannot be opened reads as empty bytes.
    QByteArray read(const char* name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const char* name, const QByteArray& bytes) const {
        // A failing QVERIFY returns from this helper only; the test goes on.
        QVERIFY(pelloran::testing::writeFile(file(name).toStdString(), bytes.toStdString()));
    }

    // A run of the window over the folder, kept in the test's journal (limited when asked).
    void runWindow(const char* search, const char* replacement,
                   std::optional<std::uint64_t> limit = std::nullopt) {
        // Each run gets a fresh fake window and dialogs but a journal over the same folder, so the
        // runs add up in one journal.
        pelloran::testing::FakeWindow window;
        pelloran::testing::FakeDialogs dialogs;
        pelloran::UserJournal journal(journal_.toStdString(), limit);
        pelloran::Procedures procedures(window, dialogs);
        // journalRunsIn must come before runReplacement, or the run is not kept.
        procedures.journalRunsIn(journal);
        procedures.listFolderAt(folder_.toStdString());
        window.setText(pelloran::EditBox::search, pelloran::gbkLiteral(search));
        window.setText(pelloran::EditBox::replacement, pelloran::gbkLiteral(replacement));
        procedures.runReplacement();
    }

    // Opens the journal as the program does. When the folder is refused, failure holds the reason,
    // and the session shows it as its summary.
    std::unique_ptr<UndoSession> session() const {
        std::string failure;
        auto journal = pelloran::openUndoJournal(journal_.toStdString(), failure);
        return std::make_unique<UndoSession>(std::move(journal), failure);
    }

private slots:
    void initTestCase() { pelloran::speakChinese(); }

    void init() {
        QVERIFY(temp_.isValid());
        folder_ = temp_.path() + "/文件夹";
        journal_ = temp_.path() + "/journal";
        QDir().mkpath(folder_);
        QDir().mkdir(journal_);
        // Owner-only permissions on the journal folder. The refused-folder test widens them to
        // show the other case.
        QFile::setPermissions(
            journal_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void cleanup() {
        // Both folders are removed so the next test starts with no runs and no files.
        QDir(folder_).removeRecursively();
        QDir(journal_).removeRecursively();
    }

    void isBuiltFromTheTableAndFitsASmallScreen() {
        std::unique_ptr<UndoSession> s = session();
        UndoWindow window(*s);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("撤销替换"));
        // The outer frame must fit a 1024 by 768 screen.
        QVERIFY(window.frameGeometry().width() <= 1024 && window.frameGeometry().height() <= 768);
        // Every control in the layout table must exist, carry the table's accessible name and lie
        // inside the window.
        for (const layout::Control& c : layout::kControls) {
            QWidget* widget = control(window, c.name);
            QVERIFY2(widget, c.name);
            QCOMPARE(widget->accessibleName(), QString::fromUtf8(c.accessibleName));
            QVERIFY(window.rect().contains(widget->geometry()));
        }
        auto* runs = control<QTreeView>(window, "列表框1");
        for (std::size_t i = 0; i < layout::kRunColumns.size(); ++i) {
            QCOMPARE(runs->model()->headerData(static_cast<int>(i), Qt::Horizontal).toString(),
                     QString::fromUtf8(layout::kRunColumns[i].header));
        }
        // Tab visits the lists and the buttons in the table's order, and comes round again.
        window.activateWindow();
        // Focus exists only in the active window, so this wait comes before reading it. The runs
        // list takes the first focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(focusedName(), QStringLiteral("列表框1"));
        QStringList visited;
        // One Tab per entry of the tab order table, starting from the runs list.
        for (std::size_t i = 0; i < layout::kTabOrder.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focusedName();
        }
        // 撤销 is off with no run chosen: Tab passes it by.
        QCOMPARE(visited, QStringList({"列表框2", "按钮2", "按钮3", "列表框1", "列表框2"}));
        QCOMPARE(control<QLabel>(window, "标签3")->text(), QStringLiteral("没有保存的运行。"));

        // Esc hides the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    void listsPreviewsAndUndoesByKeys() {
        write("a.txt", "\xe4\xb8\xad\xe6\x96\x87 a\n");  // 中文 a, UTF-8
        write("b.txt", "\xe4\xb8\xad\xe6\x96\x87 b\n");
        runWindow("中文", "英文");
        // This run is newer, so it takes row 0 and the first run moves to row 1.
        runWindow("不在", "其中", 4);  // over the limit: goes ahead without a journal
        // Changing b.txt after the runs makes the undo leave it, with a reason.
        write("b.txt", "changed by hand\n");

        std::unique_ptr<UndoSession> s = session();
        UndoWindow window(*s);
        QString asked;
        // Stands in for the confirmation question: records what was asked and agrees, so the undo
        // goes ahead without a modal box.
        window.confirm = [&asked](const QString& question) {
            asked = question;
            return true;
        };
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* runs = control<QTreeView>(window, "列表框1");
        auto* files = control<QTreeView>(window, "列表框2");
        auto* summary = control<QLabel>(window, "标签3");
        auto* undo = control<QPushButton>(window, "按钮1");

        // Both runs are listed, the one that could not be kept included.
        QCOMPARE(runs->model()->rowCount(), 2);
        QCOMPARE(cell(runs, 0, 2), QStringLiteral("不在"));
        QVERIFY2(cell(runs, 0, 5).startsWith(QStringLiteral("无法撤销：")),
                 qPrintable(cell(runs, 0, 5)));
        QCOMPARE(cell(runs, 1, 1), folder_);
        QCOMPARE(cell(runs, 1, 2), QStringLiteral("中文"));
        QCOMPARE(cell(runs, 1, 3), QStringLiteral("英文"));
        QCOMPARE(cell(runs, 1, 4), QStringLiteral("2"));
        QCOMPARE(cell(runs, 1, 5), QStringLiteral("可撤销"));
        QVERIFY(!undo->isEnabled());

        // The run over the limit says why and cannot be undone.
        QTest::keyClick(runs, Qt::Key_Home);
        // The run over the limit has no files to preview.
        QCOMPARE(files->model()->rowCount(), 0);
        QVERIFY2(summary->text().contains(QStringLiteral("超过上限")), qPrintable(summary->text()));
        QVERIFY(!undo->isEnabled());

        // The older run: its preview fills the file list; b.txt, changed since, is left.
        QTest::keyClick(runs, Qt::Key_Down);
        QCOMPARE(files->model()->rowCount(), 2);
        QCOMPARE(cell(files, 0, 0), file("a.txt"));
        QCOMPARE(cell(files, 0, 1), QStringLiteral("将恢复"));
        QVERIFY2(cell(files, 1, 1).startsWith(QStringLiteral("保持不动：")),
                 qPrintable(cell(files, 1, 1)));
        QVERIFY2(summary->text().startsWith(QStringLiteral("撤销将恢复 1 个文件")),
                 qPrintable(summary->text()));
        QVERIFY(undo->isEnabled());

        // Undone by keys: Tab to 撤销, Enter, one question.
        QTest::keyClick(runs, Qt::Key_Tab);
        // The second Tab, from the files list, reaches the undo button, which the preview has
        // enabled.
        QTest::keyClick(files, Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("按钮1"));
        QTest::keyClick(undo, Qt::Key_Return);
        QVERIFY2(asked.contains(QStringLiteral("中文")), qPrintable(asked));
        // a.txt is back to its UTF-8 contents; b.txt keeps the change made by hand.
        QCOMPARE(read("a.txt"), QByteArray("\xe4\xb8\xad\xe6\x96\x87 a\n"));
        QCOMPARE(read("b.txt"), QByteArray("changed by hand\n"));
        QCOMPARE(cell(files, 0, 1), QStringLiteral("已恢复"));
        QVERIFY2(cell(files, 1, 1).startsWith(QStringLiteral("保持不动：")),
                 qPrintable(cell(files, 1, 1)));
        // After the undo the list is read again. The chosen run stays at row 1 and is now partly
        // undone, since one file was left.
        QCOMPARE(runs->currentIndex().row(), 1);
        QCOMPARE(cell(runs, 1, 5), QStringLiteral("部分撤销"));
        QCOMPARE(summary->text(),
                 QStringLiteral("已恢复 1 个文件；0 个已是原内容，1 个保持不动。"));
    }

    void declinedUndoChangesNothing() {
        write("a.txt", "x\n");
        runWindow("x", "y");
        std::unique_ptr<UndoSession> s = session();
        UndoWindow window(*s);
        // Declining the question must write nothing.
        window.confirm = [](const QString&) { return false; };
        window.show();
        auto* runs = control<QTreeView>(window, "列表框1");
        // Home chooses the only run.
        QTest::keyClick(runs, Qt::Key_Home);
        // Space presses the focused undo button.
        QTest::keyClick(control<QPushButton>(window, "按钮1"), Qt::Key_Space);
        QCOMPARE(read("a.txt"), QByteArray("y\n"));
        QCOMPARE(cell(runs, 0, 5), QStringLiteral("可撤销"));
    }

    void aFolderChoosesTheNewestRunThatTouchedIt() {
        write("a.txt", "x\n");
        runWindow("x", "y");
        runWindow("y", "z");
        std::unique_ptr<UndoSession> s = session();
        UndoWindow window(*s);
        window.show();
        // chooseRunOf picks the newest run that touched the folder, the second run, at row 0. Its
        // preview lists the one file.
        window.chooseRunOf(folder_.toStdString());
        auto* runs = control<QTreeView>(window, "列表框1");
        QCOMPARE(runs->currentIndex().row(), 0);
        QCOMPARE(control<QTreeView>(window, "列表框2")->model()->rowCount(), 1);
        // A folder that no run touched leaves the choice as it was.
        window.chooseRunOf((temp_.path() + "/别处").toStdString());
        QCOMPARE(runs->currentIndex().row(), 0);
    }

    void aRefusedJournalFolderListsNothingAndSaysWhy() {
        // Giving other users write access makes openUndoJournal refuse the folder.
        QFile::setPermissions(journal_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
        std::unique_ptr<UndoSession> s = session();
        UndoWindow window(*s);
        window.show();
        QCOMPARE(control<QTreeView>(window, "列表框1")->model()->rowCount(), 0);
        const QString said = control<QLabel>(window, "标签3")->text();
        QVERIFY2(said.contains(QStringLiteral("允许其他用户写入")), qPrintable(said));
        // With nothing listed, undo stays off.
        QVERIFY(!control<QPushButton>(window, "按钮1")->isEnabled());
    }
};

QTEST_MAIN(UndoWindowTest)
#include "undo_window_test.moc"
