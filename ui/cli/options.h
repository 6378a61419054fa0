#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace pelloran::cli {

/// One --include or --exclude, in the order given: the last one that matches a file decides.
struct Mask {
    std::string glob;  // UTF-8
    bool include = true;
};

/// The command line as given (texts UTF-8), before any text is converted or file read.
struct Options {
    bool write = false;
    bool diff = false;
    enum class Color { automatic, always, never } color = Color::automatic;  // of --diff
    bool onlyMatching = false;
    bool recursive = false;
    bool hidden = false;
    bool json = false;
    bool quiet = false;
    bool nulSeparated = false;
    std::vector<Mask> masks;
    std::optional<std::string> filesFrom;  // "-" for standard input
    std::optional<std::string> searchFile;
    std::optional<std::string> replacementFile;
    std::optional<std::string> search;
    std::optional<std::string> replacement;
    std::vector<std::string> folders;
    // The journal that lets a write run be undone.
    bool noUndo = false;
    std::optional<std::string> undoDir;    // UTF-8; the user's state folder when not given
    std::optional<std::string> undoLimit;  // as typed: "2G", "500M", a count of bytes
    std::string job;                       // UTF-8; groups the runs of a split job
};

/// What the command line asks for.
struct Parsed {
    enum class Kind { run, help, version, error } kind = Kind::run;
    Options options;
    std::string error;  // for Kind::error: a Chinese message
};

/// Parses `arguments` (UTF-8, in their order) into `app`; a Chinese message when they are off.
std::optional<std::string> parseInto(CLI::App& app, std::vector<std::string> arguments);

/// Parses the arguments after the program's name (UTF-8).
Parsed parseArguments(std::vector<std::string> arguments);

/// The --help text and the --version text.
std::string helpText();
std::string versionText();

}  // namespace pelloran::cli
