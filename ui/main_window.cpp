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

std::size_t slot(EditBox box) { return static_cast<std::size_t>(box); }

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

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& accessibleName, QRect place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setAccessibleName(accessibleName);
    edit->setGeometry(place);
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

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setAccessibleName(text);
    button->setGeometry(place);
    // Enter must start nothing, so neither button may become a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setAccessibleName(text);
    label->setGeometry(place);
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
    outerSize_ = scaled({0, 0, kOuterWidth, kOuterHeight}).size();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Pelloran BY:example.com"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);

    // Created in tab order; the labels take no focus and so are not in it.
    edits_[slot(EditBox::search)] =
        makeEdit(this, "编辑框1", QStringLiteral("被替换文字"), scaled({376, 120, 200, 32}));
    edits_[slot(EditBox::replacement)] =
        makeEdit(this, "编辑框2", QStringLiteral("替换文字"), scaled({376, 232, 200, 32}));
    edits_[slot(EditBox::folder)] =
        makeEdit(this, "编辑框3", QStringLiteral("文件夹"), scaled({24, 16, 328, 40}));
    QPushButton* chooseButton =
        makeButton(this, "按钮1", QStringLiteral("选择文件夹"), scaled({376, 16, 96, 40}));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("列表框1"));
    list_->setAccessibleName(QStringLiteral("文件名"));
    list_->setGeometry(scaled({24, 104, 328, 344}));
    list_->setSortingEnabled(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setItemDelegate(new RoomyItems(list_));
    list_->setUniformItemSizes(true);  // keeps a list of many thousand names quick to fill
    makeBlackOnWhite(list_);

    makeLabel(this, "标签1", QStringLiteral("文件名"), scaled({24, 64, 144, 32}));
    makeLabel(this, "标签2", QStringLiteral("被替换文字"), scaled({432, 80, 72, 24}));
    makeLabel(this, "标签3", QStringLiteral("替换文字"), scaled({432, 176, 80, 32}));
    QPushButton* startButton =
        makeButton(this, "按钮2", QStringLiteral("开始替换"), scaled({424, 304, 88, 40}));

    QWidget::setTabOrder(edits_[0], edits_[1]);
    QWidget::setTabOrder(edits_[1], edits_[2]);
    QWidget::setTabOrder(edits_[2], chooseButton);
    QWidget::setTabOrder(chooseButton, list_);
    QWidget::setTabOrder(list_, startButton);

    connect(chooseButton, &QPushButton::clicked, this, &MainWindow::folderListingRequested);
    connect(startButton, &QPushButton::clicked, this, &MainWindow::replacementRequested);

    setFixedSize(outerSize_);
    moveToCentre();
    edits_[slot(EditBox::search)]->setFocus();
}

std::optional<Text> MainWindow::getText(EditBox box) const {
    const std::size_t i = slot(box);
    const QString shown = edits_[i]->text();
    if (shown == setShown_[i]) return setBytes_[i];
    const QByteArray utf8 = shown.toUtf8();
    return gbkFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void MainWindow::setText(EditBox box, const Text& text) {
    const std::size_t i = slot(box);
    setBytes_[i] = text;
    setShown_[i] = displayString(text);
    edits_[i]->setText(setShown_[i]);
}

void MainWindow::setTextUtf8(EditBox box, std::string_view utf8) {
    const std::size_t i = slot(box);
    // Reading back goes through the strict conversion, which refuses what GBK cannot hold.
    setBytes_[i] = Text();
    setShown_[i] = QString();
    edits_[i]->setText(fromUtf8(utf8));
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
