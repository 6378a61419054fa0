#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_processes.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "files/temporary_names.h"
#include "run/replacement_run.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

using testing::LockHolder;
using testing::namesIn;
using testing::TempFolder;
using testing::writeFile;

// A run that dies between writing a temporary file and renaming it leaves the hidden copy
// behind; the next run clears those, and only those.
TEST(Leftovers, ARunRemovesWhatADeadWriteLeftAndNothingElse) {
    TempFolder folder;
    writeFile(folder / "a.txt", "abc");
    const std::string deadWrite = temporaryName("a.txt", 1);
    const std::string liveWrite = temporaryName("b.txt", 2);
    const std::string folderNamedSo = temporaryName("d", 3);
    writeFile(folder / deadWrite, "half a result");
    writeFile(folder / liveWrite, "in progress");
    writeFile(folder / ".notes.pelloran-1", "the user's");      // not our pattern
    writeFile(folder / "x.pelloran-Ab12Cd", "the user's");      // no leading dot
    std::filesystem::create_directory(folder / folderNamedSo);  // not a file
    const LockHolder liveLock(folder / liveWrite, LOCK_EX);

    testing::FakeWindow window;
    testing::FakeDialogs dialogs;
    const Text folderText(folder.path());
    window.setText(EditBox::folder, folderText);
    window.setText(EditBox::search, Text("b"));
    window.setText(EditBox::replacement, Text("x"));
    window.addItem(Text("a.txt"));
    ListedFolder listed{folderText};
    Text currentFilePath;
    FileAccess files;
    ReplacementRun(window, dialogs, listed, currentFilePath, files).run();

    std::vector<std::string> kept{liveWrite, folderNamedSo, ".notes.pelloran-1", "a.txt",
                                  "x.pelloran-Ab12Cd"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(folder.path()), kept);
    EXPECT_EQ(testing::readFile(folder / "a.txt"), "axc");
}

// Every write holds its temporary file locked, so a second process cannot take a write in
// progress for a dead one.
TEST(Leftovers, AWriteInProgressIsNeverTakenForALeftover) {
    TempFolder folder;
    writeFile(folder / "a.txt", "old");
    FileAccess files;
    const ByteBuffer content("new");
    PendingWrite pending = files.prepare(Text(folder / "a.txt"), nullptr, {&content, 1});
    ASSERT_TRUE(pending);

    const pid_t child = ::fork();
    if (child == 0) {
        FileAccess other;
        ::_exit(other.removeLeftovers(Text(folder.path())) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(files.flush(pending));
    EXPECT_TRUE(files.publish(pending));
    EXPECT_EQ(testing::readFile(folder / "a.txt"), "new");
}

}  // namespace
}  // namespace pelloran
