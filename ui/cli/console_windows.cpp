/*
 * Implements the console for Windows. Text for a real console goes out as UTF-16 through
 * WriteConsoleW. Redirected text gets CRLF line ends and the console output code page, or the ANSI
 * code page when there is none. Raw output is written untouched. Ctrl-C and Ctrl-Break share one
 * flag through a console control handler. Paths cross as UTF-16, and the legacy charset is the
 * ANSI code page, checked strictly.
 */
#include <windows.h>

#include <string>

#include "charsets/wide.h"
#include "console.h"
#include "run/unholdable.h"

namespace pelloran::cli {

namespace {

std::atomic<bool>* stopFlag = nullptr;

BOOL WINAPI onControl(DWORD event) {
    // TRUE tells Windows the event is handled and the process goes on. FALSE leaves the event to
    // the next handler, and by default that ends the process. Other events, such as closing the
    // window, are never handled here.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // A second Ctrl-C: the default handler ends the process.
    return stopFlag->exchange(true) ? FALSE : TRUE;
}

// GetConsoleMode succeeds only on console handles, so files and pipes test false.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void writeAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // Written in pieces of at most 1 MiB so that each length fits WriteFile's DWORD. A failed
        // or empty write stops the loop, so it cannot spin on a broken handle.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

std::wstring wideOf(std::string_view utf8) {
    // Empty text returns at once. Otherwise the first call measures the UTF-16 length and the
    // second fills it.
    if (utf8.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// Text for a file or pipe, in the console's output code page (what cmd and PowerShell 5.1
// read redirected output in); the ANSI code page when there is no console.
std::string codePageOf(std::string_view utf8) {
    const std::wstring wide = wideOf(utf8);
    if (wide.empty()) return {};
    UINT codePage = GetConsoleOutputCP();
    // A zero output code page is taken to mean there is no console, so the ANSI code page is used
    // instead.
    if (codePage == 0) codePage = GetACP();
    // With a UTF-8 code page the input is already in the right form and is returned unconverted.
    if (codePage == CP_UTF8) return std::string(utf8);
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                        length, nullptr, nullptr);
    return bytes;
}

void writeText(HANDLE handle, std::string_view utf8) {
    if (isConsole(handle)) {
        // The console's own characters: Chinese shows whatever its code page.
        const std::wstring wide = wideOf(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // Redirected text is read by Windows programs: lines end as they expect.
    std::string crlf;
    crlf.reserve(utf8.size() + utf8.size() / 16);
    // Each '\n' gets a '\r' before it: "a\nb\n" becomes "a\r\nb\r\n".
    for (const char c : utf8) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    writeAll(handle, codePageOf(crlf));
}

class WindowsConsole final : public Console {
public:
    void out(std::string_view utf8) override { writeText(GetStdHandle(STD_OUTPUT_HANDLE), utf8); }
    void outRaw(std::string_view bytes) override {
        writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    }
    void err(std::string_view utf8) override { writeText(GetStdHandle(STD_ERROR_HANDLE), utf8); }
    bool errIsTerminal() const override { return isConsole(GetStdHandle(STD_ERROR_HANDLE)); }
    bool outIsTerminal() const override {
        // Colours need the console to take escape sequences (Windows 10 and later).
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        // If escape sequences are not already on, this tries to turn them on. That change to the
        // console's mode stays for the rest of the process.
        return isConsole(out) && GetConsoleMode(out, &mode) &&
               ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    }
    bool shows(char32_t c) const override {
        // A real console is written in UTF-16, so it shows every character. For redirected output,
        // the character must convert without any substitution.
        if (isConsole(GetStdHandle(STD_OUTPUT_HANDLE))) return true;
        UINT codePage = GetConsoleOutputCP();
        if (codePage == 0) codePage = GetACP();
        if (codePage == CP_UTF8) return true;
        const std::wstring wide = wideOf(pelloran::utf8Of(c));
        char bytes[8];
        BOOL usedDefault = FALSE;
        // WC_NO_BEST_FIT_CHARS keeps a look-alike mapping from counting as shown, and usedDefault
        // reports when the default character was put in.
        return WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                   static_cast<int>(wide.size()), bytes, sizeof bytes, nullptr,
                                   &usedDefault) > 0 &&
               !usedDefault;
    }
};

}  // namespace

std::unique_ptr<Console> systemConsole() { return std::make_unique<WindowsConsole>(); }

void stopOnInterrupt(std::atomic<bool>& stop) {
    stopFlag = &stop;
    SetConsoleCtrlHandler(onControl, TRUE);
}

std::filesystem::path diskPath(std::string_view utf8) {
    return std::filesystem::path(wideOf(utf8));
}

std::string utf8Of(const std::filesystem::path& path) { return utf8FromWide(path.wstring()); }

std::optional<std::string> utf8FromLegacy(std::string_view bytes) {
    // Empty bytes are empty text. MB_ERR_INVALID_CHARS makes any invalid sequence fail the
    // measuring call, which then gives nothing.
    if (bytes.empty()) return std::string();
    const int size = static_cast<int>(bytes.size());
    const int needed =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), needed);
    return utf8FromWide(wide);
}

// Names the code page for messages: code page 936 gives "ANSI 代码页 936".
std::string legacyName() { return "ANSI 代码页 " + std::to_string(GetACP()); }

std::optional<std::string> readStandardInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string all;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
            // A pipe whose writer has gone is the end of the input.
            if (GetLastError() == ERROR_BROKEN_PIPE) return all;
            return std::nullopt;
        }
        // A zero-byte read is the end of the file.
        if (got == 0) return all;
        all.append(buffer, got);
    }
}

}  // namespace pelloran::cli
