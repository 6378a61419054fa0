// In the guest: the parts of the crash-state test that want one process rather than a shell
// loop under emulation.
//   crash_states fixture FOLDER
//       writes the mixed folder the recorded operations run over.
//   crash_states replay LOG START WORK FROM TO [--subsets N] [--seed S] [--limit K]
//                [--only STATE] [--kind flush|prefix|subset] -- CHECK...
//       for each state a power cut between the marks FROM and TO can leave (write_log.h),
//       writes it onto a copy of the image START in the folder WORK and runs CHECK with the
//       copy's path added; CHECK exits 0 for a sound state, 1 for a violation. --limit checks
//       K of the states, picked at random (--seed); --kind only those of one kind. Prints one
//       line per state and a summary.
//   crash_states check old|old-or-new FOLDER OLD [NEW]
//       exits 1, saying why, unless every file of the folder OLD is in FOLDER under its own
//       name and mode with its bytes in OLD (or, for old-or-new, in NEW), and FOLDER holds
//       nothing else but the tool's temporary files.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "files/temporary_names.h"
#include "write_log.h"

namespace {

using namespace pelloran::crash;

std::string fileBytes(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) return false;
    }
    // FAT keeps no modes but read-only: what it cannot keep, it refuses, and the test takes
    // the modes as the file system shows them.
    ::chmod(path.c_str(), mode);
    return true;
}

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") found.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// --- fixture ---------------------------------------------------------------------------

const std::string kGbkFrom = "\xD6\xD0\xCE\xC4";  // 中文
const std::string kUtf8From = "\xE4\xB8\xAD\xE6\x96\x87";

std::string utf16le(const std::string& ascii, bool chinese, bool mark) {
    std::string out = mark ? "\xFF\xFE" : "";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    if (chinese) out += std::string("\x2D\x4E\x87\x65", 4);  // 中文
    out += std::string("\n\0", 2);
    return out;
}

int fixture(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(folder.c_str());
        return 2;
    }
    bool ok = true;
    auto put = [&](const std::string& name, const std::string& bytes, mode_t mode = 0644) {
        ok = writeFile(folder + "/" + name, bytes, mode) && ok;
    };
    // Enough files for several batches, of every reading the tool meets, most holding the text.
    for (int i = 0; i < 320; ++i) {
        const std::string line = "line " + std::to_string(i) + " ";
        const int lines = 1 + (i * 37) % 200;  // from a few bytes to several KiB
        std::string bytes;
        std::string name = "f" + std::to_string(1000 + i);
        switch (i % 5) {
            case 0:
                for (int n = 0; n < lines; ++n) bytes += line + kGbkFrom + "\n";
                name += "-gbk.txt";
                break;
            case 1:
                for (int n = 0; n < lines; ++n) bytes += line + kUtf8From + "\n";
                name = (i % 2 ? "\xE7\xAC\x94\xE8\xAE\xB0" : "") + name + "-utf8.txt";  // 笔记
                break;
            case 2:
                for (int n = 0; n < lines; ++n) bytes += utf16le(line, true, n == 0);
                name += "-utf16.txt";
                break;
            case 3:
                for (int n = 0; n < lines; ++n) bytes += utf16le(line, n % 3 == 0, false);
                name += "-utf16-nomark.txt";
                break;
            default:
                for (int n = 0; n < lines; ++n) bytes += line + "\n";  // nothing to replace
                name += "-plain.txt";
                break;
        }
        put(name, bytes, i % 7 == 0 ? 0600 : 0644);
    }
    // Large files: past the size whose old bytes the journal keeps as a second name.
    for (int i = 0; i < 3; ++i) {
        std::string bytes;
        while (bytes.size() < (512u << 10) * (i + 1)) bytes += "large " + kUtf8From + " text\n";
        put("large" + std::to_string(i) + ".txt", bytes);
    }
    // Not text in any reading the tool knows.
    std::string binary;
    for (int n = 0; n < 3000; ++n) binary += static_cast<char>((n * 131 + 7) % 256);
    put("binary.txt", binary);
    put("bad-utf8.txt", "abc \xE4\xB8 " + kUtf8From + " \xFF\xFE\xFD\n");
    put("empty.txt", "");
    put("readonly.txt", "read only " + kGbkFrom + "\n", 0444);
    put("notes.md", "not listed " + kUtf8From + "\n");
    return ok ? 0 : 2;
}

// --- check -----------------------------------------------------------------------------

int check(bool oldOnly, const std::string& folder, const std::string& oldFolder,
          const std::string& newFolder) {
    int violations = 0;
    auto violation = [&](const std::string& name, const std::string& what) {
        if (++violations <= 20) std::printf("  %s: %s\n", name.c_str(), what.c_str());
    };
    const std::vector<std::string> expected = names(oldFolder);
    for (const std::string& name : expected) {
        struct stat oldStatus {};
        struct stat status {};
        if (::stat((oldFolder + "/" + name).c_str(), &oldStatus) != 0) continue;
        if (::lstat((folder + "/" + name).c_str(), &status) != 0) {
            // A rename cut half-way may leave the bytes under the temporary name alone.
            std::string left;
            for (const std::string& other : names(folder)) {
                if (pelloran::isTemporaryName(other) && other.rfind("." + name + ".", 0) == 0) {
                    left = other;
                }
            }
            violation(name,
                      left.empty() ? "missing" : "missing, its temporary file " + left + " left");
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            violation(name, "not a regular file");
            continue;
        }
        if ((status.st_mode & 07777) != (oldStatus.st_mode & 07777)) {
            char modes[64];
            std::snprintf(modes, sizeof modes, "mode %o, was %o", status.st_mode & 07777,
                          oldStatus.st_mode & 07777);
            violation(name, modes);
        }
        bool ok = false;
        const std::string bytes = fileBytes(folder + "/" + name, ok);
        if (!ok) {
            violation(name, "cannot be read");
            continue;
        }
        bool oldOk = false;
        bool newOk = false;
        const bool isOld = bytes == fileBytes(oldFolder + "/" + name, oldOk);
        const bool isNew = !oldOnly && bytes == fileBytes(newFolder + "/" + name, newOk);
        if (!isOld && !isNew) {
            violation(name, (oldOnly ? "not its old bytes (" : "neither old nor new bytes (") +
                                std::to_string(bytes.size()) + " bytes)");
        }
    }
    for (const std::string& name : names(folder)) {
        if (!std::binary_search(expected.begin(), expected.end(), name) &&
            !pelloran::isTemporaryName(name)) {
            violation(name, "added");
        }
    }
    if (violations > 20) std::printf("  and %d more\n", violations - 20);
    return violations == 0 ? 0 : 1;
}

// --- replay ----------------------------------------------------------------------------

// Copies the data of `from` into a new `to`, leaving its holes as holes: most of a test image
// is never written.
bool sparseCopy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    ::unlink(to.c_str());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat status {};
    bool ok =
        in >= 0 && out >= 0 && ::fstat(in, &status) == 0 && ::ftruncate(out, status.st_size) == 0;
    off_t at = 0;
    while (ok) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) break;  // no data after `at`
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        off_t readAt = data;
        off_t writeAt = data;
        ok = hole > data && ::copy_file_range(in, &readAt, out, &writeAt,
                                              static_cast<size_t>(hole - data), 0) == hole - data;
        at = hole;
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return ok;
}

int runCheck(const std::vector<std::string>& command, const std::string& image,
             const std::string& state) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(const_cast<char*>(image.c_str()));
        argv.push_back(nullptr);
        ::setenv("CRASH_STATE", state.c_str(), 1);
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ReplayOptions {
    unsigned subsets = 4;
    std::uint64_t seed = 1;
    std::size_t limit = 0;  // 0: every state
    std::string only;
    std::string kind;  // only states named so: flush, prefix or subset
};

int replay(const std::string& logPath, const std::string& start, const std::string& work,
           const std::string& from, const std::string& to, const ReplayOptions& options,
           const std::vector<std::string>& command) {
    std::string error;
    const std::optional<WriteLog> log = readWriteLog(logPath, error);
    if (!log) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::optional<std::size_t> fromIndex = log->markIndex(from);
    const std::optional<std::size_t> toIndex = log->markIndex(to);
    if (!fromIndex || !toIndex || *toIndex < *fromIndex) {
        std::fprintf(stderr, "the log has no marks %s and %s in that order\n", from.c_str(),
                     to.c_str());
        return 2;
    }
    std::vector<CrashState> states;
    if (!options.only.empty()) {
        const std::optional<CrashState> state = parseCrashState(options.only);
        if (!state) {
            std::fprintf(stderr, "not a state: %s\n", options.only.c_str());
            return 2;
        }
        states.push_back(*state);
    } else {
        states = crashStates(*log, *fromIndex, *toIndex, options.subsets, options.seed);
        std::erase_if(states, [&](const CrashState& state) {
            return !options.kind.empty() && state.name.rfind(options.kind + " ", 0) != 0;
        });
        if (states.empty()) {
            std::fprintf(stderr, "no %s states\n", options.kind.c_str());
            return 2;
        }
    }
    const std::size_t all = states.size();
    std::size_t flushes = 0;
    std::size_t subsetStates = 0;
    for (const CrashState& state : states) {
        flushes += state.name.rfind("flush", 0) == 0;
        subsetStates += !state.extra.empty();
    }
    if (options.limit > 0 && states.size() > options.limit) {
        // The last state always: it is the operation's end, which must hold every new file.
        std::vector<CrashState> picked;
        std::sample(states.begin(), states.end() - 1, std::back_inserter(picked), options.limit - 1,
                    std::mt19937_64(options.seed));
        picked.push_back(states.back());
        states = std::move(picked);
    }
    const std::string base = work + "/base.img";
    const std::string copy = work + "/state.img";
    if (!sparseCopy(start, base)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", start.c_str(), base.c_str());
        return 2;
    }
    const int logFd = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int baseFd = ::open(base.c_str(), O_WRONLY | O_CLOEXEC);
    std::size_t applied = 0;
    int violations = 0;
    int failures = 0;
    for (const CrashState& state : states) {
        std::vector<std::size_t> forward;
        for (; applied < state.durable; ++applied) forward.push_back(applied);
        int imageFd = -1;
        bool ok = applyEntries(*log, logFd, baseFd, forward, error) && ::fsync(baseFd) == 0 &&
                  sparseCopy(base, copy) &&
                  (imageFd = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC)) >= 0 &&
                  applyEntries(*log, logFd, imageFd, state.extra, error);
        if (imageFd >= 0) ::close(imageFd);
        if (!ok) {
            std::fprintf(stderr, "state %s: cannot be written: %s\n", state.name.c_str(),
                         error.c_str());
            return 2;
        }
        std::printf("state %s\n", state.name.c_str());
        const int status = runCheck(command, copy, state.name);
        if (status == 1) {
            ++violations;
            std::printf("VIOLATION in state %s\n", state.name.c_str());
        } else if (status != 0) {
            ++failures;
            std::printf("CHECK FAILED (%d) in state %s\n", status, state.name.c_str());
        }
    }
    ::close(logFd);
    ::close(baseFd);
    ::unlink(copy.c_str());
    ::unlink(base.c_str());
    std::printf(
        "CRASH-STATES %s: %zu entries, %zu states (%zu at a flush, %zu reordered), %zu "
        "checked, %d violations, %d failed checks\n",
        from.c_str(), *toIndex - *fromIndex, all, flushes, subsetStates, states.size(), violations,
        failures);
    return failures > 0 ? 2 : violations > 0 ? 1 : 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: crash_states fixture FOLDER\n"
                 "       crash_states replay LOG START WORK FROM TO [--subsets N] [--seed S] "
                 "[--limit K] [--only STATE] [--kind KIND] -- CHECK...\n"
                 "       crash_states check old|old-or-new FOLDER OLD [NEW]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "fixture") return fixture(args[1]);
    if (args.size() >= 4 && args[0] == "check") {
        const bool oldOnly = args[1] == "old";
        if (!oldOnly && (args[1] != "old-or-new" || args.size() != 5)) return usage();
        return check(oldOnly, args[2], args[3], oldOnly ? "" : args[4]);
    }
    if (args.size() >= 8 && args[0] == "replay") {
        ReplayOptions options;
        std::size_t i = 6;
        for (; i + 1 < args.size() && args[i] != "--"; i += 2) {
            if (args[i] == "--subsets") {
                options.subsets = static_cast<unsigned>(std::stoul(args[i + 1]));
            } else if (args[i] == "--seed") {
                options.seed = std::stoull(args[i + 1]);
            } else if (args[i] == "--limit") {
                options.limit = std::stoul(args[i + 1]);
            } else if (args[i] == "--only") {
                options.only = args[i + 1];
            } else if (args[i] == "--kind") {
                options.kind = args[i + 1];
            } else {
                return usage();
            }
        }
        if (i >= args.size() || args[i] != "--" || i + 1 == args.size()) return usage();
        return replay(
            args[1], args[2], args[3], args[4], args[5], options,
            std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
    }
    return usage();
}
