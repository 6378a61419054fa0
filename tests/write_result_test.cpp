// What a write's result means: the new content is in place, nothing else.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "child_processes.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "files/testing.h"
#include "recording_calls.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

using testing::readFile;
using testing::RecordingCalls;
using testing::TempFolder;
using testing::writeFile;

TEST(WriteResultTest, TrueExactlyWhenTheNewContentIsInPlace) {
    struct Case {
        const char* failingCall;
        int occurrence;  // of that call in the write
        bool inPlace;
    };
    const Case cases[] = {
        {"write", 1, false},
        {"fsync", 1, false},     // the temporary file's data
        {"renameat", 1, false},  // putting it in place
        {"fsync", 2, true},      // the folder, after the rename
    };
    for (const bool unchangedOnly : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.failingCall) + " #" + std::to_string(c.occurrence) +
                         (unchangedOnly ? ", if unchanged" : ""));
            TempFolder folder;
            const std::string path = folder / "x.txt";
            writeFile(path, "old");
            const FileState state = FileAccess().read(Text(path)).state;
            RecordingCalls calls;
            calls.fail(c.failingCall, EIO, c.occurrence);
            FileAccess files(calls);
            const ByteBuffer content("new");
            const bool ok = unchangedOnly
                                ? writeIfUnchanged(files, Text(path), state, {&content, 1})
                                : write(files, Text(path), {&content, 1});
            EXPECT_EQ(ok, c.inPlace);
            EXPECT_EQ(readFile(path), c.inPlace ? "new" : "old");
            if (c.inPlace) {
                // The folder flush was tried, and it was the one that failed.
                const int rename = calls.find("renameat");
                const int folderFlush = calls.find("fsync", folder.path(), rename);
                ASSERT_GT(folderFlush, rename);
                EXPECT_TRUE(calls.calls[static_cast<std::size_t>(folderFlush)].failed);
            }
        }
    }
}

}  // namespace
}  // namespace pelloran
