// pelloran-cli's --diff: hunks with three lines of context, joined when they touch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff.h"

namespace pelloran::cli {
namespace {

// One named case: the two texts given to unifiedDiff and the hunks it must produce for them.
struct DiffCase {
    const char* name;
    std::string before;
    std::string after;
    // An empty string here means no output at all, not even the header lines.
    std::string diff;  // without the two header lines
};

// Builds lines from..to, each ending in "\n", with line `at` replaced by changeAt; numbered(1, 3,
// "X", 2) gives "1\nX\n3\n", and the default at = 0 leaves every line numbered when from is 1 or
// more.
std::string numbered(int from, int to, const std::string& changeAt = {}, int at = 0) {
    std::string text;
    for (int i = from; i <= to; ++i) text += (i == at ? changeAt : std::to_string(i)) + "\n";
    return text;
}

TEST(CliDiffTest, ShowsTheChangedLinesWithTheirContext) {
    const std::vector<DiffCase> cases = {
        {"same", "a\nb\n", "a\nb\n", ""},
        {"one line of many", numbered(1, 10), numbered(1, 10, "X", 5),
         "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
        {"two changes far apart make two hunks", numbered(1, 20),
         numbered(1, 1, "X", 1) + numbered(2, 19) + "Y\n",
         "@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -17,4 +17,4 @@\n 17\n 18\n 19\n-20\n+Y\n"},
        {"close changes share a hunk", numbered(1, 6), "1\nX\n3\n4\nY\n6\n",
         "@@ -1,6 +1,6 @@\n 1\n-2\n+X\n 3\n 4\n-5\n+Y\n 6\n"},
        {"a replacement that joins lines", "a\nb\nc\nd\n", "a\nbc\nd\n",
         "@@ -1,4 +1,3 @@\n a\n-b\n-c\n+bc\n d\n"},
        {"no line break at the end", "x", "y",
         "@@ -1,1 +1,1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n"},
        {"everything removed", "a\n", "", "@@ -1,1 +0,0 @@\n-a\n"},
        {"CRLF lines show their carriage return", "a\r\nb\r\n", "a\r\nc\r\n",
         "@@ -1,2 +1,2 @@\n a^M\n-b^M\n+c^M\n"},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string diff = unifiedDiff("f.txt", c.before, c.after);
        // Equal texts must give an empty string, so the two header lines appear only with a hunk.
        if (c.diff.empty()) {
            EXPECT_EQ(diff, "");
        } else {
            EXPECT_EQ(diff, "--- a/f.txt\n+++ b/f.txt\n" + c.diff);
        }
    }
}

// With colour on, the headers are bold, the hunk line cyan, removals red and additions green, each
// closed by ESC[m; context lines stay plain.
TEST(CliDiffTest, ColoursOnlyWhenAsked) {
    EXPECT_EQ(unifiedDiff("f.txt", "a\nb\n", "a\nc\n", true),
              "\x1b[1m--- a/f.txt\n+++ b/f.txt\x1b[m\n\x1b[36m@@ -1,2 +1,2 @@\x1b[m\n a\n"
              "\x1b[31m-b\x1b[m\n\x1b[32m+c\x1b[m\n");
    EXPECT_EQ(unifiedDiff("f.txt", "a\nb\n", "a\nc\n").find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace pelloran::cli
