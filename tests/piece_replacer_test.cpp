#include "replace/piece_replacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "replace/replace.h"

namespace pelloran {
namespace {

std::string replacedInPieces(std::string_view text, std::string_view search,
                             std::string_view replacement, std::size_t pieceSize,
                             std::size_t* pieces = nullptr) {
    PieceReplacer replacer(search, replacement, pieceSize);
    replacer.start(text);
    std::string out;
    std::size_t count = 0;
    while (replacer.next()) {
        out += replacer.piece();
        ++count;
    }
    if (pieces) *pieces = count;
    return out;
}

std::string replacedWhole(std::string_view text, std::string_view search,
                          std::string_view replacement) {
    std::string out;
    replaceAll(text, search, replacement, out);
    return out;
}

TEST(PieceReplacer, CutsWhereNoMatchCanStraddle) {
    // Pieces of 4 bytes at least: a cut may only follow a byte below 0x80 that the search lacks.
    const struct {
        const char* name;
        std::string text, search, replacement, expected;
    } cases[] = {
        // 'a' is in the search, so no cut falls inside "aab"; the match is still found.
        {"match across the minimum size", "xxxaab.", "ab", "-", "xxxa-."},
        // A cut behind 41, the second byte of 81 41: the next piece starts a character there,
        // as the whole scan has it.
        {"cut behind a trail byte", "\x81\x41\x81\x41zz\x81\x41", "zz", "!",
         "\x81\x41\x81\x41!\x81\x41"},
        {"two-byte character behind the cut", "\x81\x41\x81\x41\xB0\xA1", "\xB0\xA1", "!",
         "\x81\x41\x81\x41!"},
        // A second byte that looks like the search's first is not a match, in pieces or not.
        {"no match inside a character", "abc\xB0\xA1\xB0\xA1.", "\xA1\xB0", "?",
         "abc\xB0\xA1\xB0\xA1."},
        {"no byte to cut at", "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", "\xB0\xA1", "x", "xxxx"},
        {"empty search", "abcdefgh", "", "x", "abcdefgh"},
        {"replacement holds the search", "abab.abab.", "ab", "abab", "abababab.abababab."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacedInPieces(c.text, c.search, c.replacement, 4), c.expected) << c.name;
        EXPECT_EQ(replacedWhole(c.text, c.search, c.replacement), c.expected) << c.name;
    }
}

TEST(PieceReplacer, TakesLargeTextsInManyPieces) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "\xCA\xFD\xBE\xDD line\r\n";
    std::size_t pieces = 0;
    const std::string out = replacedInPieces(text, "\xCA\xFD\xBE\xDD", "\xD0\xC5", 1000, &pieces);
    EXPECT_EQ(out, replacedWhole(text, "\xCA\xFD\xBE\xDD", "\xD0\xC5"));
    EXPECT_GE(pieces, text.size() / 1000 - 1);
    EXPECT_LE(pieces, text.size() / 1000);
}

// A replacement much longer than its search multiplies the text: a piece ends behind the match
// that fills it, so no piece holds much more than its size, even where no byte lets a piece end.
TEST(PieceReplacer, NoPieceGrowsFarPastItsSize) {
    const std::string replacement(100, 'r');
    const struct {
        const char* name;
        std::string text, search;
    } cases[] = {
        {"nothing but matches behind a two-byte character", "\xD6\xD0" + std::string(1000, 'a'),
         "a"},
        {"two-byte characters only",
         [] {
             std::string text;
             for (int i = 0; i < 500; ++i) text += "\xB0\xA1\xD6\xD0";
             return text;
         }(),
         "\xD6\xD0"},
    };
    for (const auto& c : cases) {
        PieceReplacer replacer(c.search, replacement, 256);
        replacer.start(c.text);
        std::string out;
        std::size_t largest = 0;
        while (replacer.next()) {
            out += replacer.piece();
            largest = std::max(largest, replacer.piece().size());
        }
        EXPECT_EQ(out, replacedWhole(c.text, c.search, replacement)) << c.name;
        EXPECT_LE(largest, 256 + replacement.size() + 2) << c.name;
    }
}

// The pieces give the whole scan's result on texts built to make matches, two-byte characters
// and cut points meet in every way.
TEST(PieceReplacer, AgreesWithTheWholeTextOnRandomInputs) {
    std::mt19937 random(20240611);
    const std::string alphabet = "ab.\n\x81\xB0\xA1\x41";
    const auto randomText = [&](std::size_t maxLength) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), '\0');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(60);
        const std::string search = randomText(4);
        const std::string replacement = randomText(3);
        const std::size_t pieceSize = 1 + random() % 8;
        ASSERT_EQ(replacedInPieces(text, search, replacement, pieceSize),
                  replacedWhole(text, search, replacement))
            << "round " << round << ", piece size " << pieceSize;
    }
}

}  // namespace
}  // namespace pelloran
