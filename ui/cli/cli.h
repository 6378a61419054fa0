#pragma once

#include <atomic>
#include <string>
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

}  // namespace pelloran::cli
