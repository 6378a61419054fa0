#include "ui/win32/dialogs.h"

// shlobj.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <string>
#include <string_view>
#include <vector>

#include "charsets/encoding.h"
#include "charsets/wide.h"
#include "run/message_lines.h"
#include "ui/win32/chosen_folder.h"

namespace pelloran {

namespace {

struct WindowState {
    HWND window;
    BOOL enabled;
};

BOOL CALLBACK disableTopLevel(HWND window, LPARAM states) {
    if (::GetParent(window) == nullptr) {
        reinterpret_cast<std::vector<WindowState>*>(states)->push_back(
            {window, ::IsWindowEnabled(window)});
        ::EnableWindow(window, FALSE);
    }
    return TRUE;
}

// The active and the foreground window from before a dialog, to be put back after it. A box
// without an owner, closing while the program's windows are still disabled, leaves none of
// them active: the keyboard would reach nothing until the user clicked the window.
class FrontWindows {
public:
    FrontWindows() : active_(::GetActiveWindow()), foreground_(::GetForegroundWindow()) {
        if (!::IsWindow(active_)) active_ = nullptr;
    }
    HWND active() const noexcept { return active_; }
    void restore() const {
        if (::IsWindow(foreground_)) ::SetForegroundWindow(foreground_);
        if (::IsWindow(active_)) ::SetActiveWindow(active_);
    }

private:
    HWND active_;
    HWND foreground_;
};

// The message box's font on a screen context, to measure its lines with.
class MessageFont {
public:
    MessageFont() {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
        }
        if (dc_ && font_) previous_ = ::SelectObject(dc_, font_);
    }
    ~MessageFont() {
        if (previous_) ::SelectObject(dc_, previous_);
        if (font_) ::DeleteObject(font_);
        if (dc_) ::ReleaseDC(nullptr, dc_);
    }
    MessageFont(const MessageFont&) = delete;
    MessageFont& operator=(const MessageFont&) = delete;

    bool valid() const noexcept { return dc_ && previous_; }
    int width(std::wstring_view piece) const {
        SIZE size{};
        ::GetTextExtentPoint32W(dc_, piece.data(), static_cast<int>(piece.size()), &size);
        return static_cast<int>(size.cx);
    }

private:
    HDC dc_ = ::GetDC(nullptr);
    HFONT font_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// The message with line breaks wherever a line would be wider than three quarters of the work
// area, which leaves the box's margins and frame room. A box breaks lines at spaces only, and a
// path has none: a long one made the box wider than the screen.
std::wstring shownCopy(const std::wstring& message, HWND owner) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    const MessageFont font;
    if (!font.valid() ||
        !::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return message;
    }
    const int workWidth = monitor.rcWork.right - monitor.rcWork.left;
    return withLineBreaks(std::wstring_view(message), workWidth * 3 / 4,
                          [&](std::wstring_view piece) { return font.width(piece); });
}

}  // namespace

void Win32Dialogs::showMessage(const Text& message) {
    const FrontWindows front;
    ::MessageBoxW(nullptr, shownCopy(wideFromGbkForShow(message), front.active()).c_str(),
                  L"信息：", MB_OK | MB_TASKMODAL);
    front.restore();
}

std::string Win32Dialogs::chooseFolder(const Text& title) {
    const FrontWindows front;
    std::vector<WindowState> states;
    ::EnumThreadWindows(::GetCurrentThreadId(), disableTopLevel, reinterpret_cast<LPARAM>(&states));

    const std::wstring instruction = wideFromGbkForShow(title);
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = front.active();
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = instruction.c_str();
    info.ulFlags = BIF_EDITBOX;
    const ItemId item(::SHBrowseForFolderW(&info));

    for (const WindowState& state : states) {
        if (::IsWindow(state.window)) ::EnableWindow(state.window, state.enabled);
    }
    front.restore();

    if (!item) return {};
    const ChosenPath chosen = pathOfChosenItem(item.get());
    // A path that leads elsewhere would list, and later rewrite, another folder's files.
    if (chosen.outcome == ChosenPath::Outcome::notWhole) {
        showMessage(gbkLiteral("无法取得所选文件夹的完整路径"));
    }
    return utf8FromWide(chosen.path);
}

void showFatalError(const char* utf8Text) {
    const std::optional<std::wstring> text = wideFromUtf8(utf8Text);
    // Task-modal: the box may come up inside a procedure, which a click on the window must not
    // start again while the process is about to end.
    ::MessageBoxW(nullptr, text ? text->c_str() : L"", L"错误",
                  MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace pelloran
