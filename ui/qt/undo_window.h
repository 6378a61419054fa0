#pragma once

#include <QWidget>
#include <functional>
#include <string_view>

#include "run/undo_session.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace pelloran {

class RunRows;
class FileRows;

/// The undo window: the kept runs, newest first; what undoing the chosen one would do, file by
/// file; 撤销 does it and each file's row tells what became of it, with one summary line.
class UndoWindow : public QWidget {
    Q_OBJECT

public:
    explicit UndoWindow(UndoSession& session, QWidget* parent = nullptr);

    /// Chooses the newest run that touched `folderUtf8` (absolute); none chosen when no run did.
    void chooseRunOf(std::string_view folderUtf8);

    /// Asks whether to undo, with the question given; yes when it returns true. A question box
    /// by default; tests answer it themselves.
    std::function<bool(const QString& question)> confirm;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeControl(std::size_t index);
    void runChosen(int row);
    void undo();
    void reload();
    void relist();
    void showState();

    UndoSession& session_;
    RunRows* runRows_ = nullptr;
    FileRows* fileRows_ = nullptr;
    QTreeView* runList_ = nullptr;
    QTreeView* fileList_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    double scale_ = 1.0;
    bool relisting_ = false;  // the runs are shown again, not chosen by the user
};

/// Opens the user's journal and shows the undo window on it until it is closed; preselects
/// the newest run that touched `folderUtf8` when one is given. Returns the exit code.
int runUndoWindow(std::string_view folderUtf8);

}  // namespace pelloran
