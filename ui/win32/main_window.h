#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "run/procedures.h"
#include "run/window.h"
#include "values/text.h"

namespace pelloran {

/// Control identifiers, in the order the controls are created.
enum ControlId : int {
    kSearchEdit = 100,        // 编辑框1
    kReplacementEdit = 110,   // 编辑框2
    kFolderEdit = 120,        // 编辑框3
    kChooseButton = 130,      // 按钮1
    kFileList = 140,          // 列表框1
    kFileLabel = 150,         // 标签1
    kSearchLabel = 160,       // 标签2
    kReplacementLabel = 170,  // 标签3
    kRunButton = 180,         // 按钮2
};

/// The one window, made of Win32 controls; its two buttons start the shared procedures.
class MainWindow : public WindowOperations {
public:
    /// Creates and shows the window; `valid()` tells whether every part of it was made.
    MainWindow(HINSTANCE instance, Dialogs& dialogs);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    bool valid() const noexcept { return window_ != nullptr; }
    HWND handle() const noexcept { return window_; }
    /// Handles the keys the window keeps for itself (Tab, Shift+Tab, Esc, F1); true when the
    /// message went no further.
    bool preTranslate(const MSG& message);
    /// Lists a folder given at start (absolute, UTF-8) as 选择文件夹 lists a chosen one.
    void listFolderAt(std::string_view folderUtf8);

    std::optional<Text> getText(EditBox box) const override;
    void setText(EditBox box, const Text& text) override;
    void setTextUtf8(EditBox box, std::string_view utf8) override;
    int itemCount() const override;
    Text itemText(int index) const override;
    int addItem(const Text& text) override;
    void clearItems() override;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    bool createControls(HINSTANCE instance);
    void moveFocus(bool backwards);
    HWND edit(EditBox box) const;
    void runBusy(void (Procedures::*procedure)());
    /// Draws the list again after addItem filled it with drawing off.
    void endFilling();

    HWND window_ = nullptr;
    HWND list_ = nullptr;
    std::array<HWND, 3> edits_{};
    // What setText last put in each box, and how it was shown: read back as set, even bytes
    // that are no valid GBK.
    std::array<std::optional<Text>, 3> setBytes_;
    std::array<std::wstring, 3> setShown_;
    HWND lastFocus_ = nullptr;
    HBRUSH white_ = nullptr;
    bool filling_ = false;  // items are being added with the list's drawing off
    std::unique_ptr<Procedures> procedures_;
};

}  // namespace pelloran
