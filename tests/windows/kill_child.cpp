// The run without a window, for the kill test: lists the folder given and replaces "ab" by
// "XY" in every listed file through the engine's run, as 按钮1 and 按钮2 would.
// Usage: kill_child FOLDER   (a Windows path)

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "charsets/wide.h"
#include "fake_window.h"
#include "run/folder_listing.h"
#include "run/replace_in_files.h"

namespace {

struct Counter final : pelloran::RunObserver {
    void outcome(std::size_t, const pelloran::FileOutcome&) override { ++outcomes; }
    std::size_t outcomes = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    pelloran::testing::FakeWindow window;
    pelloran::testing::FakeDialogs dialogs;
    dialogs.nextFolder = pelloran::utf8FromWide(argv[1]);
    pelloran::ListedFolder listed;
    pelloran::FileAccess files;
    pelloran::FolderListing(window, dialogs, listed, files).run();

    files.removeLeftovers(listed.folder);
    std::vector<pelloran::Text> paths;
    for (int index = 0; index < window.itemCount(); ++index) {
        paths.push_back(
            pelloran::concat(listed.folder, pelloran::Text("\\"), window.itemText(index)));
    }
    pelloran::RunRequest request;
    request.files = paths;
    request.search = pelloran::Text("ab");
    request.replacement = pelloran::Text("XY");
    request.mode = pelloran::RunMode::write;
    Counter counter;
    pelloran::replaceInFiles(files, request, counter);
    std::printf("listed %d, outcomes %zu\n", window.itemCount(), counter.outcomes);
    return 0;
}
