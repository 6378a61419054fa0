#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran::cli {

/// Where the program's words go. Text is given in UTF-8 and shown in what the reader expects:
/// the terminal's encoding, or on Windows the console's own characters (its output code page
/// when redirected). Raw output (JSON) goes out as it is.
class Console {
public:
    virtual ~Console() = default;
    virtual void out(std::string_view utf8) = 0;
    virtual void outRaw(std::string_view bytes) = 0;
    virtual void err(std::string_view utf8) = 0;
    /// Whether standard error is a terminal (progress is shown only there).
    virtual bool errIsTerminal() const = 0;
    /// Whether standard output is a terminal that shows colours.
    virtual bool outIsTerminal() const { return false; }
    /// Whether standard output shows the character as itself (its encoding holds it).
    virtual bool shows(char32_t /*c*/) const { return true; }
};

/// The process's console.
std::unique_ptr<Console> systemConsole();

/// Sets `stop` when the user presses Ctrl-C; a second press ends the process.
void stopOnInterrupt(std::atomic<bool>& stop);

/// A path given in UTF-8 as the file system takes it.
std::filesystem::path diskPath(std::string_view utf8);
/// A path of the file system in UTF-8.
std::string utf8Of(const std::filesystem::path& path);

/// Bytes in the system's legacy charset (GBK; on Windows the ANSI code page), in UTF-8;
/// nothing when they are not text in it. `legacyName` names that charset for a message.
std::optional<std::string> utf8FromLegacy(std::string_view bytes);
std::string legacyName();

/// Standard input, whole; nothing when it cannot be read.
std::optional<std::string> readStandardInput();

}  // namespace pelloran::cli
