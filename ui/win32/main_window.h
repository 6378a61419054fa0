#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "run/window.h"
#include "ui/window/read_back_edits.h"
#include "values/text.h"

namespace pelloran {

/// The one window, made of Win32 controls; what its two buttons ask for is the program's to
/// connect.
class MainWindow : public window::ReadBackEdits<std::wstring> {
public:
    /// Creates and shows the window; `valid()` tells whether every part of it was made.
    explicit MainWindow(HINSTANCE instance);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    bool valid() const noexcept { return window_ != nullptr; }
    HWND handle() const noexcept { return window_; }
    /// Handles the keys the window keeps for itself (Tab, Shift+Tab, Esc, F1); true when the
    /// message went no further.
    bool preTranslate(const MSG& message);
    /// What 按钮1 (选择文件夹) and 按钮2 (开始替换) do when clicked.
    void onFolderListingRequested(std::function<void()> request);
    void onReplacementRequested(std::function<void()> request);
    /// Runs `work` as a click runs: under the wait cursor, the list drawn once when it ends.
    void runBusy(const std::function<void()>& work);

    int itemCount() const override;
    Text itemText(int index) const override;
    int addItem(const Text& text) override;
    void clearItems() override;

private:
    std::wstring boxText(EditBox box) const override;
    void setBoxText(EditBox box, const std::wstring& text) override;
    std::wstring displayed(const Text& gbk) const override;
    std::wstring displayedUtf8(std::string_view utf8) const override;
    std::optional<Text> gbkOf(const std::wstring& shown) const override;

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    bool createControls(HINSTANCE instance);
    void moveFocus(bool backwards);
    HWND edit(EditBox box) const;
    /// Draws the list again after addItem filled it with drawing off.
    void endFilling();

    HWND window_ = nullptr;
    HWND list_ = nullptr;
    std::array<HWND, 3> edits_{};
    HWND lastFocus_ = nullptr;
    HBRUSH white_ = nullptr;
    bool filling_ = false;  // items are being added with the list's drawing off
    std::function<void()> folderListingRequested_;
    std::function<void()> replacementRequested_;
};

}  // namespace pelloran
