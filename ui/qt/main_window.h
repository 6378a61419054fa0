#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string_view>

#include "run/window.h"
#include "ui/window/layout.h"
#include "ui/window/read_back_edits.h"
#include "values/text.h"

class QLineEdit;
class QListWidget;

namespace pelloran {

/// The one window: nine controls at fixed places, and the seven operations the procedures use.
class MainWindow : public QWidget, public window::ReadBackEdits<QString> {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    /// Asks Qt for whole-number scale factors only; the window scales its layout by what is
    /// left. Call before the application object is made.
    static void prepareScaling();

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
    QString boxText(EditBox box) const override;
    void setBoxText(EditBox box, const QString& text) override;
    QString displayed(const Text& gbk) const override;
    QString displayedUtf8(std::string_view utf8) const override;
    std::optional<Text> gbkOf(const QString& shown) const override;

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
};

/// Shows GBK bytes as Unicode; bytes that are not valid GBK show as U+FFFD.
QString displayString(const Text& gbk);

}  // namespace pelloran
