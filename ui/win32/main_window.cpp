#include "ui/win32/main_window.h"

#include <windowsx.h>

#include <vector>

#include "charsets/wide.h"

namespace pelloran {

namespace {

constexpr wchar_t kWindowClass[] = L"PelloranMainWindow";
constexpr wchar_t kLabelClass[] = L"PelloranLabel";
constexpr wchar_t kCaption[] = L"Pelloran BY:example.com";
constexpr int kWidth = 595;
constexpr int kHeight = 507;

struct ControlLayout {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    int left, top, width, height;
    DWORD style;
    DWORD exStyle;
};

constexpr DWORD kEditStyle = ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kButtonStyle = BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_TABSTOP;
constexpr DWORD kListStyle =
    LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;

// In the order of creation, which gives the identifiers.
constexpr ControlLayout kControls[] = {
    {kSearchEdit, L"EDIT", L"", 376, 120, 200, 32, kEditStyle, WS_EX_CLIENTEDGE},
    {kReplacementEdit, L"EDIT", L"", 376, 232, 200, 32, kEditStyle, WS_EX_CLIENTEDGE},
    {kFolderEdit, L"EDIT", L"", 24, 16, 328, 40, kEditStyle, WS_EX_CLIENTEDGE},
    {kChooseButton, L"BUTTON", L"选择文件夹", 376, 16, 96, 40, kButtonStyle, 0},
    {kFileList, L"LISTBOX", L"", 24, 104, 328, 344, kListStyle, WS_EX_CLIENTEDGE},
    {kFileLabel, kLabelClass, L"文件名", 24, 64, 144, 32, 0, 0},
    {kSearchLabel, kLabelClass, L"被替换文字", 432, 80, 72, 24, 0, 0},
    {kReplacementLabel, kLabelClass, L"替换文字", 432, 176, 80, 32, 0, 0},
    {kRunButton, L"BUTTON", L"开始替换", 424, 304, 88, 40, kButtonStyle, 0},
};

constexpr int kTabOrder[] = {kSearchEdit,   kReplacementEdit, kFolderEdit,
                             kChooseButton, kFileList,        kRunButton};

HFONT guiFont() { return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

LRESULT CALLBACK labelProcedure(HWND label, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(label, &paint);
        RECT area;
        ::GetClientRect(label, &area);
        ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
        wchar_t text[64] = {};
        ::GetWindowTextW(label, text, 64);
        const HGDIOBJ oldFont = ::SelectObject(dc, guiFont());
        ::SetTextColor(dc, RGB(0, 0, 0));
        ::SetBkMode(dc, TRANSPARENT);
        ::DrawTextW(dc, text, -1, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
        ::SelectObject(dc, oldFont);
        ::EndPaint(label, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return ::DefWindowProcW(label, message, w, l);
}

bool registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon) {
    WNDCLASSEXW windowClass{};
    if (::GetClassInfoExW(instance, name, &windowClass)) return true;
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = name;
    windowClass.hIcon = icon;
    return ::RegisterClassExW(&windowClass) != 0;
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, Dialogs& dialogs) {
    const HICON bigIcon = static_cast<HICON>(
        ::LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    const HICON smallIcon = static_cast<HICON>(
        ::LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    if (!registerClass(instance, kWindowClass, windowProcedure, bigIcon) ||
        !registerClass(instance, kLabelClass, labelProcedure, nullptr)) {
        return;
    }
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    const HWND window = ::CreateWindowExW(
        0, kWindowClass, kCaption,
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x, y, kWidth,
        kHeight, nullptr, nullptr, instance, this);
    if (!window) return;
    RECT frame;
    ::GetWindowRect(window, &frame);
    if (frame.right - frame.left != kWidth || frame.bottom - frame.top != kHeight) {
        ::MoveWindow(window, x, y, kWidth, kHeight, TRUE);
    }
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    white_ = ::CreateSolidBrush(RGB(255, 255, 255));
    if (!createControls(instance)) {
        ::DestroyWindow(window);
        window_ = nullptr;
        return;
    }
    procedures_ = std::make_unique<Procedures>(*this, dialogs, [] {
        // Only repaints during a long run: no input is taken while a procedure works.
        MSG message;
        while (::PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
    });
    for (const ControlLayout& layout : kControls) {
        ::ShowWindow(::GetDlgItem(window, layout.id), SW_SHOWNA);
    }
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
}

MainWindow::~MainWindow() {
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (white_) ::DeleteObject(white_);
}

bool MainWindow::createControls(HINSTANCE instance) {
    for (const ControlLayout& layout : kControls) {
        const HWND control = ::CreateWindowExW(
            layout.exStyle, layout.className, layout.text,
            WS_CHILD | WS_CLIPSIBLINGS | layout.style, layout.left, layout.top, layout.width,
            layout.height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)),
            instance, nullptr);
        if (!control) return false;
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    }
    edits_ = {::GetDlgItem(window_, kSearchEdit), ::GetDlgItem(window_, kReplacementEdit),
              ::GetDlgItem(window_, kFolderEdit)};
    for (HWND box : edits_) {
        ::SendMessageW(box, EM_LIMITTEXT, 0, 0);
        ::SendMessageW(box, EM_SETSEL, 0, 0);
        ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
    }
    list_ = ::GetDlgItem(window_, kFileList);
    const LRESULT itemHeight = ::SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0);
    if (itemHeight != LB_ERR) ::SendMessageW(list_, LB_SETITEMHEIGHT, 0, itemHeight + 1);
    ::SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return true;
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, w, l);
    return self->handle(message, w, l);
}

LRESULT MainWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = ::BeginPaint(window_, &paint);
            ::FillRect(dc, &paint.rcPaint, ::GetSysColorBrush(COLOR_BTNFACE));
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX: {
            const HDC dc = reinterpret_cast<HDC>(w);
            ::SetTextColor(dc, RGB(0, 0, 0));
            ::SetBkColor(dc, RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(white_);
        }
        case WM_COMMAND:
            if (HIWORD(w) == BN_CLICKED && procedures_) {
                if (LOWORD(w) == kChooseButton) runBusy(&Procedures::listFolder);
                if (LOWORD(w) == kRunButton) runBusy(&Procedures::runReplacement);
            }
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(w) == WA_INACTIVE) {
                const HWND focused = ::GetFocus();
                if (focused && ::GetParent(focused) == window_) lastFocus_ = focused;
            }
            break;
        case WM_SETFOCUS:
            if (lastFocus_ && ::IsWindow(lastFocus_)) {
                ::SetFocus(lastFocus_);
            } else {
                for (int id : kTabOrder) {
                    const HWND control = ::GetDlgItem(window_, id);
                    if (::IsWindowVisible(control) && ::IsWindowEnabled(control)) {
                        ::SetFocus(control);
                        break;
                    }
                }
            }
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_CLOSE:
            ::DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            window_ = nullptr;
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

void MainWindow::runBusy(void (Procedures::*procedure)()) {
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    ((*procedures_).*procedure)();
    endFilling();
    ::SetCursor(previous);
}

void MainWindow::endFilling() {
    if (!filling_) return;
    filling_ = false;
    ::SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list_, nullptr, TRUE);
}

void MainWindow::listFolderAt(std::string_view folderUtf8) {
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    procedures_->listFolderAt(folderUtf8);
    endFilling();
    ::SetCursor(previous);
}

bool MainWindow::preTranslate(const MSG& message) {
    if (!window_ || (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)) {
        return false;
    }
    if (message.hwnd != window_ && ::GetParent(message.hwnd) != window_) return false;
    if (!::IsWindowEnabled(message.hwnd)) return false;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    const bool control = ::GetKeyState(VK_CONTROL) < 0;
    const bool alt = ::GetKeyState(VK_MENU) < 0;
    switch (message.wParam) {
        case VK_TAB:
            if (control || alt) return false;
            moveFocus(shift);
            return true;
        case VK_ESCAPE:
            if (shift || control || alt) return false;
            ::SendMessageW(window_, WM_CLOSE, 0, 0);
            return true;
        case VK_F1:
            return true;  // no help
        default:
            return false;  // Enter included: there is no default button, so it starts nothing
    }
}

void MainWindow::moveFocus(bool backwards) {
    constexpr int kCount = static_cast<int>(std::size(kTabOrder));
    const int focusedId = ::GetDlgCtrlID(::GetFocus());
    int at = -1;
    for (int i = 0; i < kCount; ++i) {
        if (kTabOrder[i] == focusedId) at = i;
    }
    for (int step = 1; step <= kCount; ++step) {
        const int start = at < 0 ? (backwards ? 0 : -1) : at;
        const int next = ((start + (backwards ? -step : step)) % kCount + kCount) % kCount;
        const HWND candidate = ::GetDlgItem(window_, kTabOrder[next]);
        if (::IsWindowVisible(candidate) && ::IsWindowEnabled(candidate)) {
            ::SetFocus(candidate);
            return;
        }
    }
}

HWND MainWindow::edit(EditBox box) const { return edits_[static_cast<std::size_t>(box)]; }

std::optional<Text> MainWindow::getText(EditBox box) const {
    const std::size_t i = static_cast<std::size_t>(box);
    const std::wstring shown = windowText(edits_[i]);
    if (setBytes_[i] && shown == setShown_[i]) return setBytes_[i];
    return gbkFromWide(shown);
}

void MainWindow::setText(EditBox box, const Text& text) {
    const std::size_t i = static_cast<std::size_t>(box);
    setBytes_[i] = text;
    setShown_[i] = wideFromGbkForShow(text);
    ::SetWindowTextW(edit(box), setShown_[i].c_str());
}

void MainWindow::setTextUtf8(EditBox box, std::string_view utf8) {
    const std::size_t i = static_cast<std::size_t>(box);
    // Reading back goes through the strict conversion, which refuses what GBK cannot hold.
    setBytes_[i].reset();
    setShown_[i].clear();
    const std::optional<std::wstring> wide = wideFromUtf8(utf8);
    ::SetWindowTextW(edit(box), wide ? wide->c_str() : L"");
}

int MainWindow::itemCount() const {
    return static_cast<int>(::SendMessageW(list_, LB_GETCOUNT, 0, 0));
}

Text MainWindow::itemText(int index) const {
    if (index < 0 || index >= itemCount()) return Text();
    const LRESULT length = ::SendMessageW(list_, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return Text();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = ::SendMessageW(list_, LB_GETTEXT, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(text.data()));
    if (got == LB_ERR) return Text();
    text.resize(static_cast<std::size_t>(got));
    return gbkFromWide(text).value_or(Text());
}

int MainWindow::addItem(const Text& text) {
    // A list box redraws itself, scroll bar included, after every item: under Wine 2,000 names
    // took seconds. It is drawn once, when the procedure that fills it ends (runBusy).
    if (!filling_) {
        filling_ = true;
        ::SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    }
    // Room made ahead, doubling, rather than a few items at a time.
    const int count = itemCount();
    if (count >= 256 && (count & (count - 1)) == 0) {
        ::SendMessageW(list_, LB_INITSTORAGE, static_cast<WPARAM>(count),
                       static_cast<LPARAM>(count) * 64);
    }
    const std::wstring shown = wideFromGbkForShow(text);
    const LRESULT index =
        ::SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    if (index == LB_ERR || index == LB_ERRSPACE) return -1;
    ::SendMessageW(list_, LB_SETITEMDATA, static_cast<WPARAM>(index), 0);
    return static_cast<int>(index);
}

void MainWindow::clearItems() { ::SendMessageW(list_, LB_RESETCONTENT, 0, 0); }

}  // namespace pelloran
