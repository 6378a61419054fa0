// The Windows program: OLE for the folder chooser, the program's folder as the current
// directory, the window (listing the folder it was started on, if any) or, with --undo, the
// undo window, the message loop; exit code 0, or -1 when the window cannot be made.

// ole2.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
// clang-format on

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "charsets/wide.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/program.h"
#include "ui/win32/undo_window.h"
#include "ui/window/allocation_report.h"
#include "values/allocation_failure.h"

namespace {

// A path that starts with '\' then means the root of the drive the program is on.
void enterProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) return;
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos) return;
    path.resize(separator);
    if (path.size() == 2 && path[1] == L':') path.push_back(L'\\');  // "C:" alone is no root
    ::SetCurrentDirectoryW(path.c_str());
}

struct LocalFreeDeleter {
    void operator()(LPWSTR* memory) const noexcept { ::LocalFree(memory); }
};

// A folder given on the command line, made absolute while the current directory is still
// the caller's.
std::string absoluteFolder(std::wstring given) {
    // "C:\" quoted reads as C:" (a backslash before a quote escapes it); no name holds a quote.
    if (!given.empty() && given.back() == L'"') given.back() = L'\\';
    if (given.empty()) return std::string();
    std::wstring absolute(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(absolute.size()),
                                             absolute.data(), nullptr);
        if (got == 0) return pelloran::utf8FromWide(given);
        if (got < absolute.size()) {
            absolute.resize(got);
            return pelloran::utf8FromWide(absolute);
        }
        absolute.resize(got);
    }
}

// What the command line asks for: "pelloran.exe FOLDER", as the folder's context menu starts
// the window, or "pelloran.exe --undo [FOLDER]" for the undo window.
struct StartRequest {
    bool undo = false;
    std::optional<std::string> folder;
};

StartRequest startRequest() {
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    StartRequest request;
    if (!arguments || count < 2) return request;
    int next = 1;
    if (std::wstring_view(arguments.get()[1]) == L"--undo") {
        request.undo = true;
        next = 2;
    }
    if (next < count) request.folder = absoluteFolder(arguments.get()[next]);
    return request;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    pelloran::installAllocationFailureHandler();
    pelloran::window::reportAllocationFailuresIn(pelloran::showFatalError);
    const HRESULT ole = ::OleInitialize(nullptr);
    const StartRequest request = startRequest();
    enterProgramFolder();

    if (request.undo) {
        const int exitCode = pelloran::runUndoWindow(instance, request.folder);
        if (SUCCEEDED(ole)) ::OleUninitialize();
        return exitCode;
    }
    const std::optional<std::string>& folder = request.folder;
    int exitCode = -1;
    {
        pelloran::Program program(instance);
        if (!program.window().valid()) {
            pelloran::showFatalError("启动窗口加载失败。");
        } else {
            if (folder) program.listFolderAt(*folder);
            MSG message{};
            BOOL got = 0;
            while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
                if (program.window().preTranslate(message)) continue;
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            exitCode = got == 0 ? static_cast<int>(message.wParam) : -1;
        }
    }
    if (SUCCEEDED(ole)) ::OleUninitialize();
    return exitCode;
}
