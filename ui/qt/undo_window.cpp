/*
 * Shows the kept runs of an undo session in a fixed-size Qt window and undoes the chosen one. Its
 * controls come from the layout table, with every size scaled to the screen's density. Two table
 * models read their rows straight from the UndoSession. Choosing a run has the session preview it.
 * 撤销 asks `confirm`, undoes the run, then shows the runs again. While the runs are shown again,
 * `relisting_` stops the selection signal from choosing the run a second time.
 */
#include "undo_window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "ui/window/undo_layout.h"

namespace pelloran {

namespace layout = undo_window;

namespace {

// The length is passed explicitly, so the view need not end in a null character.
QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The rows are the session's own: read by index when shown, so a run of many thousand files
// fills the list at once.
template <std::size_t Columns, typename Row>
class SessionRows : public QAbstractTableModel {
public:
    using Count = std::size_t (UndoSession::*)() const noexcept;
    using At = const Row& (UndoSession::*)(std::size_t) const;

    // Keeps the column array by reference, so that array must outlive the model. `count` and `at`
    // are the session's member functions that give this table's row count and rows.
    SessionRows(const UndoSession& session, const std::array<layout::Column, Columns>& columns,
                Count count, At at, QObject* parent)
        : QAbstractTableModel(parent),
          session_(session),
          columns_(columns),
          count_(count),
          at_(at) {}

    // A valid parent has no rows, so the view treats the table as flat and asks for no child rows.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>((session_.*count_)());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(Columns);
    }
    // The tooltip gives the same text as the cell, so a cell cut off by its column shows in full
    // on hover.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
        const Row& row = (session_.*at_)(static_cast<std::size_t>(index.row()));
        return fromUtf8(row.cells[static_cast<std::size_t>(index.column())]);
    }
    // Only the column headers have text; a section outside the array gets an empty value rather
    // than an out-of-range read.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= static_cast<int>(Columns)) {
            return {};
        }
        return QString::fromUtf8(columns_[static_cast<std::size_t>(section)].header);
    }
    // The reset has nothing between its two calls because the rows already live in the session.
    // The view rereads the counts and cells and loses its current index, which is why `relist`
    // sets it again.
    void refresh() {
        beginResetModel();
        endResetModel();
    }

private:
    const UndoSession& session_;
    const std::array<layout::Column, Columns>& columns_;
    Count count_;
    At at_;
};

}  // namespace

// The cell count `kRunCells` must equal the number of columns in `kRunColumns`, since `data`
// indexes cells by column.
class RunRows final : public SessionRows<kRunCells, UndoRunRow> {
public:
    RunRows(const UndoSession& session, QObject* parent)
        : SessionRows(session, layout::kRunColumns, &UndoSession::runCount, &UndoSession::run,
                      parent) {}
};

class FileRows final : public SessionRows<kFileCells, UndoFileRow> {
public:
    FileRows(const UndoSession& session, QObject* parent)
        : SessionRows(session, layout::kFileColumns, &UndoSession::fileCount, &UndoSession::file,
                      parent) {}
};

namespace {

// Builds a flat, read-only list that selects whole rows one at a time. Uniform row heights spare
// the view from measuring each of many rows.
QTreeView* makeList(QWidget* parent) {
    auto* list = new QTreeView(parent);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->header()->setStretchLastSection(true);
    return list;
}

// Enter works on the button that has the focus, as Space does.
QPushButton* makeButton(QWidget* parent, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(true);
    return button;
}

// Returns true only when 撤销 was clicked. It is the default button, so Enter confirms, and Escape
// means 取消.
bool askWithABox(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认撤销"), question,
                    QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("撤销"), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // Without a window manager nothing else gives the window the keyboard back.
    parent->activateWindow();
    return box.clickedButton() == yes;
}

}  // namespace

// `scale_` is the logical density over 96. At 144 dpi it is 1.5, so a column 200 wide becomes 300.
// With no screen it stays 1.
UndoWindow::UndoWindow(UndoSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        scale_ = screen->logicalDotsPerInch() / 96.0;
    setWindowTitle(QString::fromUtf8(layout::kCaption));
    confirm = [this](const QString& question) { return askWithABox(this, question); };

    std::array<QWidget*, layout::kControls.size()> controls{};
    for (std::size_t i = 0; i < controls.size(); ++i) controls[i] = makeControl(i);
    const auto control = [&controls](layout::ControlId id) {
        return controls[layout::indexOf(id)];
    };
    // Links each control in `kTabOrder` to the next one.
    for (std::size_t i = 1; i < layout::kTabOrder.size(); ++i) {
        QWidget::setTabOrder(control(layout::kTabOrder[i - 1]), control(layout::kTabOrder[i]));
    }
    // These casts rely on the kind given to each id in the control table.
    runList_ = static_cast<QTreeView*>(control(layout::kRunList));
    fileList_ = static_cast<QTreeView*>(control(layout::kFileList));
    summary_ = static_cast<QLabel*>(control(layout::kSummaryLabel));
    undoButton_ = static_cast<QPushButton*>(control(layout::kUndoButton));

    runRows_ = new RunRows(session_, this);
    fileRows_ = new FileRows(session_, this);
    runList_->setModel(runRows_);
    fileList_->setModel(fileRows_);
    for (std::size_t i = 0; i < layout::kRunColumns.size(); ++i) {
        runList_->setColumnWidth(
            static_cast<int>(i),
            static_cast<int>(std::lround(layout::kRunColumns[i].width * scale_)));
    }
    // Only the first file column gets a width; the last one stretches to fill the list.
    fileList_->setColumnWidth(
        0, static_cast<int>(std::lround(layout::kFileColumns[0].width * scale_)));
    // Code that sets the current index also fires this signal; `relisting_` keeps `relist` from
    // choosing the run again.
    connect(runList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && !relisting_) runChosen(current.row());
            });
    connect(undoButton_, &QPushButton::clicked, this, &UndoWindow::undo);
    connect(static_cast<QPushButton*>(control(layout::kRefreshButton)), &QPushButton::clicked, this,
            &UndoWindow::reload);
    connect(static_cast<QPushButton*>(control(layout::kCloseButton)), &QPushButton::clicked, this,
            &QWidget::close);

    const QSize outer(static_cast<int>(std::lround(layout::kOuterWidth * scale_)),
                      static_cast<int>(std::lround(layout::kOuterHeight * scale_)));
    setFixedSize(outer);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // `std::max` keeps the top-left corner inside the area. For example, an area 1000 wide
        // with a window 1200 wide gives an offset of 0.
        move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
             area.y() + std::max(0, (area.height() - outer.height()) / 2));
    }
    showState();
    runList_->setFocus();
}

// Scales the edges rather than the sizes, so controls that meet in the table still meet. Because
// `QRect` corners are inclusive, 1 is taken off. For example, left 10 and width 20 at a scale of
// 1.5 give 15 to lround(45)−1 = 44, which is 30 wide.
QWidget* UndoWindow::makeControl(std::size_t index) {
    const layout::Control& control = layout::kControls[index];
    const QString text = QString::fromUtf8(control.text);
    QWidget* widget = nullptr;
    if (control.kind == layout::ControlKind::list) {
        widget = makeList(this);
    } else if (control.kind == layout::ControlKind::button) {
        widget = makeButton(this, text);
    } else {
        // A label takes no focus and shows its text as plain text, wrapped.
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFocusPolicy(Qt::NoFocus);
        widget = label;
    }
    widget->setObjectName(QString::fromUtf8(control.name));
    widget->setAccessibleName(QString::fromUtf8(control.accessibleName));
    const auto edge = [this](int at) { return static_cast<int>(std::lround(at * scale_)); };
    widget->setGeometry(QRect(
        QPoint(edge(control.left), edge(control.top)),
        QPoint(edge(control.left + control.width) - 1, edge(control.top + control.height) - 1)));
    return widget;
}

// Setting the current index fires the selection signal, which previews the run through
// `runChosen`. When no run touched the folder, nothing is chosen.
void UndoWindow::chooseRunOf(std::string_view folderUtf8) {
    const std::optional<std::size_t> run = session_.newestTouching(folderUtf8);
    if (!run) return;
    runList_->setCurrentIndex(runRows_->index(static_cast<int>(*run), 0));
    runList_->scrollTo(runList_->currentIndex());
}

// The busy cursor covers the session's preview of the run. The file list is then reset to that
// preview's rows.
void UndoWindow::runChosen(int row) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    session_.choose(static_cast<std::size_t>(row));
    QApplication::restoreOverrideCursor();
    fileRows_->refresh();
    showState();
}

void UndoWindow::undo() {
    if (!session_.canUndo()) return;
    const UndoRunRow& run = session_.run(*session_.chosen());
    // The question names the run by its cells 0, 2 and 3.
    const QString question =
        QStringLiteral("撤销 %1 的替换（“%2” → “%3”）？仍是这次替换结果的文件将恢复原内容。")
            .arg(fromUtf8(run.cells[0]), fromUtf8(run.cells[2]), fromUtf8(run.cells[3]));
    if (!confirm(question)) return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    session_.undoChosen();
    QApplication::restoreOverrideCursor();
    // The files now tell what became of them: the run stays chosen without a new preview.
    relist();
    fileRows_->refresh();
    showState();
}

// The file list is reset only when no run remains chosen. Otherwise `relist` sets the chosen run
// again without a new preview, and its file rows stay as they are.
void UndoWindow::reload() {
    session_.reload();
    relist();
    if (!session_.chosen()) fileRows_->refresh();
    showState();
}

// The runs as the session read them last, the chosen one still current.
void UndoWindow::relist() {
    // Both the reset and the new current index change the current row, and either would call
    // `runChosen` without the flag.
    relisting_ = true;
    runRows_->refresh();
    if (session_.chosen()) {
        runList_->setCurrentIndex(runRows_->index(static_cast<int>(*session_.chosen()), 0));
    }
    relisting_ = false;
}

// Called after each change, so the summary and the undo button's state follow the session.
void UndoWindow::showState() {
    summary_->setText(fromUtf8(session_.summary()));
    undoButton_->setEnabled(session_.canUndo());
}

void UndoWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window only with no modifier held; any other key goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The application object must already exist for `QApplication::exec`. Any failure message from
// opening the journal goes on to the session. An empty folder preselects no run.
int runUndoWindow(std::string_view folderUtf8) {
    std::string failure;
    std::unique_ptr<UndoJournal> journal = openUndoJournal({}, failure);
    UndoSession session(std::move(journal), failure);
    UndoWindow window(session);
    window.show();
    window.activateWindow();
    if (!folderUtf8.empty()) window.chooseRunOf(folderUtf8);
    return QApplication::exec();
}

}  // namespace pelloran
