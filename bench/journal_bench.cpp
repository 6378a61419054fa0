// What the journal costs a write run: the same run over the same files with and without it.
// Each round swaps two texts back, so every file is written every time; the journal keeps
// every file's old bytes, flushed before the file is put in place, and drops old runs past
// its limit as a user's would.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "journal/journal.h"
#include "run/replace_in_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;

struct Quiet final : RunObserver {
    void outcome(std::size_t, const FileOutcome&) override {}
};

// Files of `size` bytes of GBK text, each holding the first text many times.
std::vector<Text> makeFolder(const fs::path& folder, std::size_t count, std::size_t size) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string line = std::string(gbkLiteral("甲乙丙丁，一段普通的中文文字。\n").bytes());
    std::string content;
    while (content.size() < size) content += line;
    content.resize(size - size % 2);  // whole characters: every line is two-byte GBK and "\n"
    std::vector<Text> paths;
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path file = folder / ("f" + std::to_string(i) + ".txt");
        pelloran::testing::writeFile(file, content);
        paths.emplace_back(file.string());
    }
    return paths;
}

void writeRun(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const bool journaled = state.range(2) != 0;
    const fs::path root = fs::temp_directory_path() / "pelloran-journal-bench";
    const std::vector<Text> paths = makeFolder(root / "files", count, size);
    fs::remove_all(root / "journal");
    std::optional<Journal> journal;
    if (journaled) {
        JournalSettings settings;
        settings.folder = root / "journal";
        settings.sizeLimit = std::uint64_t{4} * count * size;  // a few runs, then pruning
        Text failure;
        journal = Journal::open(settings, failure);
        if (!journal) {
            state.SkipWithError("the journal cannot be opened");
            return;
        }
    }
    FileAccess files;
    Quiet quiet;
    const Text first = gbkLiteral("甲");
    const Text second = gbkLiteral("乙");
    bool forth = true;
    for (auto _ : state) {
        RunRequest request;
        request.files = paths;
        request.search = forth ? first : second;
        request.replacement = forth ? second : first;
        request.mode = RunMode::write;
        StartedRun run;
        if (journal) {
            std::uint64_t oldBytes = count * size;
            run = journal->startRun(RunDescription{{}, request.search, request.replacement, {}},
                                    oldBytes);
            request.journal = run.journal.get();
        }
        replaceInFiles(files, request, quiet);
        forth = !forth;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * size));
    fs::remove_all(root);
}

// a: 1,000 files of 10 KB; b: 200 of 1 MB; c: one of 200 MB. Last argument: the journal.
BENCHMARK(writeRun)
    ->ArgNames({"files", "size", "journal"})
    ->Args({1000, 10 << 10, 0})
    ->Args({1000, 10 << 10, 1})
    ->Args({200, 1 << 20, 0})
    ->Args({200, 1 << 20, 1})
    ->Args({1, 200 << 20, 0})
    ->Args({1, 200 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
