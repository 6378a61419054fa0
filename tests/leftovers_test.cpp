#include <gtest/gtest.h>
#include <sys/file.h>

#include <string>
#include <vector>

#include "child_processes.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "files/file_access.h"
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
    writeFile(folder / ".a.txt.pelloran-Ab12Cd", "half a result");     // a dead write's
    writeFile(folder / ".b.txt.pelloran-Zz99Yy", "in progress");       // a live write's
    writeFile(folder / ".notes.pelloran-1", "the user's");             // not our pattern
    writeFile(folder / "x.pelloran-Ab12Cd", "the user's");             // no leading dot
    std::filesystem::create_directory(folder / ".d.pelloran-Qw12Er");  // not a file
    const LockHolder liveWrite(folder / ".b.txt.pelloran-Zz99Yy", LOCK_EX);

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

    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{".b.txt.pelloran-Zz99Yy", ".d.pelloran-Qw12Er",
                                        ".notes.pelloran-1", "a.txt", "x.pelloran-Ab12Cd"}));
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
