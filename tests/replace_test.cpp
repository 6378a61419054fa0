/*
 * Checks replaceSubtext and replaceAll against fixed cases and against a reference implementation
 * of the same scan. Each parameterized row is run through replaceSubtext and the reference. Rows
 * without start, count or case folding also go through replaceAll, which writes into a caller's
 * buffer. The rows pin down the rules: matches do not overlap, replacements are not rescanned, and
 * two-byte GBK characters are never split by a match that starts on their second byte. Start and
 * count are clamped. Two further tests use long floods of such characters and 40000 seeded random
 * rounds.
 */
#include "replace/replace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "reference_replace.h"

namespace pelloran {
namespace {

using namespace std::string_literals;

// The int32 extremes go in as start and count. Per the rows below, a minimum start acts like no
// start, a maximum start replaces nothing, and a minimum count, like any negative count, replaces
// every match.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One table row. An empty optional stands for an omitted argument; for replacement, replaceCase
// turns that into an empty Text, so matches are removed.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::string search;
    std::optional<std::string> replacement;
    std::optional<std::int32_t> start;
    std::optional<std::int32_t> count;
    bool caseSensitive;
    std::string expected;
};

// value_or("") is what makes an omitted replacement delete the match: "a-b-c" with "-" gives
// "abc".
Text replaceCase(const ReplaceCase& c) {
    return replaceSubtext(Text(c.text), Text(c.search), Text(c.replacement.value_or("")), c.start,
                          c.count, c.caseSensitive);
}

// Lets gtest print a row by its name instead of dumping every field's bytes.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceSubtextTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceSubtextTest, GivesTheScansResult) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(replaceCase(c).bytes(), c.expected);
    EXPECT_EQ(
        reference::replaceSubtext(Text(c.text), Text(c.search), Text(c.replacement.value_or("")),
                                  c.start, c.count, c.caseSensitive)
            .bytes(),
        c.expected)
        << "the reference disagrees";
    // replaceAll takes no start, count or case option, so only rows that use the defaults can
    // check it. The buffer starts non-empty to show that replaceAll replaces its contents rather
    // than appending to them.
    if (!c.start && !c.count && c.caseSensitive) {
        std::string out = "left over from an earlier file";
        replaceAll(c.text, c.search, c.replacement.value_or(""), out);
        EXPECT_EQ(out, c.expected) << "replaceAll";
    }
}

// Named empty optionals keep the rows readable where an argument is omitted.
const std::optional<std::int32_t> kOmitted;
const std::optional<std::string> kNoReplacement;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceSubtextTest, ::testing::Values(
    ReplaceCase{"EveryMatch", "abcabc", "bc", "X", kOmitted, kOmitted, true, "aXaX"},
    ReplaceCase{"NoOverlap", "aaaa", "aa", "b", kOmitted, kOmitted, true, "bb"},
    ReplaceCase{"NoOverlapOddTail", "aaa", "aa", "b", kOmitted, kOmitted, true, "ba"},
    ReplaceCase{"ReplacementNotRescanned", "ab", "a", "aa", kOmitted, kOmitted, true, "aab"},
    ReplaceCase{"OmittedReplacementRemoves", "a-b-c", "-", kNoReplacement, kOmitted, kOmitted,
                true, "abc"},
    ReplaceCase{"WholeTextRemoved", "abc", "abc", "", kOmitted, kOmitted, true, ""},
    ReplaceCase{"EmptySearch", "abc", "", "X", kOmitted, kOmitted, true, "abc"},
    ReplaceCase{"EmptyText", "", "a", "X", kOmitted, kOmitted, true, ""},
    ReplaceCase{"SearchLongerThanText", "ab", "abc", "X", kOmitted, kOmitted, true, "ab"},
    // B0 A1 B0 A1 holds A1 B0 only across a character boundary.
    ReplaceCase{"NoMatchAcrossCharacters", "\xB0\xA1\xB0\xA1", "\xA1\xB0", "X", kOmitted,
                kOmitted, true, "\xB0\xA1\xB0\xA1"},
    // 81 41 is one character whose second byte is 'A'.
    ReplaceCase{"GbkTrapSecondByte", "\x81\x41\x42", "A", "X", kOmitted, kOmitted, true,
                "\x81\x41\x42"},
    ReplaceCase{"GbkTrapNextCharacter", "\x81\x41\x42", "B", "X", kOmitted, kOmitted, true,
                "\x81\x41X"},
    ReplaceCase{"GbkTrapCaseFolded", "\x81\x41", "\x81\x61", "X", kOmitted, kOmitted, false, "X"},
    // A lead byte followed by a byte below 0x80 still pairs with it.
    ReplaceCase{"LeadBytePairsWithAnyByte", "\xFF" "a" "a", "a", "X", kOmitted, kOmitted, true,
                "\xFF" "aX"},
    ReplaceCase{"LoneLeadByteShortSearch", "a\xB0", "xy", "X", kOmitted, kOmitted, true,
                "a\xB0"},
    ReplaceCase{"LoneLeadByteIsKept", "a\xB0", "b", "X", kOmitted, kOmitted, true, "a\xB0"},
    ReplaceCase{"LoneLeadByteAfterMatchIsKept", "a\xB0", "a", "X", kOmitted, kOmitted, true,
                "X\xB0"},
    ReplaceCase{"LoneLeadByteMatches", "a\xB0", "\xB0", "X", kOmitted, kOmitted, true, "aX"},
    // A match may end in the middle of a character.
    ReplaceCase{"MatchEndsOnLeadByte", "\xB0\xA1", "\xB0", "X", kOmitted, kOmitted, true,
                "X\xA1"},
    // After a match the scan stands on the byte behind it, even where that byte would
    // otherwise have been the second byte of a character.
    ReplaceCase{"MatchRestartsCharacters", "x\xB0x\xB0", "x\xB0", "-", kOmitted, kOmitted, true,
                "--"},
    ReplaceCase{"CountTwo", "aaa", "a", "b", kOmitted, 2, true, "bba"},
    ReplaceCase{"CountZero", "aaa", "a", "b", kOmitted, 0, true, "aaa"},
    ReplaceCase{"CountNegative", "aaa", "a", "b", kOmitted, -5, true, "bbb"},
    ReplaceCase{"CountMinimum", "aaa", "a", "b", kOmitted, kMin, true, "bbb"},
    ReplaceCase{"StartTwo", "abab", "ab", "X", 2, kOmitted, true, "abX"},
    ReplaceCase{"StartZero", "abab", "ab", "X", 0, kOmitted, true, "XX"},
    ReplaceCase{"StartNegative", "abab", "ab", "X", -3, kOmitted, true, "XX"},
    ReplaceCase{"StartMinimum", "abab", "ab", "X", kMin, kOmitted, true, "XX"},
    ReplaceCase{"StartPastEnd", "abab", "ab", "X", 5, kOmitted, true, "abab"},
    ReplaceCase{"StartMaximum", "abab", "ab", "X", kMax, kOmitted, true, "abab"},
    ReplaceCase{"StartLeavesTooFewBytes", "abab", "ab", "X", 4, kOmitted, true, "abab"},
    // Starting on a second byte makes the scan treat it as a character of its own.
    ReplaceCase{"StartOnSecondByte", "\xB0\x41\x41", "A", "X", 2, kOmitted, true, "\xB0XX"},
    ReplaceCase{"StartAndCount", "ababab", "ab", "X", 3, 1, true, "abXab"},
    ReplaceCase{"CaseInsensitive", "ABC", "b", "x", kOmitted, kOmitted, false, "AxC"},
    ReplaceCase{"CaseInsensitiveUpperSearch", "abc", "BC", "x", kOmitted, kOmitted, false, "ax"},
    ReplaceCase{"CaseSensitiveKeepsCase", "ABC", "b", "x", kOmitted, kOmitted, true, "ABC"},
    // Only A to Z fold: bytes that differ from a letter's by 0x20 stay distinct.
    ReplaceCase{"FoldingIsLettersOnly", "[@^\xC1", "{`~\xE1", "x", kOmitted, kOmitted, false,
                "[@^\xC1"},
    ReplaceCase{"FoldingSingleBracket", "[", "{", "x", kOmitted, kOmitted, false, "["}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });
// clang-format on

TEST(ReplaceSubtextTest, LongCharacterFloodsFindNoFalseMatch) {
    // Every 'A' of 81 41 81 41 ... is a second byte, so a search made of A 81 pairs occurs
    // at every odd position and never matches, unless a start position puts the scan there.
    std::string flood;
    // 8000 bytes of 81 41 pairs, with a 200-byte search of 41 81 pairs. Byte by byte the search
    // occurs at offset 1, 3, 5 and every odd offset up to 7799. Every such hit begins on a second
    // byte, so none may count.
    for (int k = 0; k < 4000; ++k) flood += "\x81\x41";
    std::string search;
    for (int k = 0; k < 100; ++k) search += "\x41\x81";
    EXPECT_EQ(replaceSubtext(Text(flood), Text(search), Text("X")).bytes(), flood);
    std::string out;
    EXPECT_EQ(replaceAll(flood, search, "X", out), 0u);
    EXPECT_EQ(out, flood);

    // Start counts from 1, as StartOnSecondByte shows, so 2 puts the scan on byte offset 1, an 'A'
    // it then takes as a character of its own. The search matches at offsets 1 and 201, so the
    // output begins 81 X X.
    const Text fromSecondByte = replaceSubtext(Text(flood), Text(search), Text("X"), 2);
    EXPECT_EQ(fromSecondByte, reference::replaceSubtext(Text(flood), Text(search), Text("X"), 2));
    EXPECT_EQ(fromSecondByte.bytes().substr(0, 3), "\x81XX");
}

// The return value is the number of replacements. The 100 'z' bytes must vanish, and each later
// call must overwrite the previous result.
TEST(ReplaceAllTest, CountsMatchesAndReusesTheBuffer) {
    std::string out(100, 'z');
    EXPECT_EQ(replaceAll("abcabc", "bc", "X", out), 2u);
    EXPECT_EQ(out, "aXaX");
    EXPECT_EQ(replaceAll("\x81\x41\x42", "A", "X", out), 0u);
    EXPECT_EQ(out, "\x81\x41\x42");
    EXPECT_EQ(replaceAll("aaaa", "aa", "", out), 2u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(replaceAll("", "a", "X", out), 0u);
    EXPECT_EQ(out, "");
}

// Random inputs over small alphabets force many matches, overlaps and bytes >= 0x80 in odd
// places; periodic texts and searches drive the search automaton through long partial matches.
class RandomInputs {
public:
    // A fixed seed makes every round reproducible; a failure prints its round number.
    explicit RandomInputs(std::uint32_t seed) : engine_(seed) {}

    // Uniform in 0..bound-1. Every caller passes a bound of at least 1: alphabets are non-empty
    // and an empty text is checked first.
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(engine_); }

    std::string pickAlphabet() {
        static const std::vector<std::string> alphabets = {
            "ab",
            "aAb",
            "\x81\x41",
            "\x81\x41\x61",
            "\xB0\xA1\x61",
            "\xB0\xA1\xFF\x61\x41",
            "\x80\xFF\x7F\x01",
            // Long runs of bytes >= 0x80, as in Chinese prose.
            "\xB0\xA1\xC1",
            "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\x41",
        };
        // One round in six uses every byte value 1 to 255, so bytes outside the small alphabets
        // reach the scanner too.
        if (below(6) == 0) {
            std::string all;
            for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
            return all;
        }
        return alphabets[static_cast<std::size_t>(below(static_cast<int>(alphabets.size())))];
    }

    std::string word(const std::string& alphabet, int maxLength) {
        // The length is 0..maxLength, so empty words arise, and with them empty searches and
        // replacements.
        std::string w(static_cast<std::size_t>(below(maxLength + 1)), '\0');
        for (char& c : w)
            c = alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
        return w;
    }

    std::string text(const std::string& alphabet) {
        if (below(3) != 0) return word(alphabet, 40);
        // A repeated unit with a few mutations.
        const std::string unit = word(alphabet, 4) + alphabet[0];
        std::string t;
        const int repeats = below(60);
        for (int k = 0; k < repeats; ++k) t += unit;
        for (int k = below(3); k > 0 && !t.empty(); --k) {
            t[static_cast<std::size_t>(below(static_cast<int>(t.size())))] =
                alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
        }
        return t;
    }

    std::string search(const std::string& alphabet, const std::string& text) {
        // Either text is empty or, one time in three, the search is an independent word of up to 6
        // bytes, which may not occur in the text at all.
        if (text.empty() || below(3) == 0) return word(alphabet, 6);
        // Mostly a piece of the text, so that it occurs.
        const auto from = static_cast<std::size_t>(below(static_cast<int>(text.size())));
        // One time in four the length is 1..39, otherwise 1..5; substr stops at the text's end.
        // For example, from = 38 in a 40-byte text yields at most 2 bytes.
        const auto length = static_cast<std::size_t>(1 + below(below(4) == 0 ? 40 : 6));
        std::string s = text.substr(from, length);
        // Raising some lowercase letters one time in four gives searches that match only when case
        // is folded.
        if (below(4) == 0) {
            for (char& c : s) {
                if (c >= 'a' && c <= 'z' && below(2) == 0) c = static_cast<char>(c - 0x20);
            }
        }
        return s;
    }

    std::optional<std::int32_t> start(std::size_t n) {
        if (below(2) == 0) return std::nullopt;
        // One round in forty of those with a start uses an int32 extreme.
        if (below(20) == 0) return below(2) == 0 ? kMin : kMax;
        // Yields -2..n+2, covering negative, zero, in range and past the end. For n = 4 that is
        // -2..6.
        return below(static_cast<int>(n) + 5) - 2;
    }

    std::optional<std::int32_t> count() {
        if (below(2) == 0) return std::nullopt;
        // Yields -2..4: negative (replace all), zero (replace nothing) and small positive limits.
        return below(7) - 2;
    }

private:
    std::mt19937 engine_;
};

TEST(ReplaceSubtextTest, AgreesWithTheReferenceOnRandomInputs) {
    RandomInputs random(20240611);
    std::string out;
    for (int round = 0; round < 40000; ++round) {
        const std::string alphabet = random.pickAlphabet();
        const Text text(random.text(alphabet));
        // The search is drawn from the text's own bytes so that it usually occurs.
        const Text search(random.search(alphabet, std::string(text.bytes())));
        const Text replacement(random.word(alphabet, 3));
        const auto start = random.start(text.size());
        const auto count = random.count();
        const bool caseSensitive = random.below(2) == 0;

        const Text fast = replaceSubtext(text, search, replacement, start, count, caseSensitive);
        const Text slow =
            reference::replaceSubtext(text, search, replacement, start, count, caseSensitive);
        ASSERT_EQ(fast, slow) << "round " << round << " text "
                              << ::testing::PrintToString(text.bytes()) << " search "
                              << ::testing::PrintToString(search.bytes()) << " start "
                              << start.value_or(1) << " count " << count.value_or(-1)
                              << " caseSensitive " << caseSensitive;

        // Reuses one buffer across rounds and compares replaceAll with the reference called with
        // all defaults. This holds whatever start, count and case flag the round drew for
        // replaceSubtext.
        replaceAll(text.bytes(), search.bytes(), replacement.bytes(), out);
        ASSERT_EQ(out, reference::replaceSubtext(text, search, replacement).bytes())
            << "round " << round;
    }
}

}  // namespace
}  // namespace pelloran
