#include "main_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <climits>
#include <cmath>
#include <string>

#include "charsets/encoding.h"

namespace pelloran {
namespace {

constexpr int kItemBytesRole = Qt::UserRole;

using window::slot;

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Black on white whatever the desktop theme: the rest of the window keeps fixed colours, and a
// dark theme's light text would not read against them.
void makeBlackOnWhite(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    widget->setPalette(palette);
}

QLineEdit* makeEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    // Qt's default cap of 32767 characters would silently cut a long search text.
    edit->setMaxLength(INT_MAX);
    makeBlackOnWhite(edit);
    // The selection shows only while the box has the focus. Qt keeps it when another window
    // or application takes the focus, and would go on painting it there.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Text));
    edit->setPalette(palette);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const QString& text) {
    auto* button = new QPushButton(text, parent);
    // Enter must start nothing, so neither button may become a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* makeLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setAutoFillBackground(false);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// Every row is the font's height plus one pixel, so that lines of Chinese names do not touch.
// Taken from the font rather than from the names: a Chinese name is drawn in a fallback font
// that is taller, and the rows would change height between listings.
class RoomyItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(),
                QFontMetrics(option.font).height() + 1};
    }
};

QListWidget* makeList(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setItemDelegate(new RoomyItems(list));
    list->setUniformItemSizes(true);  // keeps a list of many thousand names quick to fill
    makeBlackOnWhite(list);
    return list;
}

QWidget* makeOfKind(QWidget* parent, window::ControlKind kind, const QString& text) {
    switch (kind) {
        case window::ControlKind::edit:
            return makeEdit(parent);
        case window::ControlKind::button:
            return makeButton(parent, text);
        case window::ControlKind::list:
            return makeList(parent);
        case window::ControlKind::label:
            break;
    }
    return makeLabel(parent, text);
}

}  // namespace

QString displayString(const Text& gbk) {
    if (std::optional<std::string> utf8 = utf8FromGbk(gbk)) return fromUtf8(*utf8);
    // Not valid GBK as a whole: keep every character that is, so a name stays recognisable.
    QString shown;
    const std::string_view bytes = gbk.bytes();
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            shown += QChar(byte);
            ++i;
            continue;
        }
        std::optional<std::string> one;
        if (i + 1 < bytes.size()) one = utf8FromGbk(Text(bytes.substr(i, 2)));
        if (one && !one->empty()) {
            shown += fromUtf8(*one);
            i += 2;
        } else {
            shown += QChar(QChar::ReplacementCharacter);
            ++i;
        }
    }
    return shown;
}

void MainWindow::prepareScaling() {
    // Qt scales 125 % or 150 % by painting at fractional device coordinates, where a child
    // paints over a pixel of its parent's frame: the list box lost its right and bottom
    // borders. Qt now scales by whole numbers and reports what is left as font resolution,
    // and the window scales its layout by the same amount in whole pixels.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        scale_ = screen->logicalDotsPerInch() / 96.0;
    outerSize_ = scaled({0, 0, window::kOuterWidth, window::kOuterHeight}).size();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(window::kCaption));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);

    // Created in the table's order, then chained in its tab order.
    std::array<QWidget*, window::kControls.size()> controls{};
    for (std::size_t i = 0; i < controls.size(); ++i)
        controls[i] = makeControl(window::kControls[i]);
    const auto control = [&controls](window::ControlId id) {
        return controls[window::indexOf(id)];
    };
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        edits_[i] = static_cast<QLineEdit*>(control(window::kEditBoxes[i]));
    }
    list_ = static_cast<QListWidget*>(control(window::kFileList));
    for (std::size_t i = 1; i < window::kTabOrder.size(); ++i) {
        QWidget::setTabOrder(control(window::kTabOrder[i - 1]), control(window::kTabOrder[i]));
    }

    connect(static_cast<QPushButton*>(control(window::kChooseButton)), &QPushButton::clicked, this,
            &MainWindow::folderListingRequested);
    connect(static_cast<QPushButton*>(control(window::kRunButton)), &QPushButton::clicked, this,
            &MainWindow::replacementRequested);

    setFixedSize(outerSize_);
    moveToCentre();
    edits_[slot(EditBox::search)]->setFocus();
}

QWidget* MainWindow::makeControl(const window::Control& control) {
    QWidget* widget = makeOfKind(this, control.kind, QString::fromUtf8(control.text));
    widget->setObjectName(QString::fromUtf8(control.name));
    widget->setAccessibleName(QString::fromUtf8(control.accessibleName));
    widget->setGeometry(scaled({control.left, control.top, control.width, control.height}));
    return widget;
}

QString MainWindow::boxText(EditBox box) const { return edits_[slot(box)]->text(); }

void MainWindow::setBoxText(EditBox box, const QString& text) { edits_[slot(box)]->setText(text); }

QString MainWindow::displayed(const Text& gbk) const { return displayString(gbk); }

QString MainWindow::displayedUtf8(std::string_view utf8) const { return fromUtf8(utf8); }

std::optional<Text> MainWindow::gbkOf(const QString& shown) const {
    const QByteArray utf8 = shown.toUtf8();
    return gbkFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

int MainWindow::itemCount() const { return list_->count(); }

Text MainWindow::itemText(int index) const {
    const QListWidgetItem* item = list_->item(index);
    if (!item) return Text();
    const QByteArray bytes = item->data(kItemBytesRole).toByteArray();
    return Text(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

int MainWindow::addItem(const Text& text) {
    // The item keeps its exact bytes, so the run opens the very name that was listed.
    auto* item = new QListWidgetItem(displayString(text));
    item->setData(kItemBytesRole,
                  QByteArray(text.bytes().data(), static_cast<qsizetype>(text.bytes().size())));
    list_->addItem(item);
    return list_->count() - 1;
}

void MainWindow::clearItems() { list_->clear(); }

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // No control keeps Esc for itself, so it arrives here whichever has the focus. Taken as a
    // key rather than a shortcut, it works even where no window manager made the window
    // active. Shift+Esc and the like are not Esc.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitOuterSize();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fitOuterSize();
}

// The table's rectangle at the display's scale: edges are scaled, so controls that meet or
// line up at 100 % still do.
QRect MainWindow::scaled(QRect place) const {
    const auto edge = [this](int at) { return static_cast<int>(std::lround(at * scale_)); };
    return QRect(
        QPoint(edge(place.left()), edge(place.top())),
        QPoint(edge(place.left() + place.width()) - 1, edge(place.top() + place.height()) - 1));
}

void MainWindow::moveToCentre() {
    // Truncating division, so a screen smaller than the window gives a negative position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - outerSize_.width()) / 2,
             area.y() + (area.height() - outerSize_.height()) / 2);
    }
}

// The outer size includes the frame, which is known only once a window manager has drawn it:
// then the client area gives way to the frame, and the framed window is centred again.
void MainWindow::fitOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize client = outerSize_ - frame;
    if (client != size() && client.isValid()) {
        setFixedSize(client);
        moveToCentre();
    }
}

}  // namespace pelloran
