#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string_view>

#include "run/window.h"
#include "values/text.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pelloran {

/// The one window: nine controls at fixed places, and the seven operations the procedures use.
class MainWindow : public QWidget, public WindowOperations {
    Q_OBJECT

public:
    /// Outer size of the window at 100 %, frame included where a window manager draws one; the
    /// whole layout grows with the display's scale.
    static constexpr int kOuterWidth = 595;
    static constexpr int kOuterHeight = 507;

    explicit MainWindow(QWidget* parent = nullptr);

    /// Asks Qt for whole-number scale factors only; the window scales its layout by what is
    /// left. Call before the application object is made.
    static void prepareScaling();

    std::optional<Text> getText(EditBox box) const override;
    void setText(EditBox box, const Text& text) override;
    void setTextUtf8(EditBox box, std::string_view utf8) override;
    int itemCount() const override;
    Text itemText(int index) const override;
    int addItem(const Text& text) override;
    void clearItems() override;

signals:
    /// 按钮1 was clicked (mouse, or Space while it has the focus).
    void folderListingRequested();
    /// 按钮2 was clicked.
    void replacementRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QRect scaled(QRect place) const;
    void moveToCentre();
    void fitOuterSize();

    double scale_ = 1.0;  // of the layout, on top of Qt's own whole-number scale
    QSize outerSize_;

    std::array<QLineEdit*, 3> edits_{};  // indexed by EditBox; owned by the window
    QListWidget* list_ = nullptr;
    // What setText last put into each box, so that reading the box back gives the very same
    // bytes while the user has not changed it, even when the bytes are not valid GBK.
    std::array<Text, 3> setBytes_;
    std::array<QString, 3> setShown_;
};

/// Shows GBK bytes as Unicode; bytes that are not valid GBK show as U+FFFD.
QString displayString(const Text& gbk);

}  // namespace pelloran
