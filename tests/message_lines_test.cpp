/*
 * Checks withLineBreaks at a width of eight units, one per UTF-16 code unit: it breaks after the
 * last space that fits, otherwise anywhere, keeps the text's own breaks and never splits a
 * surrogate pair.
 */
#include "run/message_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pelloran {
namespace {

// Every code unit one unit wide.
int width(std::u16string_view piece) { return static_cast<int>(piece.size()); }

// The shown text with the breaks that the original does not have taken out.
std::u16string withoutBreaks(const std::u16string& text, std::u16string_view original) {
    // Walks the shown text against the original with at; a newline the original lacks at that
    // point is an inserted break and is dropped. For abc\ndefghijk\nlm\n, the second newline meets
    // the original's l at index 12, so it goes.
    std::u16string result;
    std::size_t at = 0;
    for (char16_t c : text) {
        if (c == u'\n' && (at >= original.size() || original[at] != u'\n')) continue;
        result.push_back(c);
        ++at;
    }
    return result;
}

TEST(MessageLinesTest, BreaksOnlyWhereALineIsTooWide) {
    const struct {
        const char* what;
        std::u16string text;
        std::u16string shown;
    } cases[] = {
        {"short", u"执行完毕", u"执行完毕"},
        {"empty", u"", u""},
        {"exactly as wide", u"abcdefgh", u"abcdefgh"},
        {"a path breaks anywhere", u"C:\\aaaa\\bbbb\\c.txt", u"C:\\aaaa\\\nbbbb\\c.t\nxt"},
        {"at the last space that fits", u"one two three four", u"one two \nthree \nfour"},
        {"a word too long for a line", u"a bcdefghijk", u"a \nbcdefghi\njk"},
        {"its own breaks are kept", u"abc\ndefghijklm\n", u"abc\ndefghijk\nlm\n"},
        {"a surrogate pair stays whole", u"abcdefg\U0001F600h", u"abcdefg\n\U0001F600h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string shown = withLineBreaks(std::u16string_view(c.text), 8, width);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(withoutBreaks(shown, c.text), c.text);
    }
}

}  // namespace
}  // namespace pelloran
