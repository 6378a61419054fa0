// Uses pelloran.exe as a person would, from another process of the same Wine prefix: finds
// the window by its caption and the controls by their identifiers, checks them, walks them
// with the keyboard (--keys), lists a folder first (--first), chooses a folder through the
// chooser's tree, fills both texts, runs, and reads and dismisses each message box; then closes
// it with Esc, or, given a second folder, runs there until the program gives up with its fatal
// box. Prints what it saw, one item a line (UTF-8), for the script to compare; a message's line
// breaks, which only fit it to the screen, are left out. With --measure it only lists FOLDER and
// prints how long that took. With --listed, only reads what the program shows after starting on
// a folder, and closes it. With --undo-window, reads the undo window (pelloran.exe --undo),
// walks it with the keyboard, undoes the chosen run when told to, and closes it.
// Usage: window_driver [--keys] [--first FOLDER] DRIVE FOLDER SEARCH REPLACEMENT [FATAL_FOLDER]
//        window_driver --listed
//        window_driver --undo-window [undo]
//        (folders and texts as UTF-8 hex, a folder's levels joined by '\'; the program is
//        started by the caller)

// commctrl.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

int failures = 0;

void fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
}

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    std::string out(wide.size() * 4, '\0');
    out.resize(static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

std::wstring fromHex(const wchar_t* hex) {
    std::string bytes;
    for (const wchar_t* p = hex; p[0] && p[1]; p += 2) {
        const wchar_t pair[3] = {p[0], p[1], 0};
        bytes.push_back(static_cast<char>(std::wcstoul(pair, nullptr, 16)));
    }
    std::wstring wide(bytes.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                              static_cast<int>(wide.size()))));
    return wide;
}

std::wstring textOf(HWND window) {
    const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// A message box's text as the program gave it: the box's copy may carry line breaks.
std::wstring messageOf(HWND box) {
    const HWND text = ::GetDlgItem(box, 0xFFFF);
    if (!text) return L"<no text>";
    std::wstring message = textOf(text);
    std::erase(message, L'\r');
    std::erase(message, L'\n');
    return message;
}

// A box wider than the work area has an end off the screen.
void checkFitsTheScreen(HWND box) {
    RECT frame{};
    RECT work{};
    ::GetWindowRect(box, &frame);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (frame.right - frame.left > work.right - work.left) {
        char what[96];
        std::snprintf(what, sizeof what, "a message box %ld px wide on a work area of %ld px",
                      frame.right - frame.left, work.right - work.left);
        fail(what);
    }
}

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// Each deadline is what an idle machine needs, times this: a busy one may be that much slower,
// and a wait whose event comes ends at once anyway.
constexpr ULONGLONG kPatience = 4;

template <typename Find>
HWND waitFor(Find find, int seconds = 30) {
    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG(seconds) * 1000 * kPatience;
    for (;;) {
        if (HWND found = find()) return found;
        if (::GetTickCount64() >= deadline) return nullptr;
        ::Sleep(100);
    }
}

struct DialogSearch {
    DWORD process;
    HWND found;
};

// A visible top-level dialog (message box or chooser) of the program.
HWND dialogOf(DWORD process) {
    DialogSearch search{process, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<DialogSearch*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && ::IsWindowVisible(window) && classOf(window) == L"#32770") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Memory in another process: item texts of a tree or list view are written by the control,
// in its own process, into a buffer made there.
class RemoteMemory {
public:
    RemoteMemory(DWORD process, std::size_t size)
        : process_(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                 process)) {
        if (process_) {
            at_ = static_cast<char*>(
                ::VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
        }
    }
    ~RemoteMemory() {
        if (at_) ::VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
        if (process_) ::CloseHandle(process_);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    char* at() const noexcept { return at_; }
    void write(const void* bytes, std::size_t size) {
        ::WriteProcessMemory(process_, at_, bytes, size, nullptr);
    }
    void read(std::size_t offset, void* bytes, std::size_t size) {
        ::ReadProcessMemory(process_, at_ + offset, bytes, size, nullptr);
    }

private:
    HANDLE process_;
    char* at_ = nullptr;
};

// A request of the form TVITEMW or LVITEMW whose text the control writes just behind it.
template <typename Item, typename Ask>
std::wstring remoteText(RemoteMemory& remote, Item request, Ask ask) {
    constexpr int kRoom = 500;
    if (!remote.at()) return {};
    request.pszText = reinterpret_cast<wchar_t*>(remote.at() + sizeof(Item));
    request.cchTextMax = kRoom;
    remote.write(&request, sizeof request);
    ask(reinterpret_cast<LPARAM>(remote.at()));
    wchar_t buffer[kRoom + 1] = {};
    remote.read(sizeof(Item), buffer, kRoom * sizeof(wchar_t));
    return buffer;
}
constexpr std::size_t kRemoteSize = sizeof(LVITEMW) + sizeof(TVITEMW) + 501 * sizeof(wchar_t);

class RemoteTree {
public:
    RemoteTree(HWND tree, DWORD process) : tree_(tree), remote_(process, kRemoteSize) {}

    std::wstring text(HTREEITEM item) {
        TVITEMW request{};
        request.mask = TVIF_TEXT;
        request.hItem = item;
        return remoteText(remote_, request,
                          [&](LPARAM at) { ::SendMessageW(tree_, TVM_GETITEMW, 0, at); });
    }

    // The first child whose text holds `part`, or, when `whole`, is exactly `part`.
    HTREEITEM child(HTREEITEM parent, const std::wstring& part, bool whole = false) {
        ::SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        HTREEITEM item = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
        for (; item; item = reinterpret_cast<HTREEITEM>(::SendMessageW(
                         tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            const std::wstring shown = text(item);
            if (whole ? shown == part : shown.find(part) != std::wstring::npos) return item;
        }
        return nullptr;
    }

private:
    HWND tree_;
    RemoteMemory remote_;
};

// The drive is two levels below the root (Desktop, My Computer); the folder's levels below it.
bool chooseThroughTree(HWND chooser, DWORD process, const std::wstring& drive,
                       const std::wstring& folder) {
    const HWND tree = ::GetDlgItem(chooser, 14145);
    if (!tree || classOf(tree) != L"SysTreeView32") return false;
    RemoteTree remote(tree, process);
    const HTREEITEM root =
        reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    HTREEITEM driveItem = nullptr;
    ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    for (HTREEITEM level1 = reinterpret_cast<HTREEITEM>(
             ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
         level1 && !driveItem;
         level1 = reinterpret_cast<HTREEITEM>(
             ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(level1)))) {
        driveItem = remote.child(level1, L"(" + drive + L")");
    }
    if (!driveItem) return false;
    HTREEITEM folderItem = driveItem;
    for (std::size_t start = 0; start <= folder.size();) {
        const std::size_t end = std::min(folder.find(L'\\', start), folder.size());
        folderItem = remote.child(folderItem, folder.substr(start, end - start), true);
        if (!folderItem) return false;
        start = end + 1;
    }
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(folderItem));
    ::PostMessageW(chooser, WM_COMMAND, IDOK, 0);
    return true;
}

struct Expected {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    int left, top, width, height;
};

void checkControls(HWND window) {
    static const Expected kControls[] = {
        {100, L"Edit", L"", 376, 120, 200, 32},
        {110, L"Edit", L"", 376, 232, 200, 32},
        {120, L"Edit", L"", 24, 16, 328, 40},
        {130, L"Button", L"选择文件夹", 376, 16, 96, 40},
        {140, L"ListBox", L"", 24, 104, 328, 344},
        {150, L"PelloranLabel", L"文件名", 24, 64, 144, 32},
        {160, L"PelloranLabel", L"被替换文字", 432, 80, 72, 24},
        {170, L"PelloranLabel", L"替换文字", 432, 176, 80, 32},
        {180, L"Button", L"开始替换", 424, 304, 88, 40},
    };
    for (const Expected& e : kControls) {
        const HWND control = ::GetDlgItem(window, e.id);
        char what[128];
        std::snprintf(what, sizeof what, "control %d", e.id);
        if (!control) {
            fail(what);
            continue;
        }
        if (_wcsicmp(classOf(control).c_str(), e.className) != 0)
            fail((std::string(what) + " class").c_str());
        if (textOf(control) != e.text) fail((std::string(what) + " text").c_str());
        RECT r;
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        if (r.left != e.left || r.top != e.top || r.right - r.left != e.width ||
            r.bottom - r.top != e.height) {
            fail((std::string(what) + " position").c_str());
        }
    }
    RECT frame;
    ::GetWindowRect(window, &frame);
    if (frame.right - frame.left != 595 || frame.bottom - frame.top != 507) fail("window size");
}

// True when the program's thread takes messages: idle in its loop or in a dialog's, not busy
// in a procedure.
bool answers(HWND window) {
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &ignored) != 0;
}

// Reads and dismisses message boxes until the procedure has ended. A click is posted, so the
// window may answer before it has even begun: a run always ends with a message, and is over
// only after one.
std::vector<std::wstring> collectMessages(HWND window, DWORD process, bool endsWithMessage) {
    std::vector<std::wstring> messages;
    for (int waited = 0; waited < 1200; ++waited) {
        if (const HWND box = dialogOf(process)) {
            if (::GetDlgItem(box, 14145)) {  // the chooser, still closing
                ::Sleep(100);
                continue;
            }
            if (textOf(box) != L"信息：") fail("message box caption");
            checkFitsTheScreen(box);
            messages.push_back(messageOf(box));
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            waitFor([&] { return ::IsWindow(box) ? nullptr : HWND(1); }, 10);
            waited = 0;
            continue;
        }
        if ((!endsWithMessage || !messages.empty()) && answers(window) && !dialogOf(process)) {
            return messages;
        }
        ::Sleep(100);
    }
    fail("the procedure did not end");
    return messages;
}

int focusedId(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return 0;
    return info.hwndFocus ? ::GetDlgCtrlID(info.hwndFocus) : 0;
}

// Keys as a person types them: real input, which goes to the focused window of the foreground
// one, with the modifiers of the chord held down for the key that ends it.
void type(std::initializer_list<WORD> chord) {
    std::vector<INPUT> inputs;
    const auto key = [&](WORD code, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (WORD code : chord) key(code, 0);
    for (auto code = chord.end(); code != chord.begin();) key(*--code, KEYEVENTF_KEYUP);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool foreground(HWND window) {
    return waitFor([&] { return ::GetForegroundWindow() == window ? window : nullptr; }, 5);
}

// A dialog that the program opened, in front and ready for keys.
HWND frontDialog(DWORD process) {
    const HWND dialog = waitFor([&] { return dialogOf(process); }, 10);
    return dialog && foreground(dialog) ? dialog : nullptr;
}

bool focusReaches(HWND window, int id) {
    return waitFor([&] { return focusedId(window) == id ? window : nullptr; }, 5) != nullptr;
}

void expectFocus(HWND window, int id, const char* after) {
    if (focusReaches(window, id)) return;
    char what[96];
    std::snprintf(what, sizeof what, "%s: focus at %d, not %d", after, focusedId(window), id);
    fail(what);
}

// Starting in 编辑框1: Tab walks the tab order and wraps, Shift+Tab walks it back; Enter (on an
// edit box and on either button), F1 and Shift+Esc start nothing. A key that started something
// would leave the focus in a dialog, where the next Tab could not reach the expected control.
void walkTheTabOrder(HWND window, DWORD process) {
    struct Step {
        std::initializer_list<WORD> chord;
        const char* name;
        int focusAfter;
    };
    static const Step kSteps[] = {
        {{VK_RETURN}, "Enter", 100},
        {{VK_F1}, "F1", 100},
        {{VK_SHIFT, VK_ESCAPE}, "Shift+Esc", 100},
        {{VK_TAB}, "Tab", 110},
        {{VK_TAB}, "Tab", 120},
        {{VK_TAB}, "Tab", 130},
        {{VK_RETURN}, "Enter", 130},
        {{VK_TAB}, "Tab", 140},
        {{VK_TAB}, "Tab", 180},
        {{VK_RETURN}, "Enter", 180},
        {{VK_TAB}, "Tab", 100},
        {{VK_SHIFT, VK_TAB}, "Shift+Tab", 180},
        {{VK_SHIFT, VK_TAB}, "Shift+Tab", 140},
        {{VK_SHIFT, VK_TAB}, "Shift+Tab", 130},
        {{VK_SHIFT, VK_TAB}, "Shift+Tab", 120},
        {{VK_SHIFT, VK_TAB}, "Shift+Tab", 110},
        {{VK_SHIFT, VK_TAB}, "Shift+Tab", 100},
    };
    if (focusedId(window) != 100) fail("first focus");
    for (const Step& step : kSteps) {
        type(step.chord);
        expectFocus(window, step.focusAfter, step.name);
        if (dialogOf(process)) {
            fail((std::string(step.name) + " opened a dialog").c_str());
            return;
        }
    }
}

// Space on a focused button clicks it. 按钮2 with nothing listed says so in a box, which Enter
// dismisses; 按钮1 opens the chooser, which Esc cancels. Each time the window is usable again
// with the focus where it was, and the cancelled chooser has listed nothing.
void pressButtonsWithSpace(HWND window, DWORD process) {
    type({VK_SHIFT, VK_TAB});
    expectFocus(window, 180, "Shift+Tab");
    type({VK_SPACE});
    if (const HWND box = frontDialog(process)) {
        if (textOf(box) != L"信息：") fail("message box caption");
        std::printf("message: %s\n", utf8(messageOf(box)).c_str());
        type({VK_RETURN});
        if (!waitFor([&] { return ::IsWindow(box) ? nullptr : HWND(1); }, 10)) {
            fail("Enter did not close the message box");
        }
    } else {
        fail("Space on 按钮2 showed no message");
    }
    expectFocus(window, 180, "the message box");

    type({VK_SHIFT, VK_TAB});
    type({VK_SHIFT, VK_TAB});
    expectFocus(window, 130, "Shift+Tab twice");
    type({VK_SPACE});
    const HWND chooser = frontDialog(process);
    if (!chooser || !::GetDlgItem(chooser, 14145)) {
        fail("Space on 按钮1 opened no chooser");
        return;
    }
    if (::IsWindowEnabled(window)) fail("the window takes input while the chooser is up");
    type({VK_ESCAPE});
    if (!waitFor([&] { return ::IsWindow(chooser) ? nullptr : HWND(1); }, 10)) {
        fail("Esc did not cancel the chooser");
    }
    expectFocus(window, 130, "the cancelled chooser");
    if (!::IsWindowEnabled(window) || ::GetForegroundWindow() != window) {
        fail("the window is not usable after the cancelled chooser");
    }
    if (!textOf(::GetDlgItem(window, 120)).empty() ||
        ::SendMessageW(::GetDlgItem(window, 140), LB_GETCOUNT, 0, 0) != 0) {
        fail("the cancelled chooser listed something");
    }
}

// The messages of a listing (each dismissed), then the folder and the names it showed.
void printListing(HWND window, DWORD process) {
    for (const std::wstring& message : collectMessages(window, process, false)) {
        std::printf("message: %s\n", utf8(message).c_str());
    }
    std::printf("folder: %s\n", utf8(textOf(::GetDlgItem(window, 120))).c_str());
    const HWND list = ::GetDlgItem(window, 140);
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t item[512] = {};
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        std::printf("item: %s\n", utf8(item).c_str());
    }
}

// A posted click on 按钮1 (a sent one would wait for the chooser to close), the folder chosen
// through the chooser's tree, and what the listing showed.
void listFolder(HWND window, DWORD process, const std::wstring& drive, const std::wstring& folder) {
    ::PostMessageW(::GetDlgItem(window, 130), BM_CLICK, 0, 0);
    const HWND chooser = waitFor([&] { return dialogOf(process); });
    if (!chooser || !chooseThroughTree(chooser, process, drive, folder)) {
        fail("folder chooser");
        if (chooser) ::PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);  // the rest can go on
    }
    // Once the chooser is gone the listing has begun: the program answers again when it has
    // ended, or when it shows a message.
    waitFor([&] { return ::IsWindow(chooser) ? nullptr : HWND(1); });
    printListing(window, process);
}

// How long the listing of a folder of many names takes, from the chooser's OK until the program
// answers again; printed for a person to read (--measure), never compared.
void measureListing(HWND window, DWORD process, const std::wstring& drive,
                    const std::wstring& folder) {
    ::PostMessageW(::GetDlgItem(window, 130), BM_CLICK, 0, 0);
    const HWND chooser = waitFor([&] { return dialogOf(process); });
    if (!chooser || !chooseThroughTree(chooser, process, drive, folder)) {
        fail("folder chooser");
        return;
    }
    const ULONGLONG start = ::GetTickCount64();
    while (::IsWindow(chooser)) ::Sleep(10);
    const ULONGLONG closed = ::GetTickCount64() - start;
    while (!answers(window)) ::Sleep(10);
    const ULONGLONG took = ::GetTickCount64() - start;
    std::printf("listed %ld names in %llu ms (the chooser closed after %llu ms)\n",
                static_cast<long>(::SendMessageW(::GetDlgItem(window, 140), LB_GETCOUNT, 0, 0)),
                took, closed);
}

void startRun(HWND window, const std::wstring& search, const std::wstring& replacement) {
    ::SendMessageW(::GetDlgItem(window, 100), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(search.c_str()));
    ::SendMessageW(::GetDlgItem(window, 110), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(replacement.c_str()));
    ::PostMessageW(::GetDlgItem(window, 180), BM_CLICK, 0, 0);
}

// The box that ends the program: its caption and text, and the window taking no input while
// it is up. Enter dismisses it.
void readFatalBox(HWND window, DWORD process) {
    const HWND box = waitFor([&] { return dialogOf(process); }, 60);
    if (!box) {
        fail("no fatal box");
        return;
    }
    std::printf("fatal: %s: %s\n", utf8(textOf(box)).c_str(), utf8(messageOf(box)).c_str());
    if (::IsWindowEnabled(window)) fail("the window takes input while the fatal box is up");
    if (!foreground(box)) fail("the fatal box is not in front");
    type({VK_RETURN});
}

// The undo window's controls (ui/window/undo_layout.h).
enum UndoControl : int {
    kUndoRuns = 210,
    kUndoFiles = 230,
    kUndoSummary = 240,
    kUndoButton = 250,
    kUndoRefresh = 260,
    kUndoClose = 270,
};

// Each row of a list view from `firstRow` on, its cells from `firstCell` on joined by " | ";
// the texts of a virtual list come from its owner, asked by the list in the program's process.
std::vector<std::wstring> listRows(HWND list, DWORD process, int firstCell, int firstRow = 0) {
    RemoteMemory remote(process, kRemoteSize);
    const auto header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int cells = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<std::wstring> rows;
    for (int row = firstRow; row < count; ++row) {
        std::wstring line;
        for (int cell = firstCell; cell < cells; ++cell) {
            LVITEMW request{};
            request.iSubItem = cell;
            if (cell > firstCell) line += L" | ";
            line += remoteText(remote, request, [&](LPARAM at) {
                ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), at);
            });
        }
        rows.push_back(line);
    }
    return rows;
}

// What the undo window shows: the runs (their time left out), the chosen one, the files and
// the summary line. A long file list gives its count and last row instead.
void printUndoWindow(HWND window, DWORD process) {
    const HWND runs = ::GetDlgItem(window, kUndoRuns);
    for (const std::wstring& row : listRows(runs, process, 1)) {
        std::printf("run: %s\n", utf8(row).c_str());
    }
    const auto chosen =
        ::SendMessageW(runs, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    std::printf("chosen: %d\n", static_cast<int>(chosen));
    const HWND files = ::GetDlgItem(window, kUndoFiles);
    const int count = static_cast<int>(::SendMessageW(files, LVM_GETITEMCOUNT, 0, 0));
    if (count > 20) {
        std::printf("files: %d, the last: %s\n", count,
                    utf8(listRows(files, process, 0, count - 1).front()).c_str());
    } else {
        for (const std::wstring& row : listRows(files, process, 0)) {
            std::printf("file: %s\n", utf8(row).c_str());
        }
    }
    std::printf("summary: %s\n", utf8(textOf(::GetDlgItem(window, kUndoSummary))).c_str());
    std::printf("undo button: %s\n",
                ::IsWindowEnabled(::GetDlgItem(window, kUndoButton)) ? "enabled" : "disabled");
    std::fflush(stdout);
}

// It fits a 1,024 x 768 screen; the keyboard reaches every control in the described order, and
// Enter on a list starts nothing (on a button it presses it, as in any dialog); then, with
// `undo`, Space on 撤销 asks once, and the answer 确定 undoes the chosen run; the window is read
// again. Esc closes it.
void driveUndoWindow(HWND window, DWORD process, bool undo) {
    RECT frame{};
    RECT work{};
    ::GetWindowRect(window, &frame);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (frame.left < work.left || frame.top < work.top || frame.right > work.right ||
        frame.bottom > work.bottom) {
        fail("the undo window does not fit the screen");
    }
    printUndoWindow(window, process);
    if (!foreground(window)) fail("the undo window is not in front");
    expectFocus(window, kUndoRuns, "the start");
    const bool canUndo = ::IsWindowEnabled(::GetDlgItem(window, kUndoButton));
    std::vector<int> order = {kUndoFiles, kUndoButton, kUndoRefresh, kUndoClose, kUndoRuns};
    if (!canUndo) std::erase(order, kUndoButton);
    for (const int id : order) {
        type({VK_TAB});
        expectFocus(window, id, "Tab");
        if (id == kUndoRuns || id == kUndoFiles) {
            type({VK_RETURN});
            expectFocus(window, id, "Enter");
        }
    }
    type({VK_SHIFT, VK_TAB});
    expectFocus(window, kUndoClose, "Shift+Tab");
    type({VK_TAB});
    expectFocus(window, kUndoRuns, "Tab");
    if (undo) {
        type({VK_TAB});
        type({VK_TAB});
        expectFocus(window, kUndoButton, "Tab to 撤销");
        const std::wstring before = textOf(::GetDlgItem(window, kUndoSummary));
        // One question for the whole run: Esc (取消) does nothing, Enter (确定) undoes.
        for (const WORD answer : {VK_ESCAPE, VK_RETURN}) {
            type({VK_SPACE});
            const HWND box = frontDialog(process);
            if (!box || textOf(box) != L"确认撤销") {
                fail("撤销 asked nothing");
                break;
            }
            type({answer});
            if (!waitFor([&] { return ::IsWindow(box) ? nullptr : HWND(1); }, 10)) {
                fail("the question did not close");
            }
            if (answer == VK_ESCAPE) {
                expectFocus(window, kUndoButton, "取消");
                if (textOf(::GetDlgItem(window, kUndoSummary)) != before) fail("取消 undid");
            }
        }
        // Done when the summary has changed and the window takes messages again.
        if (!waitFor([&] {
                return answers(window) && textOf(::GetDlgItem(window, kUndoSummary)) != before
                           ? window
                           : nullptr;
            })) {
            fail("撤销 changed nothing");
        }
        if (dialogOf(process)) fail("撤销 showed a box");
        std::printf("-- undone\n");
        printUndoWindow(window, process);
    }
    type({VK_ESCAPE});
}

}  // namespace

// Waits for the program to end and prints its exit code.
int finish(HANDLE process) {
    if (::WaitForSingleObject(process, 10000 * kPatience) != WAIT_OBJECT_0) {
        fail("the program did not end");
    }
    DWORD exitCode = 1;
    ::GetExitCodeProcess(process, &exitCode);
    ::CloseHandle(process);
    std::printf("exit: %ld\n", static_cast<long>(static_cast<LONG>(exitCode)));
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    const bool keys = !args.empty() && args.front() == L"--keys";
    if (keys) args.erase(args.begin());
    const bool measure = !args.empty() && args.front() == L"--measure";
    if (measure) args.erase(args.begin());
    std::wstring first;
    if (args.size() >= 2 && args.front() == L"--first") {
        first = fromHex(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    if (measure && args.size() == 2) args.resize(4);  // no run: no texts
    const bool listedOnly = args.size() == 1 && args.front() == L"--listed";
    const bool undoWindow = !args.empty() && args.front() == L"--undo-window";
    if (!listedOnly && !undoWindow && args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr,
                     "usage: window_driver [--keys] [--first FOLDER] DRIVE FOLDER SEARCH "
                     "REPLACEMENT [FATAL_FOLDER]\n"
                     "       window_driver --measure DRIVE FOLDER\n"
                     "       window_driver --listed\n"
                     "       window_driver --undo-window [undo]\n");
        return 2;
    }
    // Started by the script, under whatever limits it chose; shown once every control is made,
    // and idle in its loop.
    const HWND window = waitFor([&] {
        const HWND found =
            ::FindWindowW(nullptr, undoWindow ? L"撤销替换" : L"Pelloran BY:example.com");
        return found && ::IsWindowVisible(found) && answers(found) ? found : nullptr;
    });
    if (!window) {
        fail("no window with the caption");
        return 1;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    const HANDLE process =
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) {
        fail("cannot open the program's process");
        return 1;
    }
    if (undoWindow) {
        driveUndoWindow(window, processId, args.size() == 2 && args[1] == L"undo");
        return finish(process);
    }
    // Started on a folder, the window's texts are not those of a fresh start.
    if (listedOnly) {
        printListing(window, processId);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        return finish(process);
    }
    checkControls(window);
    if (keys) {
        walkTheTabOrder(window, processId);
        pressButtonsWithSpace(window, processId);
    }

    const std::wstring& drive = args[0];
    const std::wstring folder = fromHex(args[1].c_str());
    const std::wstring search = fromHex(args[2].c_str());
    const std::wstring replacement = fromHex(args[3].c_str());
    if (measure) {
        measureListing(window, processId, drive, folder);
        type({VK_ESCAPE});
        ::CloseHandle(process);
        return failures == 0 ? 0 : 1;
    }
    if (!first.empty()) listFolder(window, processId, drive, first);
    listFolder(window, processId, drive, folder);
    startRun(window, search, replacement);
    for (const std::wstring& message : collectMessages(window, processId, true)) {
        std::printf("message: %s\n", utf8(message).c_str());
    }

    if (args.size() == 5) {
        // A folder with a file the program cannot hold twice in memory.
        listFolder(window, processId, drive, fromHex(args[4].c_str()));
        startRun(window, search, replacement);
        readFatalBox(window, processId);
    } else {
        // Esc closes the window and ends the program.
        if (!foreground(window)) fail("the window is not in front for Esc");
        type({VK_ESCAPE});
    }
    return finish(process);
}
