#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string_view>

#include "run/window.h"
#include "ui/window/layout.h"
#include "ui/window/texts_last_set.h"
#include "values/text.h"

class QLineEdit;
class QListWidget;

namespace pelloran {

/// The one window: nine controls at fixed places, and the seven operations the procedures use.
class MainWindow : public QWidget, public WindowOperations {
    Q_OBJECT

public:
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
    QWidget* makeControl(const window::Control& control);
    void moveToCentre();
    void fitOuterSize();

    double scale_ = 1.0;  // of the layout, on top of Qt's own whole-number scale
    QSize outerSize_;

    std::array<QLineEdit*, 3> edits_{};  // indexed by EditBox; owned by the window
    QListWidget* list_ = nullptr;
    window::TextsLastSet<QString> lastSet_;
};

/// Shows GBK bytes as Unicode; bytes that are not valid GBK show as U+FFFD.
QString displayString(const Text& gbk);

}  // namespace pelloran
