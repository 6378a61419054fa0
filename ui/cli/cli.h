#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

namespace pelloran::cli {

/// The exit codes, fixed for scripts.
enum ExitCode : int {
    kAllDone = 0,
    kSomeNotDone = 1,
    kCannotStart = 2,
    kInterrupted = 130,
};

/// Runs the program on its arguments (after its name, in UTF-8); `stop` asks it to stop
/// between files. Returns the exit code.
int runCli(std::vector<std::string> arguments, Console& console, const std::atomic<bool>& stop);

/// A name as the text report shows it: as the system gave it, with what the output cannot show
/// escaped.
std::string escapedName(std::string_view name, const Console& console);
/// The JSON member naming a file: "path" when its name is UTF-8, else "path_base64" of its bytes.
std::string jsonPath(std::string_view name);

}  // namespace pelloran::cli
