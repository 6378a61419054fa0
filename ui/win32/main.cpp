// The Windows program: OLE for the folder chooser, the program's folder as the current
// directory, the window, the message loop; exit code 0, or -1 when the window cannot be made.

// ole2.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <cstddef>
#include <string>

#include "ui/win32/dialogs.h"
#include "ui/win32/main_window.h"
#include "values/allocation_failure.h"

namespace {

void reportAllocationFailure(std::size_t bytes) {
    // Showing the box may itself need memory; a second failure just ends the process.
    static bool reporting = false;
    if (reporting) return;
    reporting = true;
    pelloran::showFatalError(pelloran::allocationFailureMessage(bytes).data());
}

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

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    pelloran::installAllocationFailureHandler();
    pelloran::setAllocationReporter(reportAllocationFailure);
    const HRESULT ole = ::OleInitialize(nullptr);
    enterProgramFolder();

    int exitCode = -1;
    {
        pelloran::Win32Dialogs dialogs;
        pelloran::MainWindow window(instance, dialogs);
        if (!window.valid()) {
            pelloran::showFatalError("启动窗口加载失败。");
        } else {
            MSG message{};
            BOOL got = 0;
            while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
                if (window.preTranslate(message)) continue;
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            exitCode = got == 0 ? static_cast<int>(message.wParam) : -1;
        }
    }
    if (SUCCEEDED(ole)) ::OleUninitialize();
    return exitCode;
}
