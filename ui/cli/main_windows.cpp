// pelloran-cli on Windows: the wide command line, whatever the ANSI code page.

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "charsets/wide.h"
#include "cli.h"
#include "console.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(pelloran::utf8FromWide(argv[i]));
    static std::atomic<bool> stop{false};
    pelloran::cli::stopOnInterrupt(stop);
    const std::unique_ptr<pelloran::cli::Console> console = pelloran::cli::systemConsole();
    return pelloran::cli::runCli(std::move(arguments), *console, stop);
}
