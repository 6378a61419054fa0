// The run visits files in an order of its own (by place on disk): whatever that order, outcomes
// come in list order, each file is processed once, and of names of one file the first listed
// counts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "run/failure_messages.h"
#include "run/replace_in_files.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

// A file processed twice would show the replacement applied twice.
const std::string kOld = "ab cd";
// One pass turns each "ab" into "abab"; a second pass over "abab cd" would give "abababab cd".
const std::string kNew = "abab cd";

// Records the index of each file the run starts and of each outcome; the check in outcome fails
// unless outcome indices rise strictly.
struct Collector : RunObserver {
    void starting(std::size_t index, const Text&) override { visited.push_back(index); }
    void outcome(std::size_t index, const FileOutcome& outcome) override {
        if (!indices.empty()) {
            EXPECT_GT(index, indices.back()) << "outcomes out of list order";
        }
        indices.push_back(index);
        outcomes.push_back(outcome);
    }
    // Counts started files, not progress, so with stopAfter = 3 the run is asked to stop once
    // three files have been started.
    bool stopRequested() override { return stopAfter && visited.size() >= *stopAfter; }

    std::vector<std::size_t> visited;
    std::vector<std::size_t> indices;
    std::vector<FileOutcome> outcomes;
    std::optional<std::size_t> stopAfter;
};

using Reorder = std::function<void(std::span<std::size_t>)>;

struct Order {
    const char* name;
    Reorder reorder;  // empty: on-disk order, as a real run
};

// "list" sorts the indices ascending and "reversed" descending; "rotated" sorts, then starts
// half-way, so 11 indices give 5 to 10 and then 0 to 4.
const Order kOrders[] = {
    {"on disk", {}},
    {"list", [](std::span<std::size_t> v) { std::sort(v.begin(), v.end()); }},
    {"reversed", [](std::span<std::size_t> v) { std::sort(v.rbegin(), v.rend()); }},
    {"rotated",
     [](std::span<std::size_t> v) {
         std::sort(v.begin(), v.end());
         std::rotate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
     }},
};

// Replaces "ab" with "abab" across the given paths with no journal; an empty reorder leaves the
// visit order to the run.
RunSummary runOver(const std::vector<Text>& paths, Collector& observer, const Reorder& reorder) {
    RunRequest request;
    request.files = paths;
    request.search = Text("ab");
    request.replacement = Text("abab");
    request.mode = RunMode::write;
    request.reorderVisits = reorder;
    FileAccess files;
    return replaceInFiles(files, request, observer);
}

// One listed name: how to make it, the outcome action expected, the bytes the name must read
// afterwards (unchecked when absent), and whether the outcome's reason must be
// sameNameAsEarlierItem.
struct Item {
    const char* name;
    std::function<void(const TempFolder&, const std::string& path)> make;  // none: made earlier
    FileAction action;
    std::optional<std::string> content;  // what the name reads afterwards
    bool sameNameReason = false;
};

void write(const std::string& bytes, const std::string& path) { writeFile(path, bytes); }

TEST(RunOrderTest, OutcomesComeInListOrderAndEachFileIsProcessedOnceWhateverTheVisitOrder) {
    const auto text = [](std::string bytes) {
        return [bytes](const TempFolder&, const std::string& path) { write(bytes, path); };
    };
    // The target is a bare name, so each link resolves within the folder that holds it.
    const auto link = [](const char* target) {
        return [target](const TempFolder&, const std::string& path) {
            std::filesystem::create_symlink(target, path);
        };
    };
    const std::string gbkChinese = "\xD6\xD0\xCE\xC4";  // 中文
    // The second a.txt and link-to-a.txt name a file listed earlier, so both are duplicates.
    // early-link.txt is listed before b.txt, so b.txt is the duplicate. missing.txt has no maker
    // and never exists.
    const Item items[] = {
        {"a.txt", text(kOld), FileAction::written, kNew},
        {"plain.txt", text("cd only"), FileAction::unchanged, "cd only"},
        {"missing.txt", {}, FileAction::readFailed, std::nullopt},
        {"a.txt", {}, FileAction::duplicate, kNew, true},
        // a.txt waits in the batch, locked, when this name of it is visited
        {"link-to-a.txt", link("a.txt"), FileAction::duplicate, kNew},
        // listed before the file it leads to: the link is the name that counts
        {"early-link.txt", link("b.txt"), FileAction::written, kNew},
        {"b.txt", text(kOld), FileAction::duplicate, kNew},
        {"utf8.txt", text("\xE4\xB8\xAD\xE6\x96\x87" + kOld), FileAction::written,
         gbkChinese + kNew},
        {"bad.txt", text("\xFF\xFF\xFF\xFF"), FileAction::unsupported, "\xFF\xFF\xFF\xFF"},
        {"fifo.txt",
         [](const TempFolder&, const std::string& path) {
             // An ASSERT here returns only from this lambda, not from the test.
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         FileAction::readFailed, std::nullopt},
        {"c.txt", text(kOld), FileAction::written, kNew},
    };
    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.name);
        // A fresh folder per order, so each run starts from the same unwritten files.
        TempFolder folder;
        std::vector<Text> paths;
        for (const Item& item : items) {
            if (item.make) item.make(folder, folder / item.name);
            paths.emplace_back(folder / item.name);
        }
        Collector observer;
        const RunSummary summary = runOver(paths, observer, order.reorder);

        EXPECT_FALSE(summary.stopped);
        EXPECT_EQ(summary.filesDone, std::size(items));
        std::vector<std::size_t> visited = observer.visited;
        // Only the reversed order is sure to visit out of list order. It proves the reorder was
        // used, while the outcomes below still come in list order.
        if (std::string_view(order.name) == "reversed") {
            EXPECT_FALSE(std::is_sorted(visited.begin(), visited.end()));
        }
        // Once sorted, the visits must equal 0 to n-1, showing every item was started exactly
        // once.
        std::sort(visited.begin(), visited.end());
        std::vector<std::size_t> all(std::size(items));
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        EXPECT_EQ(visited, all) << "each item visited once";
        ASSERT_EQ(observer.indices, all);
        for (std::size_t i = 0; i < std::size(items); ++i) {
            const Item& item = items[i];
            SCOPED_TRACE(item.name);
            EXPECT_EQ(observer.outcomes[i].path, paths[i]);
            EXPECT_EQ(observer.outcomes[i].action, item.action);
            if (item.sameNameReason) {
                EXPECT_EQ(observer.outcomes[i].reason, sameNameAsEarlierItem());
            }
            // Names with no expected content (missing.txt and fifo.txt) are not read back.
            if (item.content) {
                EXPECT_EQ(readFile(folder / item.name), *item.content);
            }
        }
    }
}

// Past one window of the list: outcomes still in list order, across the windows' seams.
TEST(RunOrderTest, ListsLongerThanAWindowKeepTheirOrder) {
    constexpr std::size_t kCount = 4100;
    TempFolder folder;
    std::vector<Text> paths;
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::string path = folder / ("f" + std::to_string(i) + ".txt");
        // Indices 0, 1000, 2000, 3000 and 4000 hold kOld and must be written; every other file
        // holds "cd" and stays unchanged.
        writeFile(path, i % 1000 == 0 ? kOld : "cd");
        paths.emplace_back(path);
    }
    Collector observer;
    // kOrders[2] is the reversed order, so the run visits the list back to front.
    runOver(paths, observer, kOrders[2].reorder);
    ASSERT_EQ(observer.indices.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(observer.indices[i], i);
        EXPECT_EQ(observer.outcomes[i].action,
                  i % 1000 == 0 ? FileAction::written : FileAction::unchanged)
            << i;
    }
    EXPECT_EQ(readFile(paths[4000].c_str()), kNew);
}

// Stopped part-way through a window: the files visited have their outcomes, in list order,
// and the others are untouched.
TEST(RunOrderTest, AStopGivesTheOutcomesOfTheFilesVisitedInListOrder) {
    TempFolder folder;
    std::vector<Text> paths;
    for (int i = 0; i < 6; ++i) {
        const std::string path = folder / ("f" + std::to_string(i) + ".txt");
        writeFile(path, kOld);
        paths.emplace_back(path);
    }
    Collector observer;
    observer.stopAfter = 3;
    // Reversed visits start files 5, 4 and 3 before the stop, yet their outcomes come as 3, 4, 5,
    // and files 0 to 2 keep kOld.
    const RunSummary summary = runOver(paths, observer, kOrders[2].reorder);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.filesDone, 3u);
    EXPECT_EQ(observer.indices, (std::vector<std::size_t>{3, 4, 5}));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(readFile(paths[i].c_str()), i >= 3 ? kNew : kOld) << i;
    }
}

}  // namespace
}  // namespace pelloran::testing
