/*
 * Tests the engine's charset conversion. convertEncoding is checked against a table of known
 * results by charset name, against output growth, and against surrogate pairs in long
 * little-endian runs. isValidGbk is checked over every two-byte code and over random long texts.
 * convertToGbk must match convertEncoding on inputs from a seeded Generator, and must reuse its
 * output string. The strict and lossy UTF-8/GBK helpers and CharsetModules are covered last. Bytes
 * are written as spaced hex, turned into bytes by hex and back by spaced, so a failure prints
 * readable codes.
 */
#include "charsets/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference_text.h"
#ifdef PELLORAN_GLIBC_ORACLE
#include "reference_iconv.h"
#endif

namespace pelloran {
namespace {

using namespace std::string_literals;

// "E4 B8 AD" -> the three bytes.
std::string hex(std::string_view spaced) {
    // Takes two hex digits every three characters, so the last pair needs no trailing space, and a
    // lone final digit is ignored. For "E4 B8 AD" it reads at 0, 3 and 6, since 6 + 1 < 8; an
    // empty string gives no bytes.
    std::string bytes;
    for (std::size_t at = 0; at + 1 < spaced.size(); at += 3) {
        bytes.push_back(
            static_cast<char>(std::stoi(std::string(spaced.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

// Prints each byte as two uppercase hex digits and a space, so "\xD6\xD0" becomes "D6 D0 ". Both
// sides of every comparison go through it, so the trailing space always matches.
std::string spaced(std::string_view bytes) {
    std::string text;
    // Holds "XX ", three characters, plus the terminator snprintf writes.
    char cell[4];
    for (unsigned char byte : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", byte);
        text += cell;
    }
    return text;
}

// source and target are charset names passed as Text, input and output are spaced hex, and
// succeeded is the flag expected back. A failing case expects an empty output, which is what the
// converter returns then.
struct Case {
    const char* source;
    const char* target;
    const char* input;
    const char* output;
    bool succeeded;
};

// Results the tool relies on, with the glibc behaviours that differ from them marked: those
// are where a fault would hide.
const Case kCases[] = {
    // Names.
    {"UTF-8", "GBK", "", "", true},
    {"NO-SUCH-CHARSET", "GBK", "", "", false},
    {"GBK", "NO-SUCH-CHARSET", "41", "", false},
    {"UTF-8\xD6\xD0", "GBK", "41", "", false},
    {"utf-8", "gbk", "E4 B8 AD E6 96 87", "D6 D0 CE C4", true},
    {"utf-16", "gbk", "4E 2D", "D6 D0", true},  // glibc: little-endian
    {"Utf-32", "GBK", "00 00 4E 2D", "D6 D0", true},
    {"gbk", "GBK", "80", "", false},    // glibc: the euro sign
    {"cp936", "GBK", "80", "", false},  // an alias of the same converter
    {"UTF-8", "cp936", "E2 82 AC", "", false},
    {"UTF16", "GBK", "4E 2D", "D6 D0", true},
    // glibc skips spaces in a name and reads "//" options; the same converter, the same results.
    {"UTF-16 ", "GBK", "4E 2D", "D6 D0", true},
    {"utf-16//", "GBK", "4E 2D", "D6 D0", true},
    {" GBK", "GBK", "80", "", false},
    {"GBK", "GBK//", "80", "", false},

    // UTF-8 into GBK.
    {"UTF-8", "GBK", "E4 B8 AD E6 96 87", "D6 D0 CE C4", true},
    {"UTF-8", "GBK", "C2 A4", "A1 E8", true},
    {"UTF-8", "GBK", "61 F3 A0 80 81 62", "61 62", true},  // a tag character is dropped
    {"UTF-8", "GBK", "C2 B7", "A1 A4", true},
    {"UTF-8", "GBK", "E2 80 94", "A1 AA", true},
    {"UTF-8", "GBK", "E2 85 B0", "A2 A1", true},
    {"UTF-8", "GBK", "EF BB BF 41", "", false},  // a byte-order mark is a character
    {"UTF-8", "GBK", "C0 80", "", false},
    {"UTF-8", "GBK", "ED A0 80", "", false},
    {"UTF-8", "GBK", "E4 B8", "", false},
    {"UTF-8", "GBK", "41 E2 82 AC", "", false},  // glibc: 41 80
    {"UTF-8", "GBK", "F8 88 80 80 80", "", false},
    {"UTF-8", "GBK", "FC 84 80 80 80 80", "", false},
    {"UTF-8", "GBK", "F4 90 80 80", "", false},
    {"UTF-8", "GBK", "F0 9F 98 80", "", false},
    {"UTF-8", "GBK", "EE 80 80", "", false},  // private use
    {"UTF-8", "GBK", "EF BF BD", "", false},
    {"UTF-8", "GBK", "E3 83 BB", "", false},  // A1A4 is U+00B7 only
    {"UTF-8", "GBK", "41 FF", "", false},

    // UTF-16 into GBK.
    {"UTF-16", "GBK", "4E 2D 65 87", "D6 D0 CE C4", true},  // glibc: fails
    {"UTF-16", "GBK", "FF FE 2D 4E 87 65", "D6 D0 CE C4", true},
    {"UTF-16", "GBK", "FE FF 4E 2D", "D6 D0", true},
    {"UTF-16", "GBK", "00 41 FF FE 42 00", "41 42", true},  // glibc: fails
    {"UTF-16", "GBK", "00 41 FE FF 00 42", "41 42", true},
    {"UTF-16", "GBK", "FF FE 41 00 FE FF 00 42", "41 42", true},
    {"UTF-16", "GBK", "FF FE FF FE 41 00", "41", true},
    {"UTF-16", "GBK", "61 62", "C2 FD", true},  // glibc: 92 4C
    {"UTF-16", "GBK", "FF FE", "", true},
    {"UTF-16", "GBK", "DB 40 DC 01", "", true},
    {"UTF-16", "GBK", "FF FE 40 DB 01 DC 41 00", "41", true},
    {"UTF-16", "GBK", "4E 2D 65", "", false},
    {"UTF-16", "GBK", "FF FE 41", "", false},
    {"UTF-16", "GBK", "D8 00 00 41", "", false},
    {"UTF-16", "GBK", "DC 00 00 41", "", false},
    {"UTF-16", "GBK", "00 41 D8 00", "", false},
    {"UTF-16", "GBK", "D8 3D FE FF DE 00", "", false},  // a mark inside a pair
    {"UTF-16", "GBK", "D8 3D DE 00", "", false},
    {"UTF-16", "GBK", "20 AC", "", false},
    {"UTF-16", "GBK", "FF FE AC 20", "", false},

    // UTF-32 into GBK.
    {"UTF-32", "GBK", "00 00 4E 2D", "D6 D0", true},  // glibc: fails
    {"UTF-32", "GBK", "FF FE 00 00 2D 4E 00 00", "D6 D0", true},
    {"UTF-32", "GBK", "00 00 FE FF 00 00 00 41", "41", true},
    {"UTF-32", "GBK", "00 00 00 41 FF FE 00 00 42 00 00 00", "41 42", true},
    {"UTF-32", "GBK", "FF FE 00 00 41 00 00 00 00 00 FE FF 00 00 00 42", "41 42", true},
    {"UTF-32", "GBK", "00 0E 00 01", "", true},
    {"UTF-32", "GBK", "61 62 63 64", "", false},
    {"UTF-32", "GBK", "00 00 4E", "", false},
    {"UTF-32", "GBK", "00 00 4E 2D 00", "", false},
    {"UTF-32", "GBK", "00 00 D8 00", "", false},
    {"UTF-32", "GBK", "00 11 00 00", "", false},
    {"UTF-32", "GBK", "00 00 20 AC", "", false},

    // GBK into GBK: valid input comes back byte for byte.
    {"GBK", "GBK", "D6 D0 CE C4 41", "D6 D0 CE C4 41", true},
    {"GBK", "GBK", "A1 A4", "A1 A4", true},
    {"GBK", "GBK", "81 41", "81 41", true},  // one character whose second byte is 'A'
    {"GBK", "GBK", "81 80 41", "81 80 41", true},
    {"GBK", "GBK", "80", "", false},  // glibc: the euro sign
    {"GBK", "GBK", "D6 D0 80", "", false},
    {"GBK", "GBK", "81 80 80", "", false},
    {"GBK", "GBK", "AA A1", "", false},
    {"GBK", "GBK", "F8 A1", "", false},
    {"GBK", "GBK", "A1 40", "", false},
    {"GBK", "GBK", "D6", "", false},
    {"GBK", "GBK", "FF 41", "", false},

    // Other targets: one descriptor serves the whole input, so a target's mark comes once.
    {"GBK", "UTF-8", "D6 D0 A1 A4", "E4 B8 AD C2 B7", true},
    {"GBK", "UTF-8", "41 80", "", false},
    {"UTF-16", "UTF-32", "FF FE 41 00 FE FF 00 42", "FF FE 00 00 41 00 00 00 42 00 00 00", true},
#ifdef PELLORAN_GLIBC_ORACLE
    // Converters glibc has besides the four (the engine's own converter knows only those).
    {"UTF-16", "UTF-32BE", "FF FE 41 00 FE FF 00 42", "00 00 00 41 00 00 00 42", true},
    {"UTF-16", "UTF-32BE", "FF FE 3D D8 00 DE", "00 01 F6 00", true},
#endif
};

// SCOPED_TRACE labels any failure inside the loop with the case that caused it.
TEST(ConvertEncodingTest, KnownResults) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target + ": " + c.input);
        // Starts as the opposite of the expected flag, so a case passes only if convertEncoding
        // really writes the flag.
        bool succeeded = !c.succeeded;
        const ByteBuffer result =
            convertEncoding(ByteBuffer(hex(c.input)), Text(c.source), Text(c.target), &succeeded);
        EXPECT_EQ(spaced(result.bytes()), spaced(hex(c.output)));
        EXPECT_EQ(succeeded, c.succeeded);
    }
}

// Without the flag pointer the bytes are the same, and a failure is seen only as an empty buffer.
TEST(ConvertEncodingTest, WithoutTheFlagGivesTheSameResult) {
    EXPECT_EQ(convertEncoding(ByteBuffer(hex("4E 2D")), Text("UTF-16"), Text("GBK")).bytes(),
              hex("D6 D0"));
    EXPECT_TRUE(convertEncoding(ByteBuffer("\x80"), Text("GBK"), Text("GBK")).empty());
}

TEST(ConvertEncodingTest, OutputGrowsPastTheInputLength) {
    // ASCII into UTF-32 needs four times the input: six growths of the working buffer.
    const std::string ascii(10000, 'a');
    const ByteBuffer result = convertEncoding(ByteBuffer(ascii), Text("UTF-8"), Text("UTF-32"));
    std::string expected = hex("FF FE 00 00");  // as the target is written: a mark, little-endian
    // The s suffix keeps the three zero bytes; a plain literal would stop after 'a'.
    for (int i = 0; i < 10000; ++i) expected += "a\0\0\0"s;
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print forty thousand bytes.
    EXPECT_TRUE(result.bytes() == expected);
}

TEST(ConvertEncodingTest, LongLittleEndianStretchKeepsSurrogatePairsWhole) {
    // Far more units than one swapping block holds, with a pair at every possible offset.
    std::string input = hex("FF FE");
    std::string expected = hex("FF FE 00 00");
    // Every third item is a four-byte pair and the others are two bytes, so the 20000 items hold
    // 6667 pairs among two-byte units.
    for (int i = 0; i < 20000; ++i) {
        if (i % 3 == 0) {
            // D83D then DE00 read little-endian decode to 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. Written as little-endian UTF-32 that is 00 F6 01 00.
            input += hex("3D D8 00 DE");
            expected += hex("00 F6 01 00");
        } else {
            input += hex("41 00");
            expected += hex("41 00 00 00");
        }
    }
    // Compared whole, not printed: a difference would fill the log.
    EXPECT_TRUE(convertEncoding(ByteBuffer(input), Text("UTF-16"), Text("UTF-32")).bytes() ==
                expected);
}

// Walks all 128 × 256 pairs with a high lead byte. Converting GBK into GBK must give back the same
// two bytes or nothing, and isValidGbk must say which.
TEST(GbkTest, EveryTwoByteCodeAgreesWithTheConverter) {
    int codes = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const ByteBuffer same = convertEncoding(ByteBuffer(code), Text("GBK"), Text("GBK"));
            ASSERT_EQ(isValidGbk(code), !same.empty()) << spaced(code);
            if (same.empty()) continue;
            ASSERT_EQ(same.bytes(), code) << spaced(code);
            ++codes;
        }
    }
    // Pins how many codes are accepted, so any widening or narrowing of the valid table fails
    // here.
    EXPECT_EQ(codes, 21791);
    // A byte below 0x80 is a whole character, while any high byte alone, 0x80 included, is an
    // unfinished or invalid code.
    for (int byte = 0; byte < 0x80; ++byte) EXPECT_TRUE(isValidGbk(std::string(1, char(byte))));
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        EXPECT_FALSE(isValidGbk(std::string(1, char(byte))));
}

// Long runs of two-byte characters are checked several at a time; one bad character anywhere,
// at any alignment behind single bytes, must still make the whole text invalid.
TEST(GbkTest, LongTextsAreValidExactlyWhenEachCharacterIs) {
    // A fixed seed makes every run draw the same 5000 texts.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        bool valid = true;
        // Up to 39 characters, about one in eight a single byte below 0x80, which is always valid
        // by the test above.
        const int characters = static_cast<int>(random() % 40);
        for (int i = 0; i < characters; ++i) {
            if (random() % 8 == 0) {
                text += static_cast<char>(random() % 0x80);
                continue;
            }
            // Mostly hanzi of the common block, now and then any lead and trail at all.
            const bool common = random() % 16 != 0;
            // Common codes take lead B0..D6 and trail A1..FE. The rest take lead 81..FE with any
            // trail, so invalid ones appear now and then.
            const std::string code{
                static_cast<char>(common ? 0xB0 + random() % 0x27 : 0x81 + random() % 0x7E),
                static_cast<char>(common ? 0xA1 + random() % 0x5E : random() % 0x100)};
            // The text is expected to be valid only when every two-byte code drawn was valid by
            // itself.
            valid = valid && isValidGbk(code);
            text += code;
        }
        ASSERT_EQ(isValidGbk(text), valid) << spaced(text);
    }
}

// ---- Random inputs ---------------------------------------------------------------------------

class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Modulo of the Mersenne Twister output; bound must not be zero.
    std::size_t below(std::size_t bound) { return random_() % bound; }

    // Mixes valid characters with bytes the converters must refuse: the euro sign, a byte-order
    // mark, an emoji, a tag character, a surrogate, an overlong zero, a cut sequence, FF and a
    // stray continuation byte.
    std::string utf8() {
        static const char* const kPieces[] = {"a",
                                              " ",
                                              "\n",
                                              "\xE4\xB8\xAD",
                                              "\xE6\x96\x87",
                                              "\xC2\xB7",
                                              "\xE2\x82\xAC",
                                              "\xEF\xBB\xBF",
                                              "\xF0\x9F\x98\x80",
                                              "\xF3\xA0\x80\x81",
                                              "\xED\xA0\x80",
                                              "\xC0\x80",
                                              "\xE4\xB8",
                                              "\xFF",
                                              "\x80"};
        return pieces(kPieces);
    }

    std::string utf16() {
        static const char* const kPieces[] = {
            "\x00\x41", "\x41\x00", "\x4E\x2D", "\x2D\x4E", "\xFE\xFF", "\xFF\xFE",
            "\xD8\x3D", "\xDE\x00", "\x3D\xD8", "\x00\xDE", "\xDB\x40", "\xDC\x01",
            "\x40\xDB", "\x01\xDC", "\x20\xAC", "\xAC\x20", "\x00\x00"};
        // Pieces are appended two bytes at a time, because several hold a zero byte that a
        // C-string length would stop at.
        std::string bytes = pieces(kPieces, 2);
        // One time in twenty a stray byte leaves an odd length, which must fail.
        if (below(20) == 0) bytes += char(below(256));
        return bytes;
    }

    std::string utf32() {
        static const char* const kPieces[] = {
            "\x00\x00\x00\x41", "\x41\x00\x00\x00", "\x00\x00\x4E\x2D", "\x2D\x4E\x00\x00",
            "\x00\x00\xFE\xFF", "\xFF\xFE\x00\x00", "\x00\x0E\x00\x01", "\x01\x00\x0E\x00",
            "\x00\x01\xF6\x00", "\x00\x00\xD8\x00", "\x00\x11\x00\x00", "\x00\x00\x20\xAC",
            "\x61\x62\x63\x64"};
        // Four bytes a piece for the same reason; the stray byte below breaks the unit length.
        std::string bytes = pieces(kPieces, 4);
        if (below(20) == 0) bytes += char(below(256));
        return bytes;
    }

    std::string gbk() {
        std::string bytes;
        const std::size_t count = below(40);
        for (std::size_t i = 0; i < count; ++i) {
            // One draw in six is a printable byte 0x20..0x7F and one is a lone byte 0x80..0xFF.
            // The other four are a lead 81..FE with a trail 40..FE, valid or not.
            switch (below(6)) {
                case 0:
                    bytes += char(0x20 + below(0x60));
                    break;
                case 1:
                    bytes += char(0x80 + below(0x80));
                    break;
                default:
                    bytes += char(0x81 + below(0x7E));
                    bytes += char(0x40 + below(0xBF));
            }
        }
        return bytes;
    }

private:
    // Appends up to 29 entries drawn from table; fixed of zero means each entry's own C-string
    // length.
    template <std::size_t N>
    std::string pieces(const char* const (&table)[N], std::size_t fixed = 0) {
        std::string bytes;
        const std::size_t count = below(30);
        for (std::size_t i = 0; i < count; ++i) {
            const char* piece = table[below(N)];
            bytes.append(piece, fixed ? fixed : std::char_traits<char>::length(piece));
        }
        return bytes;
    }

    std::mt19937 random_;
};

// The seeded generator makes every failure reproducible; each round tries all four charsets, and
// out is reused across the whole run.
TEST(ConvertToGbkTest, AgreesWithConvertEncodingOnRandomInputs) {
    Generator generate(20240601);
    std::string out;  // reused throughout, as the run does
    for (int round = 0; round < 4000; ++round) {
        const struct {
            Charset charset;
            std::string input;
        } trials[] = {{Charset::utf8, generate.utf8()},
                      {Charset::utf16, generate.utf16()},
                      {Charset::utf32, generate.utf32()},
                      {Charset::gbk, generate.gbk()}};
        for (const auto& [charset, input] : trials) {
            bool succeeded = false;
            // convertEncoding, reached through charsetName, is the expected result; convertToGbk
            // must match both its flag and its bytes.
            const ByteBuffer expected =
                convertEncoding(ByteBuffer(input), charsetName(charset), Text("GBK"), &succeeded);
            ASSERT_EQ(convertToGbk(input, charset, out), succeeded) << spaced(input);
            ASSERT_EQ(spaced(out), spaced(expected.bytes())) << spaced(input);
        }
        // Read little-endian first is the same as an input that starts with FF FE.
        const std::string units = generate.utf16();
        const ByteBuffer marked =
            convertEncoding(ByteBuffer(hex("FF FE") + units), Text("UTF-16"), Text("GBK"));
        // Only the output is compared here, since the mark-prefixed input stands for the same
        // bytes read little-endian first.
        convertToGbk(units, Charset::utf16LittleEndianFirst, out);
        ASSERT_EQ(spaced(out), spaced(marked.bytes())) << spaced(units);
        const std::string units32 = generate.utf32();
        const ByteBuffer marked32 =
            convertEncoding(ByteBuffer(hex("FF FE 00 00") + units32), Text("UTF-32"), Text("GBK"));
        convertToGbk(units32, Charset::utf32LittleEndianFirst, out);
        ASSERT_EQ(spaced(out), spaced(marked32.bytes())) << spaced(units32);
    }
}

#ifdef PELLORAN_GLIBC_ORACLE
// Built only when PELLORAN_GLIBC_ORACLE is defined. It compares mark handling in UTF-16 and UTF-32
// with the reference decoder's GBK result, and compares bytes only when the reference succeeds.
TEST(ConvertToGbkTest, MarksAgreeWithAPlainDecoder) {
    Generator generate(7);
    for (int round = 0; round < 4000; ++round) {
        for (std::size_t unit : {2, 4}) {
            const std::string input = unit == 2 ? generate.utf16() : generate.utf32();
            const std::optional<std::string> expected = reference::iconvGbkOfUnits(input, unit);
            bool succeeded = false;
            const ByteBuffer result = convertEncoding(
                ByteBuffer(input), Text(unit == 2 ? "UTF-16" : "UTF-32"), Text("GBK"), &succeeded);
            ASSERT_EQ(succeeded, expected.has_value()) << spaced(input);
            if (expected) {
                ASSERT_EQ(spaced(result.bytes()), spaced(*expected)) << spaced(input);
            }
        }
    }
}
#endif

// The first call grows out to 100000 bytes. Later calls whose results fit must keep that same
// buffer rather than reallocate.
TEST(ConvertToGbkTest, ReusesTheOutputStorage) {
    std::string out;
    ASSERT_TRUE(convertToGbk(std::string(100000, 'a'), Charset::utf8, out));
    const char* storage = out.data();
    ASSERT_TRUE(convertToGbk("\xE4\xB8\xAD", Charset::utf8, out));
    EXPECT_EQ(out, "\xD6\xD0");
    ASSERT_TRUE(convertToGbk(std::string(2000, 'b'), Charset::utf16, out));
    EXPECT_EQ(out.data(), storage);
    // A failed conversion must leave out empty, not holding the previous result.
    EXPECT_FALSE(convertToGbk("\xFF", Charset::utf8, out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(convertToGbk(std::string(3000, 'c'), Charset::gbk, out));
    EXPECT_EQ(out.data(), storage);
}

TEST(ConvertToGbkTest, ZeroBytes) {
    // A zero byte in UTF-8 or GBK input is U+0000, and so is a zero byte in the GBK reading.
    std::string out;
    // Without a mark UTF-16 reads big-endian, so 00 68 00 69 is "hi".
    ASSERT_TRUE(convertToGbk(hex("00 68 00 69"), Charset::utf16, out));
    EXPECT_EQ(out, "hi");
    // These units are U+6800 and U+0000, so the result carries a zero byte that holdsZeroByte must
    // find.
    ASSERT_TRUE(convertToGbk(hex("68 00 00 00"), Charset::utf16, out));
    EXPECT_TRUE(holdsZeroByte(out));
    EXPECT_TRUE(holdsZeroByte("a\0b"s));
    EXPECT_FALSE(holdsZeroByte("\xD6\xD0"));
}

// ---- Helpers for the window and the names ----------------------------------------------------

TEST(GbkHelpersTest, StrictConversions) {
    EXPECT_EQ(gbkFromUtf8("中文abc"), Text("\xD6\xD0\xCE\xC4"
                                           "abc"));
    EXPECT_EQ(gbkFromUtf8(""), Text());
    for (const std::string& bad :
         {"€"s, "😀"s, "a\xFF"s, "\xE4\xB8"s, "a\0b"s, "a\xF3\xA0\x80\x81"s}) {
        EXPECT_FALSE(gbkFromUtf8(bad).has_value()) << spaced(bad);
    }
    // The reverse direction is strict too: a lone 80, an unassigned AA A1, a cut lead byte and FF
    // all give nothing.
    EXPECT_EQ(utf8FromGbk(Text("\xD6\xD0\xA1\xA4")), std::optional<std::string>("中·"));
    for (const char* bad : {"\x80", "\xAA\xA1", "\xD6", "a\xFF"}) {
        EXPECT_FALSE(utf8FromGbk(Text(bad)).has_value()) << spaced(bad);
    }
    EXPECT_EQ(gbkLiteral("执行完毕"), Text("\xD6\xB4\xD0\xD0\xCD\xEA\xB1\xCF"));
}

// Each piece that cannot be decoded or has no GBK code becomes '?'. An emoji or tag character
// gives one, each bad byte one, so ED A0 80 gives three.
TEST(GbkHelpersTest, LossyNames) {
    const struct {
        std::string utf8;
        std::string gbk;
        bool lossy;
    } cases[] = {
        {"中文.txt", "\xD6\xD0\xCE\xC4.txt", false},
        {"", "", false},
        {"a😀b.txt", "a?b.txt", true},
        {"€1", "?1", true},
        {"中€文", "\xD6\xD0?\xCE\xC4", true},
        {"a\xFF\xFE"
         "b",
         "a??b", true},
        {"\xE4\xB8", "??", true},
        {"\xC0\x80x", "??x", true},
        {"a\xF3\xA0\x80\x81"
         "b",
         "a?b", true},
        {"\xED\xA0\x80", "???", true},
    };
    for (const auto& c : cases) {
        // The flag starts opposite to the expected value, so the call must set it either way.
        bool lossy = !c.lossy;
        EXPECT_EQ(gbkFromUtf8Lossy(c.utf8, lossy), Text(c.gbk)) << c.utf8;
        EXPECT_EQ(lossy, c.lossy) << c.utf8;
    }
    // Long names with many bad places, one after another.
    std::string utf8, gbk;
    // Each repeat is 文, an emoji, FF and the euro sign, giving CE C4 and three question marks.
    for (int i = 0; i < 500; ++i) {
        utf8 += "文😀\xFF€";
        gbk += "\xCE\xC4???";
    }
    bool lossy = false;
    EXPECT_EQ(gbkFromUtf8Lossy(utf8, lossy), Text(gbk));
    EXPECT_TRUE(lossy);
}

// The conversions the modules are kept for: names between UTF-8 and GBK.
TEST(CharsetModulesTest, ConversionsWorkWhileHeldAndAfter) {
    {
        // Conversions are checked while a CharsetModules object is alive, and again after it is
        // destroyed.
        CharsetModules modules;
        EXPECT_EQ(gbkFromUtf8("\xE4\xB8\xAD"), Text("\xD6\xD0"));
        EXPECT_EQ(utf8FromGbk(Text("\xD6\xD0")), "\xE4\xB8\xAD");
    }
    EXPECT_EQ(gbkFromUtf8("\xE4\xB8\xAD"), Text("\xD6\xD0"));
    EXPECT_EQ(utf8FromGbk(Text("\xD6\xD0")), "\xE4\xB8\xAD");
}

}  // namespace
}  // namespace pelloran
