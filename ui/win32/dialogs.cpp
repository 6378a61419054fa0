#include "ui/win32/dialogs.h"

// shlobj.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <string>
#include <vector>

#include "charsets/wide.h"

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

}  // namespace

void Win32Dialogs::showMessage(const Text& message) {
    ::MessageBoxW(nullptr, wideFromGbkForShow(message).c_str(), L"信息：", MB_OK | MB_TASKMODAL);
}

std::string Win32Dialogs::chooseFolder(const Text& title) {
    HWND active = ::GetActiveWindow();
    if (!::IsWindow(active)) active = nullptr;
    const HWND foreground = ::GetForegroundWindow();
    std::vector<WindowState> states;
    ::EnumThreadWindows(::GetCurrentThreadId(), disableTopLevel, reinterpret_cast<LPARAM>(&states));

    const std::wstring instruction = wideFromGbkForShow(title);
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = active;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = instruction.c_str();
    info.ulFlags = BIF_EDITBOX;
    PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info);

    for (const WindowState& state : states) {
        if (::IsWindow(state.window)) ::EnableWindow(state.window, state.enabled);
    }
    if (::IsWindow(foreground)) ::SetForegroundWindow(foreground);
    if (::IsWindow(active)) ::SetActiveWindow(active);

    if (!item) return {};
    // Room for the longest path Windows has: a chosen folder is never cut at MAX_PATH.
    std::vector<wchar_t> path(32768, L'\0');
    const bool found =
        ::SHGetPathFromIDListEx(item, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    ::CoTaskMemFree(item);
    if (!found) return {};
    return utf8FromWide(path.data());
}

void showFatalError(const char* utf8Text) {
    const std::optional<std::wstring> text = wideFromUtf8(utf8Text);
    ::MessageBoxW(nullptr, text ? text->c_str() : L"", L"错误", MB_OK | MB_ICONERROR);
}

}  // namespace pelloran
