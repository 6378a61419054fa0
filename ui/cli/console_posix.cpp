/*
 * Implements the console for POSIX systems. PosixConsole reads the locale's codeset once and
 * converts UTF-8 text into it, keeping the UTF-8 bytes when conversion fails; raw output goes to
 * the descriptor untouched. Interrupt handling shares one flag pointer, which stopOnInterrupt sets
 * before it installs the handler. Paths are taken as their bytes, the legacy charset is GBK, and
 * standard input is read whole.
 */
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include "charsets/encoding.h"
#include "console.h"
#include "run/unholdable.h"

namespace pelloran::cli {

namespace {

// Pointed at the caller's flag before the handler is installed, so the handler can dereference it.
std::atomic<bool>* stopFlag = nullptr;

extern "C" void onInterrupt(int) {
    // exchange returns the old value, so the first press only sets the flag and a second finds it
    // already set.
    if (stopFlag->exchange(true)) {
        // A second Ctrl-C: the user does not want to wait for the file in hand.
        signal(SIGINT, SIG_DFL);
        // Restoring the default action and raising again ends the process as an interrupt would.
        raise(SIGINT);
    }
}

// A write may take fewer bytes than it is given, so the loop sends the rest. The handler is
// installed with zeroed sa_flags and so without SA_RESTART, which is why EINTR is retried. Any
// other error returns false with the rest unsent.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

class PosixConsole final : public Console {
public:
    // Both spellings of the UTF-8 codeset name count as UTF-8, and in that case text passes
    // through unconverted.
    PosixConsole() : codeset_(nl_langinfo(CODESET)) {
        isUtf8_ = codeset_ == "UTF-8" || codeset_ == "utf8";
    }

    void out(std::string_view utf8) override { writeAll(STDOUT_FILENO, local(utf8)); }
    void outRaw(std::string_view bytes) override { writeAll(STDOUT_FILENO, bytes); }
    void err(std::string_view utf8) override { writeAll(STDERR_FILENO, local(utf8)); }
    bool errIsTerminal() const override { return isatty(STDERR_FILENO) == 1; }
    bool outIsTerminal() const override { return isatty(STDOUT_FILENO) == 1; }
    bool shows(char32_t c) const override {
        if (isUtf8_) return true;
        bool ok = false;
        convertEncoding(ByteBuffer(pelloran::utf8Of(c)), Text("UTF-8"), Text(codeset_), &ok);
        return ok;
    }

private:
    // The locale's own encoding; what it cannot hold is left as UTF-8 rather than lost.
    std::string local(std::string_view utf8) const {
        if (isUtf8_) return std::string(utf8);
        bool ok = false;
        const ByteBuffer converted =
            convertEncoding(ByteBuffer(utf8), Text("UTF-8"), Text(codeset_), &ok);
        return ok ? std::string(converted.bytes()) : std::string(utf8);
    }

    std::string codeset_;
    bool isUtf8_ = true;
};

}  // namespace

std::unique_ptr<Console> systemConsole() { return std::make_unique<PosixConsole>(); }

void stopOnInterrupt(std::atomic<bool>& stop) {
    stopFlag = &stop;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

std::filesystem::path diskPath(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8Of(const std::filesystem::path& path) { return path.string(); }

std::optional<std::string> utf8FromLegacy(std::string_view bytes) {
    if (!isValidGbk(bytes)) return std::nullopt;
    return utf8FromGbk(Text(bytes));
}

std::string legacyName() { return "GBK"; }

std::optional<std::string> readStandardInput() {
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A zero-byte read is the end of input; an error drops whatever was already read.
        if (got == 0) return all;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        all.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace pelloran::cli
