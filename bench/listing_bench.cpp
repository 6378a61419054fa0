// Listing a folder of 100,000 .txt files into 列表框1: the real listing, the real window, on the
// offscreen platform. Target: one listing within a second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_window.h"
#include "files/file_access.h"
#include "main_window.h"
#include "run/folder_listing.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

constexpr int kFileCount = 100000;

// Chinese names, as on the machines the tool is made for, plus some that are not listed.
class ManyFiles {
public:
    ManyFiles() {
        for (int i = 0; i < kFileCount + kFileCount / 10; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, i < kFileCount ? "报告%06d.txt" : "图片%06d.png", i);
            const int fd = ::open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::close(fd) != 0) std::abort();
        }
    }

    const std::string& path() const { return folder_.path(); }

private:
    testing::TempFolder folder_;
};

const ManyFiles& manyFiles() {
    static const ManyFiles files;
    return files;
}

// 选择文件夹 clicked: the chooser, the search, every name into the list, then the window
// brought up to date as the user would next see it.
void BM_ListIntoWindow(benchmark::State& state) {
    testing::FakeDialogs dialogs;
    dialogs.nextFolder = manyFiles().path();
    MainWindow window;
    window.show();
    ListedFolder listed;
    FileAccess files;
    for (auto _ : state) {
        state.PauseTiming();
        window.clearItems();
        QApplication::processEvents();
        state.ResumeTiming();
        FolderListing(window, dialogs, listed, files).run();
        QApplication::processEvents();
    }
    if (window.itemCount() != kFileCount) state.SkipWithError("wrong number of names listed");
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_ListIntoWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The search alone, to tell the file system's share from the window's.
void BM_FindFileOnly(benchmark::State& state) {
    const Text pattern(manyFiles().path() + "/*.txt");
    FileAccess files;
    for (auto _ : state) {
        FindState search;
        int count = 0;
        for (Text name = files.findFile(pattern, std::nullopt, search); !isEmpty(name);
             name = files.findFile(Text(), std::nullopt, search)) {
            ++count;
        }
        files.closeFind(search);
        if (count != kFileCount) state.SkipWithError("wrong number of names found");
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_FindFileOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace pelloran

int main(int argc, char** argv) {
    // No display is needed to measure the window's own work.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
