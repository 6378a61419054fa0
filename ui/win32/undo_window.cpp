/*
 * Shows the replacement runs held by an UndoSession and the files of the chosen run, with buttons
 * to undo the chosen run, reload and close. runUndoWindow opens the journal, builds the session
 * and the window, chooses a first run, and runs a message loop that passes keys through
 * IsDialogMessageW. Both lists are virtual list views: showSession and showFiles copy each row
 * from the session into runRows_ and fileRows_ as wide strings, and notify answers the lists' text
 * requests from those vectors alone. Choosing, undoing and reloading each change the session under
 * a wait cursor and then call showSession.
 */
#include "ui/win32/undo_window.h"

// commctrl.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "charsets/wide.h"
#include "run/undo_session.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/window_procedure.h"
#include "ui/window/undo_layout.h"

namespace pelloran {

namespace {

namespace layout = undo_window;

// Registered once per module instance; registerWindowClass returns true when it already exists.
constexpr wchar_t kWindowClass[] = L"PelloranUndoWindow";

HFONT guiFont() { return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

// Text that cannot be converted shows as an empty string.
std::wstring wide(std::string_view utf8) { return wideFromUtf8(utf8).value_or(std::wstring()); }

// A row as the list shows it: its cells made wide once, so that drawing a virtual list asks
// nothing of the session.
template <typename Cells>
std::vector<std::wstring> wideCells(const Cells& cells) {
    std::vector<std::wstring> row;
    row.reserve(cells.size());
    for (const std::string& cell : cells) row.push_back(wide(cell));
    return row;
}

// Holds a reference to the session, which must outlive the window; runUndoWindow keeps both on its
// stack in that order.
class UndoWindow {
public:
    UndoWindow(HINSTANCE instance, UndoSession& session);
    ~UndoWindow();
    UndoWindow(const UndoWindow&) = delete;
    UndoWindow& operator=(const UndoWindow&) = delete;

    bool valid() const noexcept { return window_ != nullptr; }
    HWND handle() const noexcept { return window_; }
    /// Chooses the newest run that touched the folder, else the newest run.
    void chooseFirst(const std::optional<std::string>& folderUtf8);

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    bool createControls(HINSTANCE instance);
    LRESULT notify(const NMHDR& header);
    void onCommand(int id);
    void choose(int run);
    void undoChosen();
    void reload();
    /// Shows what the session holds now: runs, the chosen run, its files, the summary.
    void showSession();
    void showFiles();
    template <typename Work>
    void busy(Work work);

    UndoSession& session_;
    HWND window_ = nullptr;
    HWND runs_ = nullptr;
    HWND files_ = nullptr;
    HWND summary_ = nullptr;
    HWND undo_ = nullptr;
    HWND lastFocus_ = nullptr;
    // One vector of cells per row; the vector's index is the list's row number and a cell's index
    // is its column.
    std::vector<std::vector<std::wstring>> runRows_;
    std::vector<std::vector<std::wstring>> fileRows_;
    bool showing_ = false;  // selection changes the window makes itself choose nothing
};

// The class background is the button-face brush, so the default procedure erases the client area
// and handle needs no WM_PAINT of its own. Only the big icon is set here.
bool registerWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    if (::GetClassInfoExW(instance, kWindowClass, &windowClass)) return true;
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kWindowClass;
    windowClass.hIcon = static_cast<HICON>(
        ::LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    return ::RegisterClassExW(&windowClass) != 0;
}

// Loads the common-controls list view class first. On any early return window_ stays null and
// valid() is false.
UndoWindow::UndoWindow(HINSTANCE instance, UndoSession& session) : session_(session) {
    using layout::kOuterHeight;
    using layout::kOuterWidth;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    if (!::InitCommonControlsEx(&controls) || !registerWindowClass(instance, windowProcedure)) {
        return;
    }
    // Centred in the work area, so that the task bar never hides the buttons.
    RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // For example, a 1920 by 1040 work area at the origin and an outer width of 800 give x = (1920
    // - 800) / 2 = 560.
    const int x = work.left + (work.right - work.left - kOuterWidth) / 2;
    const int y = work.top + (work.bottom - work.top - kOuterHeight) / 2;
    const std::wstring caption = wide(layout::kCaption);
    // WS_EX_CONTROLPARENT lets IsDialogMessageW move through the child controls with Tab.
    const HWND created = ::CreateWindowExW(
        WS_EX_CONTROLPARENT, kWindowClass, caption.c_str(),
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x, y,
        kOuterWidth, kOuterHeight, nullptr, nullptr, instance, this);
    if (!created) return;
    const HICON smallIcon = static_cast<HICON>(
        ::LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    ::SendMessageW(created, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    ::SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    // Clearing window_ keeps the destructor from destroying the frame again; controls already made
    // go with the frame.
    if (!createControls(instance)) {
        ::DestroyWindow(created);
        window_ = nullptr;
        return;
    }
    // The lists hold their rows before the first paint, and the run list takes the focus once the
    // window is up.
    showSession();
    ::ShowWindow(created, SW_SHOW);
    ::UpdateWindow(created);
    ::SetFocus(runs_);
}

UndoWindow::~UndoWindow() {
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

// Labels are STATIC with SS_NOPREFIX, so an ampersand shows as itself. Unlike the main window,
// every control is visible from creation. Making controls stops at the first failure.
bool UndoWindow::createControls(HINSTANCE instance) {
    for (const layout::Control& control : layout::kControls) {
        const wchar_t* className = L"STATIC";
        DWORD style = SS_LEFT | SS_NOPREFIX;
        DWORD exStyle = 0;
        if (control.kind == layout::ControlKind::list) {
            className = WC_LISTVIEWW;
            // Virtual: the rows stay in this window's vectors, and 10,000 of them list at once.
            style = LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP;
            exStyle = WS_EX_CLIENTEDGE;
        } else if (control.kind == layout::ControlKind::button) {
            className = L"BUTTON";
            style = BS_PUSHBUTTON | WS_TABSTOP;
        }
        // A list's window text is what a screen reader names it by; it shows nowhere.
        const std::wstring text =
            wide(control.kind == layout::ControlKind::list ? control.accessibleName : control.text);
        const HWND made = ::CreateWindowExW(
            exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
            control.left, control.top, control.width, control.height, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
        if (!made) return false;
        ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    }
    runs_ = ::GetDlgItem(window_, layout::kRunList);
    files_ = ::GetDlgItem(window_, layout::kFileList);
    summary_ = ::GetDlgItem(window_, layout::kSummaryLabel);
    undo_ = ::GetDlgItem(window_, layout::kUndoButton);
    // Full-row selection and tooltips for cut-off text, then one column per layout entry, inserted
    // in order with its sub-item equal to its position, so column i shows cell i of a row.
    const auto addColumns = [](HWND list, const auto& columns) {
        ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                       LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
        int index = 0;
        for (const layout::Column& column : columns) {
            std::wstring header = wide(column.header);
            LVCOLUMNW item{};
            item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            // The header string lives until after the send, which is all the pointer needs.
            item.pszText = header.data();
            item.cx = column.width;
            item.iSubItem = index;
            ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(&item));
            ++index;
        }
    };
    addColumns(runs_, layout::kRunColumns);
    addColumns(files_, layout::kFileColumns);
    // Tab follows the z-order: the controls that take the focus go in the described order,
    // each label stays where it was made, before what it names.
    HWND after = HWND_TOP;
    std::size_t nextInTab = 0;
    // For example, with controls made as label A, list R, label B, list F and button U, and a tab
    // order of F, R, U, the z-order becomes A, F, B, R, U. Once kTabOrder runs out, remaining
    // controls keep their own ids.
    for (const layout::Control& control : layout::kControls) {
        int id = control.id;
        if (control.kind != layout::ControlKind::label && nextInTab < layout::kTabOrder.size()) {
            id = layout::kTabOrder[nextInTab++];
        }
        const HWND made = ::GetDlgItem(window_, id);
        ::SetWindowPos(made, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = made;
    }
    return true;
}

LRESULT CALLBACK UndoWindow::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // The same routing as the main window: with no owner, the default procedure answers; otherwise
    // window_ is taken from WM_NCCREATE.
    auto* self = windowOwner<UndoWindow>(window, message, l);
    if (!self) return ::DefWindowProcW(window, message, w, l);
    if (message == WM_NCCREATE) self->window_ = window;
    return self->handle(message, w, l);
}

LRESULT UndoWindow::handle(UINT message, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    // answerEnding gets first look at every message; whatever it answers goes no further.
    if (answerEnding(window_, message, result)) return result;
    switch (message) {
        case WM_NOTIFY:
            return notify(*reinterpret_cast<const NMHDR*>(l));
        case WM_COMMAND:
            if (HIWORD(w) == BN_CLICKED) onCommand(LOWORD(w));
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(w) == WA_INACTIVE) {
                const HWND focused = ::GetFocus();
                if (focused && ::GetParent(focused) == window_) lastFocus_ = focused;
            }
            break;
        // Gives the focus back to the control remembered at deactivation if it still exists and is
        // enabled, otherwise to the run list.
        case WM_SETFOCUS:
            ::SetFocus(lastFocus_ && ::IsWindow(lastFocus_) && ::IsWindowEnabled(lastFocus_)
                           ? lastFocus_
                           : runs_);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

void UndoWindow::onCommand(int id) {
    switch (id) {
        case IDCANCEL:  // Esc, through IsDialogMessage
        case layout::kCloseButton:
            ::SendMessageW(window_, WM_CLOSE, 0, 0);
            break;
        case layout::kUndoButton:
            undoChosen();
            break;
        case layout::kRefreshButton:
            reload();
            break;
        default:
            break;  // Enter (IDOK) starts nothing: undoing is never one stray key away
    }
}

// Notifications from anything but the two lists are ignored; the sender picks which row vector
// answers.
LRESULT UndoWindow::notify(const NMHDR& header) {
    if (header.hwndFrom != runs_ && header.hwndFrom != files_) return 0;
    const auto& rows = header.hwndFrom == runs_ ? runRows_ : fileRows_;
    switch (header.code) {
        case LVN_GETDISPINFOW: {
            // Copies the asked-for cell into the list's buffer, cut to cchTextMax - 1 characters
            // plus a terminator: a 300-character path with cchTextMax 260 shows its first 259. A
            // zero or negative room writes nothing. A missing row or cell shows empty, and a
            // negative iItem cast to size_t fails the row test.
            LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
            if (!(item.mask & LVIF_TEXT) || item.cchTextMax <= 0) return 0;
            const auto row = static_cast<std::size_t>(item.iItem);
            const auto cell = static_cast<std::size_t>(item.iSubItem);
            const std::wstring* text =
                row < rows.size() && cell < rows[row].size() ? &rows[row][cell] : nullptr;
            const std::size_t room = static_cast<std::size_t>(item.cchTextMax) - 1;
            const std::size_t length = text ? std::min(text->size(), room) : 0;
            if (text) text->copy(item.pszText, length);
            item.pszText[length] = L'\0';
            return 0;
        }
        // Only a run row that has just become selected chooses it, and only when showSession is
        // not the one selecting it.
        case LVN_ITEMCHANGED: {
            const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
            if (header.hwndFrom == runs_ && !showing_ && (change.uNewState & LVIS_SELECTED) &&
                !(change.uOldState & LVIS_SELECTED) && change.iItem >= 0) {
                choose(change.iItem);
            }
            return 0;
        }
        default:
            return 0;
    }
}

// The wait cursor is shown only around the session work; the lists are refilled afterwards by the
// caller's showSession.
template <typename Work>
void UndoWindow::busy(Work work) {
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    work();
    ::SetCursor(previous);
}

// With no runs nothing is chosen. Without a folder, or when newestTouching gives no run, index 0
// is chosen.
void UndoWindow::chooseFirst(const std::optional<std::string>& folderUtf8) {
    if (session_.runCount() == 0) return;
    std::optional<std::size_t> first;
    if (folderUtf8) first = session_.newestTouching(*folderUtf8);
    choose(static_cast<int>(first.value_or(0)));
}

// An index outside the session's runs is ignored.
void UndoWindow::choose(int run) {
    if (run < 0 || static_cast<std::size_t>(run) >= session_.runCount()) return;
    busy([&] { session_.choose(static_cast<std::size_t>(run)); });
    showSession();
}

// Does nothing unless the session can undo and has a chosen run. The question quotes cells 0, 2
// and 3 of that run's row. Cancel, or closing the box, leaves the session untouched.
void UndoWindow::undoChosen() {
    if (!session_.canUndo() || !session_.chosen()) return;
    // Asked once for the whole run, as the Linux window asks.
    const UndoRunRow& run = session_.run(*session_.chosen());
    const std::wstring question =
        wide("撤销 " + run.cells[0] + " 的替换（“" + run.cells[2] + "” → “" + run.cells[3] +
             "”）？仍是这次替换结果的文件将恢复原内容。");
    if (::MessageBoxW(window_, question.c_str(), L"确认撤销", MB_OKCANCEL | MB_ICONQUESTION) !=
        IDOK) {
        return;
    }
    busy([&] { session_.undoChosen(); });
    showSession();
}

void UndoWindow::reload() {
    busy([&] { session_.reload(); });
    showSession();
}

// showing_ stays set for the whole refresh, so the LVN_ITEMCHANGED sent by LVM_SETITEMSTATE does
// not call choose again, which would refresh again from inside this one.
void UndoWindow::showSession() {
    showing_ = true;
    runRows_.clear();
    runRows_.reserve(session_.runCount());
    for (std::size_t i = 0; i < session_.runCount(); ++i) {
        runRows_.push_back(wideCells(session_.run(i).cells));
    }
    ::SendMessageW(runs_, LVM_SETITEMCOUNT, static_cast<WPARAM>(runRows_.size()), 0);
    // Index -1 with state 0 clears selection and focus from every row; the chosen row then gets
    // both back and is scrolled into view.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(runs_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&state));
    // With no chosen run, no row is left selected.
    if (const std::optional<std::size_t> chosen = session_.chosen()) {
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(runs_, LVM_SETITEMSTATE, *chosen, reinterpret_cast<LPARAM>(&state));
        ::SendMessageW(runs_, LVM_ENSUREVISIBLE, *chosen, FALSE);
    }
    ::InvalidateRect(runs_, nullptr, TRUE);
    showFiles();
    ::SetWindowTextW(summary_, wide(session_.summary()).c_str());
    // A disabled button would hold the focus where no key reaches.
    if (!session_.canUndo() && ::GetFocus() == undo_) ::SetFocus(runs_);
    ::EnableWindow(undo_, session_.canUndo());
    showing_ = false;
}

// Rebuilds the file rows from the session and scrolls the list back to its first row.
void UndoWindow::showFiles() {
    fileRows_.clear();
    fileRows_.reserve(session_.fileCount());
    for (std::size_t i = 0; i < session_.fileCount(); ++i) {
        fileRows_.push_back(wideCells(session_.file(i).cells));
    }
    ::SendMessageW(files_, LVM_SETITEMCOUNT, static_cast<WPARAM>(fileRows_.size()), 0);
    ::SendMessageW(files_, LVM_ENSUREVISIBLE, 0, FALSE);
    ::InvalidateRect(files_, nullptr, TRUE);
}

}  // namespace

// Exits with -1 if the window cannot be made. Otherwise it exits with WM_QUIT's wParam, or -1 when
// GetMessageW fails.
int runUndoWindow(HINSTANCE instance, const std::optional<std::string>& folderUtf8) {
    std::string failure;
    // Whatever openUndoJournal writes into failure is handed to the session together with the
    // journal.
    std::unique_ptr<UndoJournal> journal = openUndoJournal({}, failure);
    UndoSession session(std::move(journal), failure);
    UndoWindow window(instance, session);
    if (!window.valid()) {
        showFatalError("启动窗口加载失败。");
        return -1;
    }
    window.chooseFirst(folderUtf8);
    MSG message{};
    BOOL got = 0;
    // GetMessageW returns 0 on WM_QUIT and -1 on an error; both end the loop.
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        // Tab, Shift+Tab, Esc and the arrows of a list, as in a dialog box.
        if (window.handle() && ::IsDialogMessageW(window.handle(), &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : -1;
}

}  // namespace pelloran
