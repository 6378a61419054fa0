// Uses pelloran.exe as a person would, from another process of the same Wine prefix: finds
// the window by its caption and the controls by their identifiers, checks them, chooses a
// folder through the chooser's tree, fills both texts, runs, and reads and dismisses each
// message box. Prints the messages it saw, one a line (UTF-8), for the script to compare.
// Usage: window_driver PROGRAM DRIVE FOLDER SEARCH REPLACEMENT   (texts as UTF-8 hex)

// commctrl.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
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

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

template <typename Find>
HWND waitFor(Find find, int seconds = 30) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (HWND found = find()) return found;
        ::Sleep(100);
    }
    return nullptr;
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

// Item texts live in the chooser's process: the buffer for them is made there.
class RemoteTree {
public:
    RemoteTree(HWND tree, DWORD process)
        : tree_(tree),
          process_(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                 process)) {
        if (process_) {
            remote_ = static_cast<char*>(
                ::VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT, PAGE_READWRITE));
        }
    }
    ~RemoteTree() {
        if (remote_) ::VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
        if (process_) ::CloseHandle(process_);
    }

    std::wstring text(HTREEITEM item) {
        if (!remote_) return {};
        TVITEMW request{};
        request.mask = TVIF_TEXT;
        request.hItem = item;
        request.pszText = reinterpret_cast<wchar_t*>(remote_ + sizeof(TVITEMW));
        request.cchTextMax = 500;
        ::WriteProcessMemory(process_, remote_, &request, sizeof request, nullptr);
        ::SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote_));
        wchar_t buffer[501] = {};
        ::ReadProcessMemory(process_, remote_ + sizeof(TVITEMW), buffer, 500 * sizeof(wchar_t),
                            nullptr);
        return buffer;
    }

    HTREEITEM child(HTREEITEM parent, const std::wstring& part) {
        ::SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        HTREEITEM item = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
        for (; item; item = reinterpret_cast<HTREEITEM>(::SendMessageW(
                         tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            if (text(item).find(part) != std::wstring::npos) return item;
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kSize = sizeof(TVITEMW) + 501 * sizeof(wchar_t);
    HWND tree_;
    HANDLE process_;
    char* remote_ = nullptr;
};

// The drive is two levels below the root (Desktop, My Computer); the folder one below it.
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
    const HTREEITEM folderItem = remote.child(driveItem, folder);
    if (!folderItem) return false;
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
            const HWND text = ::GetDlgItem(box, 0xFFFF);
            messages.push_back(text ? textOf(text) : L"<no text>");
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

// A key as the message loop sees it; posted messages carry no Shift state.
void pressKey(HWND window, WPARAM key) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info);
    const HWND target = info.hwndFocus ? info.hwndFocus : window;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    for (int i = 0; i < 20 && !answers(window); ++i) ::Sleep(50);
    ::Sleep(100);
}

// The caret starts in 编辑框1; Tab visits the tab order and wraps; Enter and F1 start nothing.
void checkKeys(HWND window, DWORD process) {
    if (focusedId(window) != 100) fail("first focus");
    for (int expected : {110, 120, 130, 140, 180, 100}) {
        pressKey(window, VK_TAB);
        if (focusedId(window) != expected) {
            char what[64];
            std::snprintf(what, sizeof what, "Tab to %d (at %d)", expected, focusedId(window));
            fail(what);
        }
    }
    pressKey(window, VK_RETURN);
    pressKey(window, VK_F1);
    if (dialogOf(process)) fail("Enter or F1 started something");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: window_driver PROGRAM DRIVE FOLDER SEARCH REPLACEMENT\n");
        return 2;
    }
    const std::wstring program = argv[1];
    const std::wstring drive = argv[2];
    const std::wstring folder = fromHex(argv[3]);
    const std::wstring search = fromHex(argv[4]);
    const std::wstring replacement = fromHex(argv[5]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &started)) {
        std::fprintf(stderr, "cannot start the program (%lu)\n", ::GetLastError());
        return 1;
    }
    // Shown once every control is made, and idle in its loop.
    const HWND window = waitFor([] {
        const HWND found = ::FindWindowW(nullptr, L"Pelloran BY:example.com");
        return found && ::IsWindowVisible(found) && answers(found) ? found : nullptr;
    });
    if (!window) {
        fail("no window with the caption");
        ::TerminateProcess(started.hProcess, 1);
        return 1;
    }
    checkControls(window);
    checkKeys(window, started.dwProcessId);

    // Posted: a sent click would wait for the chooser to close.
    ::PostMessageW(::GetDlgItem(window, 130), BM_CLICK, 0, 0);
    const HWND chooser = waitFor([&] { return dialogOf(started.dwProcessId); });
    if (!chooser || !chooseThroughTree(chooser, started.dwProcessId, drive, folder)) {
        fail("folder chooser");
    }
    // The listing has begun once the chosen folder is shown, and ends without a message.
    waitFor([&] { return textOf(::GetDlgItem(window, 120)).empty() ? nullptr : HWND(1); });
    for (const std::wstring& message : collectMessages(window, started.dwProcessId, false)) {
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

    ::SendMessageW(::GetDlgItem(window, 100), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(search.c_str()));
    ::SendMessageW(::GetDlgItem(window, 110), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(replacement.c_str()));
    ::PostMessageW(::GetDlgItem(window, 180), BM_CLICK, 0, 0);
    for (const std::wstring& message : collectMessages(window, started.dwProcessId, true)) {
        std::printf("message: %s\n", utf8(message).c_str());
    }

    // Esc closes the window and ends the program with exit code 0.
    pressKey(window, VK_ESCAPE);
    if (::WaitForSingleObject(started.hProcess, 10000) != WAIT_OBJECT_0) {
        fail("the program did not end on Esc");
        ::TerminateProcess(started.hProcess, 1);
    }
    DWORD exitCode = 1;
    ::GetExitCodeProcess(started.hProcess, &exitCode);
    std::printf("exit: %lu\n", exitCode);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
