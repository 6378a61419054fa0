// Whole-run benchmark: the replacement run (window faked) against `sed -i` on identical copies
// of seeded corpora, interleaved, with the run's output checked byte for byte.
//
//   run_bench [--rounds N] [--dir DIR] [--keep] [--recent] [--files N]... [--layout name|hash]
//             [CORPUS ...]
//             CORPUS: a b c scale tree (default: a b c)
//
// --files N runs the scale corpus at N files only (repeatable; by default 10, 1,000, 10,000 and
// 100,000); --layout runs it in one layout only: its largest sizes take many minutes a layout.
//
// Beside the run, pelloran-cli previews and then writes a copy of its own (when built), and
// "tree" lists 100,000 files in 1,000 folders recursively.
//
// How the copies lie on disk matters as much as what they hold: a flush after a batch writes
// every inode-table and directory block the batch touched. The corpora a, b and c are copied
// folder to folder (fs::copy), which creates the files in the order the source folder lists
// them: on ext4 the order of its name hashes, so the inodes of neighbouring names lie far
// apart. The scale corpus runs both ways: copies created in name order (inodes ascending with
// the list, as a folder filled file by file is) and in hash order (as copying tools make
// them). Each row says which.
//
// The copies are dated an hour back, as files in a real folder are; --recent leaves them with
// the time of their copying, so that the run takes every file for one changed a moment ago.
// --keep leaves the generated corpora and their name lists in DIR, to profile the child on them.
//
// The run is measured in a child started afresh (run_bench --child FOLDER NAMES), so that its
// time and its peak memory are the run's alone.

#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "charsets/encoding.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "run/replace_in_files.h"
#ifdef PELLORAN_CLI_PATH
#include "selection.h"
#endif

namespace fs = std::filesystem;
using namespace pelloran;

namespace {

// The search word and its replacement, as GBK bytes: 数据处理器 -> 信息管理系统.
// Every trail byte is at least 0xA1, so sed needs no escaping.
const std::string kSearchGbk = "\xCA\xFD\xBE\xDD\xB4\xA6\xC0\xED\xC6\xF7";
const std::string kReplacementGbk = "\xD0\xC5\xCF\xA2\xB9\xDC\xC0\xED\xCF\xB5\xCD\xB3";

struct GeneratedFile {
    std::string name;
    std::string bytes;     // what goes on disk
    std::string expected;  // what the run must leave there
};

class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    /// GBK prose: level-1 hanzi with punctuation and line breaks; the search word a few
    /// times per KB.
    std::string gbkProse(std::size_t size) {
        std::string text;
        text.reserve(size + 32);
        while (text.size() < size) {
            const auto roll = pick(1000);
            if (roll < 4) {
                text += kSearchGbk;
            } else if (roll < 60) {
                text += "\xA3\xAC";  // ，
            } else if (roll < 75) {
                text += "\xA1\xA3\r\n";  // 。 and a Windows line break
            } else {
                text += static_cast<char>(0xB0 + pick(0xD7 - 0xB0));
                text += static_cast<char>(0xA1 + pick(0xF9 - 0xA1));
            }
        }
        return text;
    }

    std::string asciiProse(std::size_t size) {
        static const char* const words[] = {"lorem ", "ipsum ", "dolor ", "sit ",
                                            "amet, ", "data ",  "file ",  "text.\n"};
        std::string text;
        while (text.size() < size) text += words[pick(8)];
        return text;
    }

    /// Bytes no charset reads: FF FF FF FF first fails all four trials at once.
    std::string unreadable(std::size_t size) {
        std::string bytes = "\xFF\xFF\xFF\xFF";
        while (bytes.size() < size) bytes += static_cast<char>(pick(256));
        return bytes;
    }

    std::uint32_t pick(std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
    }

private:
    std::mt19937 random_;
};

std::string replaceAllPlain(std::string_view text, std::string_view from, std::string_view to) {
    // The generated GBK text has no stray trail bytes, so a plain search finds exactly the
    // character-aligned matches.
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;
         start = at + from.size()) {
        out.append(text.substr(start, at - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

std::string gbkTo(const std::string& gbk, const char* charset) {
    // The system's converter straight, independent of the engine's own wrapper.
    iconv_t cd = iconv_open(charset, "GBK");
    std::string out(gbk.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (cd == reinterpret_cast<iconv_t>(-1) ||
        iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "generator: conversion to %s failed\n", charset);
        std::exit(2);
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

/// Half GBK prose, a quarter UTF-8, 15 % UTF-16LE with a mark, the rest ASCII and unreadable.
std::vector<GeneratedFile> mixedCorpus(std::size_t count, std::size_t size, std::uint32_t seed) {
    Generator generate(seed);
    std::vector<GeneratedFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        GeneratedFile file;
        char name[32];
        std::snprintf(name, sizeof name, "f%06zu.txt", i);
        file.name = name;
        const auto kind = generate.pick(100);
        if (kind < 90) {
            const std::string gbk = generate.gbkProse(size);
            file.expected = replaceAllPlain(gbk, kSearchGbk, kReplacementGbk);
            if (kind < 50) {
                file.bytes = gbk;
            } else if (kind < 75) {
                file.bytes = gbkTo(gbk, "UTF-8");
            } else {
                file.bytes = "\xFF\xFE";
                file.bytes += gbkTo(gbk, "UTF-16LE");
            }
        } else if (kind < 95) {
            file.bytes = file.expected = generate.asciiProse(size);
        } else {
            file.bytes = file.expected = generate.unreadable(size);
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::vector<GeneratedFile> bigGbkCorpus(std::size_t size, std::uint32_t seed) {
    Generator generate(seed);
    GeneratedFile file{"big.txt", generate.gbkProse(size), {}};
    file.expected = replaceAllPlain(file.bytes, kSearchGbk, kReplacementGbk);
    std::vector<GeneratedFile> files;
    files.push_back(std::move(file));
    return files;
}

// A corpus that cannot be written measures nothing.
void writeOrExit(const fs::path& path, std::string_view bytes) {
    if (!testing::writeFile(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

struct Corpus {
    std::string label;
    fs::path master;     // the files as generated
    fs::path expected;   // what the run must leave
    fs::path namesFile;  // the list box's items, one a line, for the measured child
    std::vector<std::string> names;
    std::uint64_t bytes = 0;
    std::uint64_t largest = 0;
};

Corpus materialise(const std::string& label, const fs::path& root,
                   std::vector<GeneratedFile> files) {
    Corpus corpus{label,
                  root / (label + "-master"),
                  root / (label + "-expected"),
                  root / (label + "-names"),
                  {},
                  0,
                  0};
    fs::remove_all(corpus.master);
    fs::remove_all(corpus.expected);
    fs::create_directories(corpus.master);
    fs::create_directories(corpus.expected);
    for (GeneratedFile& file : files) {
        writeOrExit(corpus.master / file.name, file.bytes);
        writeOrExit(corpus.expected / file.name, file.expected);
        corpus.names.push_back(file.name);
        corpus.bytes += file.bytes.size();
        corpus.largest = std::max<std::uint64_t>(corpus.largest, file.bytes.size());
        std::string().swap(file.bytes);
        std::string().swap(file.expected);
    }
    std::ofstream names(corpus.namesFile, std::ios::trunc);
    for (const std::string& name : corpus.names) names << name << '\n';
    return corpus;
}

// Whether copies keep the time of their copying. A file changed moments before the run is
// read again before it is replaced; files in a real folder were changed long before.
bool recentCopies = false;

enum class Layout { hashOrder, nameOrder };

const char* nameOf(Layout layout) {
    return layout == Layout::nameOrder ? "name order" : "hash order";
}

void freshCopy(const Corpus& corpus, const fs::path& work, Layout layout) {
    fs::remove_all(work);
    if (layout == Layout::hashOrder) {
        fs::copy(corpus.master, work);  // in the order the master lists its files
    } else {
        fs::create_directories(work);
        std::vector<std::string> names = corpus.names;
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) fs::copy_file(corpus.master / name, work / name);
    }
    if (!recentCopies) {
        const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
            fs::last_write_time(entry.path(), anHourAgo);
        }
    }
    sync();  // the copy's own write-back must not land inside a timed run
}

struct Measurement {
    double seconds = 0;
    long peakKb = 0;
};

// Starts a program and waits for it. posix_spawn, not fork: a forked copy of this process
// would first duplicate its page tables, which costs time the measured program never spends.
Measurement timeProgram(const std::vector<std::string>& arguments, int* outputFd = nullptr,
                        int acceptedStatus = 0, bool quiet = false) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else if (outputFd) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(spawned));
        std::exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != acceptedStatus)) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
        std::exit(2);
    }
    Measurement measured{std::chrono::duration<double>(end - start).count(), 0};
    if (outputFd) {
        close(pipeFds[1]);
        *outputFd = pipeFds[0];
    }
    return measured;
}

// The child's peak comes from the child itself: the kernel's ru_maxrss of a spawned child
// also counts the pages of the process that spawned it (fork or vfork, then exec), which here
// would be the generator's heap, not the run's.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

/// The run over `folder` on the names listed in `namesFile`, as 开始替换 runs it; prints the
/// process's peak resident memory in KB.
int runChild(const char* folderPath, const char* namesFile) {
    const Text folder(folderPath);
    FileAccess files;
    files.removeLeftovers(folder);
    std::vector<Text> paths;
    std::ifstream names(namesFile);
    for (std::string name; std::getline(names, name);)
        paths.push_back(concat(folder, Text("/"), Text(name)));
    RunRequest request;
    request.files = paths;
    request.search = Text(kSearchGbk);
    request.replacement = Text(kReplacementGbk);
    request.mode = RunMode::write;
    struct : RunObserver {
        void outcome(std::size_t, const FileOutcome& outcome) override {
            failed = failed || outcome.action == FileAction::readFailed ||
                     outcome.action == FileAction::writeFailed;
        }
        bool failed = false;
    } observer;
    replaceInFiles(files, request, observer);
    if (observer.failed) return 3;
    std::printf("%ld\n", peakResidentKb());
    return 0;
}

Measurement runTool(const Corpus& corpus, const fs::path& work) {
    int output = -1;
    Measurement measured = timeProgram(
        {"/proc/self/exe", "--child", work.string(), corpus.namesFile.string()}, &output);
    char text[64] = {};
    const ssize_t got = read(output, text, sizeof text - 1);
    close(output);
    measured.peakKb = got > 0 ? std::atol(text) : 0;
    return measured;
}

Measurement runSed(const fs::path& work) {
    const std::string script = "s/" + kSearchGbk + "/" + kReplacementGbk + "/g";
    const std::string command = "cd '" + work.string() +
                                "' && find . -maxdepth 1 -name '*.txt' -print0 | "
                                "LC_ALL=C xargs -0 sed -i '" +
                                script + "'";
    return timeProgram({"/bin/sh", "-c", command});
}

#ifdef PELLORAN_CLI_PATH
// pelloran-cli on the folder, its texts in UTF-8 (the locale is set to C.UTF-8 in main). It
// exits 1 on the corpus's unreadable files.
// A write keeps its journal of undo in `journal`, or none when it is empty.
Measurement runCli(const fs::path& work, bool write, bool recursive = false,
                   const fs::path& journal = {}) {
    const std::string search = utf8FromGbk(Text(kSearchGbk)).value_or("");
    const std::string replacement = utf8FromGbk(Text(kReplacementGbk)).value_or("");
    std::vector<std::string> arguments{PELLORAN_CLI_PATH, "-q"};
    if (write) arguments.emplace_back("--write");
    if (write && journal.empty()) arguments.emplace_back("--no-undo");
    if (write && !journal.empty()) {
        arguments.emplace_back("--undo-dir");
        arguments.push_back(journal.string());
    }
    if (recursive) arguments.emplace_back("--recursive");
    for (const std::string& a : {search, replacement, work.string()}) arguments.push_back(a);
    return timeProgram(arguments, nullptr, 1, true);
}
#endif

bool verify(const Corpus& corpus, const fs::path& work) {
    std::size_t wrong = 0;
    for (const std::string& name : corpus.names) {
        if (testing::readFile(work / name) != testing::readFile(corpus.expected / name)) {
            if (++wrong <= 5) std::fprintf(stderr, "  wrong output: %s\n", name.c_str());
        }
    }
    return wrong == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool measure(const Corpus& corpus, const fs::path& root, int rounds,
             Layout layout = Layout::hashOrder) {
    const fs::path toolDir = root / (corpus.label + "-tool");
    const fs::path sedDir = root / (corpus.label + "-sed");
    const fs::path cliDir = root / (corpus.label + "-cli");
    const fs::path journalDir = root / (corpus.label + "-journal");
    std::vector<double> toolTimes, sedTimes, cliTimes, previewTimes, noUndoTimes;
    long peakKb = 0;
    bool correct = true;
    bool cliCorrect = true;
    for (int round = 0; round < rounds; ++round) {
        freshCopy(corpus, toolDir, layout);
        freshCopy(corpus, sedDir, layout);
        Measurement tool, sed;
        if (round % 2 == 0) {
            tool = runTool(corpus, toolDir);
            sed = runSed(sedDir);
        } else {
            sed = runSed(sedDir);
            tool = runTool(corpus, toolDir);
        }
        toolTimes.push_back(tool.seconds);
        sedTimes.push_back(sed.seconds);
        peakKb = std::max(peakKb, tool.peakKb);
        if (round == 0) correct = verify(corpus, toolDir);
#ifdef PELLORAN_CLI_PATH
        // A preview first, on the copy as it was, then the write over it; with its journal of
        // undo and without, in turns.
        for (const bool journaled : {round % 2 == 0, round % 2 != 0}) {
            freshCopy(corpus, cliDir, layout);
            if (journaled) {
                previewTimes.push_back(runCli(cliDir, false).seconds);
                cliTimes.push_back(runCli(cliDir, true, false, journalDir).seconds);
            } else {
                noUndoTimes.push_back(runCli(cliDir, true).seconds);
            }
            if (round == 0) cliCorrect = cliCorrect && verify(corpus, cliDir);
        }
#endif
    }
    fs::remove_all(toolDir);
    fs::remove_all(sedDir);
    fs::remove_all(cliDir);
    fs::remove_all(journalDir);
    const double toolMedian = median(toolTimes), sedMedian = median(sedTimes);
    const double fileCount = static_cast<double>(corpus.names.size());
    // The spread of the rounds' own ratios shows how far the machine's noise reaches.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < toolTimes.size(); ++i) ratios.push_back(toolTimes[i] / sedTimes[i]);
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    const std::string label = corpus.label + " (" + nameOf(layout) + ")";
    std::printf(
        "%-28s files %7zu  MB %8.1f  run %8.3f s  sed -i %8.3f s  ratio %5.2fx (rounds "
        "%.2f-%.2f)  per file: run %7.1f us, sed -i %7.1f us  peak %6.1f MB (largest file %.1f "
        "MB)  output %s\n",
        label.c_str(), corpus.names.size(), static_cast<double>(corpus.bytes) / 1e6, toolMedian,
        sedMedian, toolMedian / sedMedian, *lowest, *highest, toolMedian / fileCount * 1e6,
        sedMedian / fileCount * 1e6, static_cast<double>(peakKb) / 1024.0,
        static_cast<double>(corpus.largest) / (1024.0 * 1024.0), correct ? "correct" : "WRONG");
    if (!cliTimes.empty()) {
        const double cliMedian = median(cliTimes), previewMedian = median(previewTimes);
        const double noUndoMedian = median(noUndoTimes);
        std::printf(
            "%-28s pelloran-cli --write %8.3f s (%.2fx the run, %.2fx sed -i, per file %7.1f "
            "us)  --no-undo %8.3f s (the journal %+.0f %%)  preview %8.3f s (%.2fx the write)  "
            "output %s\n",
            label.c_str(), cliMedian, cliMedian / toolMedian, cliMedian / sedMedian,
            cliMedian / fileCount * 1e6, noUndoMedian, (cliMedian / noUndoMedian - 1) * 100,
            previewMedian, previewMedian / cliMedian, cliCorrect ? "correct" : "WRONG");
    }
    std::fflush(stdout);
    return correct && cliCorrect;
}

#ifdef PELLORAN_CLI_PATH
// 100,000 files in 1,000 folders: the recursive selection alone, in this process, and a whole
// preview of the tree by the program.
bool measureTree(const fs::path& root, int rounds) {
    const fs::path tree = root / "tree-1000x100";
    fs::remove_all(tree);
    for (int folder = 0; folder < 1000; ++folder) {
        const fs::path dir = tree / std::string("d").append(std::to_string(folder / 100)) /
                             std::string("d").append(std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file) {
            writeOrExit(dir / std::string("f").append(std::to_string(file)).append(".txt"),
                        "plain text\n");
        }
    }
    cli::Options options;
    options.recursive = true;
    options.folders = {tree.string()};
    std::vector<double> listing, preview;
    std::size_t selected = 0;
    for (int round = 0; round < rounds; ++round) {
        FileAccess files;
        const auto start = std::chrono::steady_clock::now();
        selected = cli::selectFiles(options, files, std::nullopt).files.size();
        listing.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        preview.push_back(runCli(tree, false, true).seconds);
    }
    fs::remove_all(tree);
    std::printf(
        "%-14s files %7zu  in 1000 folders: listed recursively in %.3f s, previewed in "
        "%.3f s\n",
        "tree", selected, median(listing), median(preview));
    std::fflush(stdout);
    return selected == 100000;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--child") return runChild(argv[2], argv[3]);
    int rounds = 5;
    bool keep = false;
    std::vector<std::size_t> scaleCounts;
    std::vector<Layout> layouts{Layout::nameOrder, Layout::hashOrder};
    fs::path root = fs::temp_directory_path() / "pelloran-run-bench";
    std::vector<std::string> corpora;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--recent") {
            recentCopies = true;
        } else if (arg == "--dir" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg == "--files" && i + 1 < argc) {
            scaleCounts.push_back(static_cast<std::size_t>(std::max(1L, std::atol(argv[++i]))));
        } else if (arg == "--layout" && i + 1 < argc) {
            const std::string_view layout = argv[++i];
            if (layout != "name" && layout != "hash") {
                std::fprintf(stderr, "--layout takes name or hash\n");
                return 2;
            }
            layouts = {layout == "name" ? Layout::nameOrder : Layout::hashOrder};
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "run_bench [--rounds N] [--dir DIR] [--keep] [--recent] [--files N]... "
                "[--layout name|hash] [CORPUS ...]\n"
                "  CORPUS: a b c scale tree (default: a b c)\n"
                "  --rounds N      rounds per row, medians printed (5)\n"
                "  --dir DIR       where the corpora and copies are made\n"
                "  --keep          leave the corpora in DIR\n"
                "  --recent        copies dated now rather than an hour back\n"
                "  --files N       the scale corpus at N files only (repeatable)\n"
                "  --layout L      the scale corpus in one layout only: name or hash\n");
            return 0;
        } else {
            corpora.emplace_back(arg);
        }
    }
    if (corpora.empty()) corpora = {"a", "b", "c"};
    setenv("LC_ALL", "C.UTF-8", 1);  // pelloran-cli's texts are given in UTF-8
    fs::create_directories(root);

    bool correct = true;
    for (const std::string& name : corpora) {
        if (name == "a") {
            correct &= measure(materialise("a-1000x10KB", root, mixedCorpus(1000, 10 << 10, 1)),
                               root, rounds);
        } else if (name == "b") {
            correct &=
                measure(materialise("b-200x1MB", root, mixedCorpus(200, 1 << 20, 2)), root, rounds);
        } else if (name == "c") {
            correct &=
                measure(materialise("c-1x200MB", root, bigGbkCorpus(200 << 20, 3)), root, rounds);
        } else if (name == "tree") {
#ifdef PELLORAN_CLI_PATH
            correct &= measureTree(root, rounds);
#endif
        } else if (name == "scale") {
            if (scaleCounts.empty()) scaleCounts = {10, 1000, 10000, 100000};
            for (const std::size_t count : scaleCounts) {
                const Corpus corpus = materialise("scale-" + std::to_string(count) + "x1KB", root,
                                                  mixedCorpus(count, 1 << 10, 4));
                for (const Layout layout : layouts) {
                    correct &= measure(corpus, root, rounds, layout);
                }
            }
        } else {
            std::fprintf(stderr, "unknown corpus %s\n", name.c_str());
            return 2;
        }
    }
    if (!keep) fs::remove_all(root);
    return correct ? 0 : 1;
}
