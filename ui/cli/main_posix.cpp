// pelloran-cli on POSIX: arguments in the locale's character set.

#include <langinfo.h>

#include <atomic>
#include <clocale>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "cli.h"
#include "console.h"

int main(int argc, char** argv) {
    // The environment's locale must be set before nl_langinfo; otherwise CODESET reports the C
    // locale's character set instead of the user's.
    std::setlocale(LC_ALL, "");
    const std::string codeset = nl_langinfo(CODESET);
    const bool utf8 = codeset == "UTF-8";
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Arguments in any other character set are converted to UTF-8. When the conversion fails,
        // the argument keeps its original bytes.
        if (!utf8) {
            bool ok = false;
            const pelloran::ByteBuffer converted =
                pelloran::convertEncoding(pelloran::ByteBuffer(argument), pelloran::Text(codeset),
                                          pelloran::Text("UTF-8"), &ok);
            if (ok) argument = std::string(converted.bytes());
        }
        arguments.push_back(std::move(argument));
    }
    // The flag is static, so it stays alive for as long as the program runs, whatever
    // stopOnInterrupt keeps of it.
    static std::atomic<bool> stop{false};
    pelloran::cli::stopOnInterrupt(stop);
    const std::unique_ptr<pelloran::cli::Console> console = pelloran::cli::systemConsole();
    return pelloran::cli::runCli(std::move(arguments), *console, stop);
}
