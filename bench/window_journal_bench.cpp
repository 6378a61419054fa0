// What the journal costs the window's run: 开始替换 through the window's procedures (window
// and boxes faked) over the same folder with the journal and without, beside `sed -i`,
// interleaved round by round; medians printed.
//
//   window_journal_bench [--rounds N] [--dir DIR] [FILES ...]   (default: 1000 10000 files)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "run/procedures.h"
#include "run/window_journal.h"

namespace fs = std::filesystem;
using namespace pelloran;

namespace {

// 数据处理器 -> 信息管理系统, GBK; every trail byte is at least 0xA1, so sed needs no escaping.
const std::string kSearchGbk = "\xCA\xFD\xBE\xDD\xB4\xA6\xC0\xED\xC6\xF7";
// The replacement is two bytes longer than the search word, so every hit grows its file by two
// bytes; both strings go raw into the window's boxes and into the sed expression.
const std::string kReplacementGbk = "\xD0\xC5\xCF\xA2\xB9\xDC\xC0\xED\xCF\xB5\xCD\xB3";

// Files of GBK prose from 1 to 16 KB, the search word a few times in each.
std::vector<std::string> corpus(std::size_t count) {
    const std::string phrases[] = {
        std::string(gbkLiteral("本合同由双方于今日签订，").bytes()),
        std::string(gbkLiteral("各方应当遵守以下条款。").bytes()),
        std::string(gbkLiteral("如有争议，应友好协商解决。\n").bytes()),
        std::string(gbkLiteral("第三条：付款方式与期限。\n").bytes()),
        kSearchGbk,
    };
    // The fixed seed gives the same corpus on every start, and corpus is built once per size, so
    // all three sides and all rounds work on identical bytes.
    std::mt19937 random(31);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        // Sizes run from 1024 to 16383 bytes; the last phrase appended may carry a file past its
        // drawn size.
        const std::size_t size = 1024 + random() % (15 * 1024);
        while (text.size() < size) text += phrases[random() % std::size(phrases)];
        files.push_back(std::move(text));
    }
    return files;
}

// Runs before every timed side and outside the timing: it wipes the folder and rewrites every
// file, so each side starts from unreplaced text.
void fill(const fs::path& folder, const std::vector<std::string>& files) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (std::size_t i = 0; i < files.size(); ++i) {
        testing::writeFile(folder / ("f" + std::to_string(i) + ".txt"), files[i]);
    }
}

// Uses steady_clock, so changes to the wall clock cannot skew a measurement.
double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With a null journal this times the plain run; otherwise the journal is attached before the
// folder is listed and the replacement runs.
void windowRun(const fs::path& folder, WindowJournal* journal) {
    testing::FakeWindow window;
    testing::FakeDialogs dialogs;
    Procedures procedures(window, dialogs);
    if (journal) procedures.journalRunsIn(*journal);
    procedures.listFolderAt(folder.string());
    window.setText(EditBox::search, Text(kSearchGbk));
    window.setText(EditBox::replacement, Text(kReplacementGbk));
    procedures.runReplacement();
    // Any number of boxes other than one ends the bench with status 2, so a failed run is never
    // reported as a time.
    if (dialogs.messages.size() != 1) {
        std::fprintf(stderr, "the run showed %zu boxes, not only 执行完毕: %s\n",
                     dialogs.messages.size(),
                     utf8FromGbk(dialogs.messages.front()).value_or("?").c_str());
        std::exit(2);
    }
}

// LC_ALL=C makes sed match raw bytes rather than characters of the locale; -maxdepth 1 reaches
// only the top-level .txt files that fill writes.
void sed(const fs::path& folder) {
    const std::string command = "cd '" + folder.string() +
                                "' && find . -maxdepth 1 -name '*.txt' -print0 | LC_ALL=C xargs "
                                "-0 sed -i 's/" +
                                kSearchGbk + "/" + kReplacementGbk + "/g'";
    if (std::system(command.c_str()) != 0) std::exit(2);
}

// Sorts its own copy. For an even count the two middle values are averaged: {4, 1, 3, 2} sorts to
// 1, 2, 3, 4 and gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    fs::path root = fs::temp_directory_path() / "pelloran-window-journal-bench";
    std::vector<std::size_t> sizes;
    // Any argument other than the two flags is read as a file count.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--dir" && i + 1 < argc) {
            root = argv[++i];
        } else {
            sizes.push_back(static_cast<std::size_t>(std::atol(arg.c_str())));
        }
    }
    if (sizes.empty()) sizes = {1000, 10000};
    const fs::path folder = root / "folder";
    const fs::path journalFolder = root / "journal";
    for (const std::size_t count : sizes) {
        const std::vector<std::string> files = corpus(count);
        std::vector<double> plain, journaled, sedTimes;
        fs::remove_all(journalFolder);
        fs::create_directories(journalFolder);
        // owner_all leaves the journal folder open to its owner only.
        fs::permissions(journalFolder, fs::perms::owner_all);
        // One journal per size, on a folder emptied just before, serves every journaled round of
        // that size.
        UserJournal journal(journalFolder);
        for (int round = 0; round < rounds; ++round) {
            // The order turns round by round, so neither side always finds a warmer cache.
            for (int side = 0; side < 3; ++side) {
                fill(folder, files);
                // The order of the sides rotates: round 0 runs plain, journaled, sed; round 1 runs
                // journaled, sed, plain.
                switch ((side + round) % 3) {
                    case 0:
                        plain.push_back(seconds([&] { windowRun(folder, nullptr); }));
                        break;
                    case 1:
                        journaled.push_back(seconds([&] { windowRun(folder, &journal); }));
                        break;
                    default:
                        sedTimes.push_back(seconds([&] { sed(folder); }));
                }
            }
        }
        // The percentage is the journal's extra cost over the plain run: p = 2.0 s and j = 2.3 s
        // print +15 %.
        const double p = median(plain), j = median(journaled), s = median(sedTimes);
        std::printf(
            "files %6zu  run without journal %7.3f s  with journal %7.3f s (%+.0f %%)  sed -i "
            "%7.3f s  ratio to sed -i: %.2fx without, %.2fx with  (%d rounds, medians)\n",
            count, p, j, (j / p - 1) * 100, s, p / s, j / s, rounds);
    }
    // Removes the whole root, including a folder given with --dir.
    fs::remove_all(root);
    return 0;
}
