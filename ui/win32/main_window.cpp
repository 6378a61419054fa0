/*
 * Builds the program's single window from Win32 controls laid out by the window::kControls table,
 * and answers the text-box and list calls its base class makes. The constructor registers the
 * frame and label classes, creates the frame centred on the screen, then has createControls make
 * every control and cache the edit and list handles. createControls uses window_ as the parent,
 * which windowProcedure sets when WM_NCCREATE arrives inside CreateWindowExW. Button clicks reach
 * the callbacks given to onFolderListingRequested and onReplacementRequested through runBusy.
 * addItem turns the list's drawing off, and only runBusy, through endFilling, turns it back on.
 */
#include "ui/win32/main_window.h"

#include <windowsx.h>

#include <utility>

#include "charsets/wide.h"
#include "ui/win32/window_procedure.h"
#include "ui/window/layout.h"

namespace pelloran {

namespace {

constexpr wchar_t kWindowClass[] = L"PelloranMainWindow";
constexpr wchar_t kLabelClass[] = L"PelloranLabel";

// None of these styles holds WS_VISIBLE: every control is created hidden, and the constructor
// shows them together once all of them exist.
constexpr DWORD kEditStyle = ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kButtonStyle = BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_TABSTOP;
constexpr DWORD kListStyle =
    LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;

// The Win32 class and styles of each kind of control.
struct ControlClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

// Any kind that no case matches falls out of the switch, so a label, like any unlisted kind, gets
// the self-drawn label class with no extra styles.
ControlClass controlClass(window::ControlKind kind) {
    switch (kind) {
        case window::ControlKind::edit:
            return {L"EDIT", kEditStyle, WS_EX_CLIENTEDGE};
        case window::ControlKind::button:
            return {L"BUTTON", kButtonStyle, 0};
        case window::ControlKind::list:
            return {L"LISTBOX", kListStyle, WS_EX_CLIENTEDGE};
        case window::ControlKind::label:
            break;
    }
    return {kLabelClass, 0, 0};
}

// A stock object, so it is shared and never deleted.
HFONT guiFont() { return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

// Paints the label itself: a button-face background and black, single-line text in the GUI font,
// centred vertically. WM_ERASEBKGND is answered as done because WM_PAINT fills the whole client
// area anyway.
LRESULT CALLBACK labelProcedure(HWND label, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(label, &paint);
        RECT area;
        ::GetClientRect(label, &area);
        ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
        // The buffer holds 64 characters, so GetWindowTextW copies at most 63 of them plus the
        // terminator, and longer label text is cut.
        wchar_t text[64] = {};
        ::GetWindowTextW(label, text, 64);
        // The old font is put back before EndPaint, so the device context is left as it was found.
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

// Returns true at once if the class is already registered for this instance, so a second window in
// the same process does not fail here. With a NULL_BRUSH background the class erases nothing, and
// each procedure paints its own background.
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

// Asks for the length plus one for the terminator, then shrinks to the count actually copied, so
// the result holds no trailing NUL. An empty window gives a one-character buffer, a copy of 0 and
// an empty string.
std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

// On any early return window_ stays null, so valid() reports false. Only the big icon goes into
// the frame class; the small one is sent to the window once it exists.
MainWindow::MainWindow(HINSTANCE instance) {
    using window::kOuterHeight;
    using window::kOuterWidth;
    const HICON bigIcon = static_cast<HICON>(
        ::LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    const HICON smallIcon = static_cast<HICON>(
        ::LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    if (!registerClass(instance, kWindowClass, windowProcedure, bigIcon) ||
        !registerClass(instance, kLabelClass, labelProcedure, nullptr)) {
        return;
    }
    // Centred on the primary screen: for example, a 1920-pixel-wide screen and an outer width of
    // 640 give x = (1920 - 640) / 2 = 640.
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - kOuterWidth) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - kOuterHeight) / 2;
    // If the caption cannot be converted, the window has an empty caption.
    const std::wstring caption = wideFromUtf8(window::kCaption).value_or(std::wstring());
    // Passing this as the creation parameter is what lets windowProcedure find this object and set
    // window_ during the call.
    const HWND created = ::CreateWindowExW(
        0, kWindowClass, caption.c_str(),
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x, y,
        kOuterWidth, kOuterHeight, nullptr, nullptr, instance, this);
    if (!created) return;
    RECT frame;
    ::GetWindowRect(created, &frame);
    // If the frame did not come out at the requested outer size, it is set to that size again at
    // the same place.
    if (frame.right - frame.left != kOuterWidth || frame.bottom - frame.top != kOuterHeight) {
        ::MoveWindow(created, x, y, kOuterWidth, kOuterHeight, TRUE);
    }
    ::SendMessageW(created, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    ::SendMessageW(created, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    ::SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    // The white brush answers WM_CTLCOLOREDIT and WM_CTLCOLORLISTBOX. The destructor destroys the
    // window before it deletes the brush, so no control is left holding a deleted brush.
    white_ = ::CreateSolidBrush(RGB(255, 255, 255));
    // Controls already made are children of the frame and go with it. window_ is cleared so that
    // valid() is false and the destructor does not destroy the frame a second time.
    if (!createControls(instance)) {
        ::DestroyWindow(created);
        window_ = nullptr;
        return;
    }
    // SW_SHOWNA shows each control without activating it; the frame itself is shown afterwards.
    for (const window::Control& control : window::kControls) {
        ::ShowWindow(::GetDlgItem(created, control.id), SW_SHOWNA);
    }
    ::ShowWindow(created, SW_SHOW);
    ::UpdateWindow(created);
}

// Only a window that is still held is destroyed. Its user-data slot is zeroed first, while this
// object is already being torn down.
MainWindow::~MainWindow() {
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (white_) ::DeleteObject(white_);
}

// Makes the controls in table order, each with its id as its child-window identifier, and stops at
// the first one that fails. It then looks up the three edit boxes by kEditBoxes, so edits_[i] is
// the box whose slot is i.
bool MainWindow::createControls(HINSTANCE instance) {
    for (const window::Control& control : window::kControls) {
        const ControlClass kind = controlClass(control.kind);
        const std::wstring text = wideFromUtf8(control.text).value_or(std::wstring());
        const HWND made = ::CreateWindowExW(
            kind.exStyle, kind.name, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | kind.style,
            control.left, control.top, control.width, control.height, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
        if (!made) return false;
        ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    }
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        edits_[i] = ::GetDlgItem(window_, window::kEditBoxes[i]);
    }
    // EM_LIMITTEXT with 0 raises the box's text limit to the largest allowed. The caret is put at
    // the start and scrolled into view.
    for (HWND box : edits_) {
        ::SendMessageW(box, EM_LIMITTEXT, 0, 0);
        ::SendMessageW(box, EM_SETSEL, 0, 0);
        ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
    }
    list_ = ::GetDlgItem(window_, window::kFileList);
    // The list's rows are made one pixel taller; if the height cannot be read, they are left as
    // they are.
    const LRESULT itemHeight = ::SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0);
    if (itemHeight != LB_ERR) ::SendMessageW(list_, LB_SETITEMHEIGHT, 0, itemHeight + 1);
    ::SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return true;
}

// When windowOwner finds no owner, the default procedure answers. Otherwise the handle is kept
// from WM_NCCREATE, the first message, before handle sees it.
LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = windowOwner<MainWindow>(window, message, l);
    if (!self) return ::DefWindowProcW(window, message, w, l);
    if (message == WM_NCCREATE) self->window_ = window;
    return self->handle(message, w, l);
}

// answerEnding gets first look at every message; whatever it answers goes no further.
LRESULT MainWindow::handle(UINT message, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    if (answerEnding(window_, message, result)) return result;
    switch (message) {
        // Only the update rectangle is filled, since the class brush erases nothing.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = ::BeginPaint(window_, &paint);
            ::FillRect(dc, &paint.rcPaint, ::GetSysColorBrush(COLOR_BTNFACE));
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        // Edits and the list are drawn black on white. The returned brush must outlive the
        // controls.
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX: {
            const HDC dc = reinterpret_cast<HDC>(w);
            ::SetTextColor(dc, RGB(0, 0, 0));
            ::SetBkColor(dc, RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(white_);
        }
        // Only a click on one of the two buttons, with a callback set, runs anything; every other
        // command is swallowed with 0.
        case WM_COMMAND:
            if (HIWORD(w) == BN_CLICKED) {
                if (LOWORD(w) == window::kChooseButton && folderListingRequested_) {
                    runBusy(folderListingRequested_);
                }
                if (LOWORD(w) == window::kRunButton && replacementRequested_) {
                    runBusy(replacementRequested_);
                }
            }
            return 0;
        // On deactivation the focused child is remembered so that WM_SETFOCUS can give it back;
        // the message then goes on to the default procedure.
        case WM_ACTIVATE:
            if (LOWORD(w) == WA_INACTIVE) {
                const HWND focused = ::GetFocus();
                if (focused && ::GetParent(focused) == window_) lastFocus_ = focused;
            }
            break;
        // Falls back to the first visible, enabled control in kTabOrder when no remembered control
        // still exists. If none qualifies, focus stays where it is.
        case WM_SETFOCUS:
            if (lastFocus_ && ::IsWindow(lastFocus_)) {
                ::SetFocus(lastFocus_);
            } else {
                for (int id : window::kTabOrder) {
                    const HWND control = ::GetDlgItem(window_, id);
                    if (::IsWindowVisible(control) && ::IsWindowEnabled(control)) {
                        ::SetFocus(control);
                        break;
                    }
                }
            }
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

void MainWindow::onFolderListingRequested(std::function<void()> request) {
    folderListingRequested_ = std::move(request);
}

void MainWindow::onReplacementRequested(std::function<void()> request) {
    replacementRequested_ = std::move(request);
}

// endFilling runs after the work, so a list the work filled is drawn once, and only then is the
// previous cursor restored.
void MainWindow::runBusy(const std::function<void()>& work) {
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    work();
    endFilling();
    ::SetCursor(previous);
}

// Does nothing unless addItem turned the list's drawing off.
void MainWindow::endFilling() {
    if (!filling_) return;
    filling_ = false;
    ::SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list_, nullptr, TRUE);
}

// Only key-downs aimed at the frame or one of its direct children that is enabled are looked at. A
// true result keeps the message from TranslateMessage and DispatchMessageW.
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
            // Ctrl+Tab and Alt+Tab are left to the system.
            if (control || alt) return false;
            moveFocus(shift);
            return true;
        case VK_ESCAPE:
            // Only a bare Esc closes; it posts WM_CLOSE as the close box does.
            if (shift || control || alt) return false;
            ::SendMessageW(window_, WM_CLOSE, 0, 0);
            return true;
        case VK_F1:
            return true;  // no help
        default:
            return false;  // Enter included: there is no default button, so it starts nothing
    }
}

// Finds the focused control's place in kTabOrder, the last match if an id repeats. GetDlgCtrlID of
// no window gives 0, which normally matches nothing.
void MainWindow::moveFocus(bool backwards) {
    using window::kTabOrder;
    constexpr int kCount = static_cast<int>(kTabOrder.size());
    const int focusedId = ::GetDlgCtrlID(::GetFocus());
    int at = -1;
    for (int i = 0; i < kCount; ++i) {
        if (kTabOrder[i] == focusedId) at = i;
    }
    for (int step = 1; step <= kCount; ++step) {
        // With nothing focused, moving forward starts from -1, so step 1 lands on index 0, and
        // moving backward starts from 0, so step 1 lands on the last index.
        const int start = at < 0 ? (backwards ? 0 : -1) : at;
        // The double modulo keeps the index non-negative: with 5 controls, at 0 and moving
        // backward, (0 - 1) % 5 is -1, plus 5 gives 4, and 4 % 5 is 4.
        const int next = ((start + (backwards ? -step : step)) % kCount + kCount) % kCount;
        const HWND candidate = ::GetDlgItem(window_, kTabOrder[next]);
        // At most kCount candidates are tried, the last one being the focused control itself. If
        // none is visible and enabled, focus does not move.
        if (::IsWindowVisible(candidate) && ::IsWindowEnabled(candidate)) {
            ::SetFocus(candidate);
            return;
        }
    }
}

// window::slot turns the box into an index into edits_.
HWND MainWindow::edit(EditBox box) const { return edits_[window::slot(box)]; }

std::wstring MainWindow::boxText(EditBox box) const { return windowText(edit(box)); }

void MainWindow::setBoxText(EditBox box, const std::wstring& text) {
    ::SetWindowTextW(edit(box), text.c_str());
}

std::wstring MainWindow::displayed(const Text& gbk) const { return wideFromGbkForShow(gbk); }

std::wstring MainWindow::displayedUtf8(std::string_view utf8) const {
    return wideFromUtf8(utf8).value_or(std::wstring());
}

std::optional<Text> MainWindow::gbkOf(const std::wstring& shown) const {
    return gbkFromWide(shown);
}

int MainWindow::itemCount() const {
    return static_cast<int>(::SendMessageW(list_, LB_GETCOUNT, 0, 0));
}

// Returns an empty Text for an out-of-range index, a failed query, or text that gbkFromWide cannot
// give back.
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

// Returns the new item's index, or -1 if the list could not add it.
int MainWindow::addItem(const Text& text) {
    // A list box redraws itself, scroll bar included, after every item: under Wine 2,000 names
    // took seconds. It is drawn once, when the procedure that fills it ends (runBusy).
    if (!filling_) {
        filling_ = true;
        ::SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    }
    // Room made ahead, doubling, rather than a few items at a time.
    const int count = itemCount();
    // The test count & (count - 1) == 0 holds only for powers of two. At 256 items, room for 256
    // more is reserved, with 64 bytes of text each; at 512, room for 512 more, and so on.
    if (count >= 256 && (count & (count - 1)) == 0) {
        ::SendMessageW(list_, LB_INITSTORAGE, static_cast<WPARAM>(count),
                       static_cast<LPARAM>(count) * 64);
    }
    const std::wstring shown = wideFromGbkForShow(text);
    const LRESULT index =
        ::SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    // Every added item's data is set to 0.
    if (index == LB_ERR || index == LB_ERRSPACE) return -1;
    ::SendMessageW(list_, LB_SETITEMDATA, static_cast<WPARAM>(index), 0);
    return static_cast<int>(index);
}

// filling_ is left alone, so a list emptied during a fill stays undrawn until endFilling.
void MainWindow::clearItems() { ::SendMessageW(list_, LB_RESETCONTENT, 0, 0); }

}  // namespace pelloran
