#include "run/reading_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "charsets/encoding.h"
#include "reference_reading.h"

namespace pelloran {
namespace {

using namespace std::string_literals;

std::optional<ReadingKind> kindOf(const Reading& reading) {
    return reading.trial ? std::optional(reading.kind()) : std::nullopt;
}

// Inputs made of pieces every trial has an opinion on, so that each trial wins and loses often.
std::string randomInput(std::mt19937& random) {
    static const std::string pieces[] = {"a",
                                         "ab",
                                         "\0"s,
                                         "\0\0"s,
                                         "\xFF\xFE",
                                         "\xFE\xFF",
                                         "\xFF\xFE\0\0"s,
                                         "\0\0\xFE\xFF"s,
                                         "\xEF\xBB\xBF",
                                         "\xE4\xB8\xAD",
                                         "\xD6\xD0",
                                         "\xC2\xA4",
                                         "\xE4\xB8",
                                         "\x80",
                                         "\x81\x41",
                                         "\xAA\xA1",
                                         "\xF3\xA0\x80\x81",
                                         "\xC0\x80",
                                         "\xED\xA0\x80",
                                         "h\0"s,
                                         "\0h"s,
                                         "\x4E\x2D",
                                         "\0\0\x4E\x2D"s,
                                         "\xD8\x00",
                                         "\xFC\x84\x80\x80\x80\x80",
                                         "\xA1\xA4",
                                         "\xFF"};
    std::string input;
    const int count = std::uniform_int_distribution<int>(0, 8)(random);
    for (int i = 0; i < count; ++i) {
        if (random() % 5 == 0) {
            input += static_cast<char>(random() & 0xFF);
        } else {
            input += pieces[random() % std::size(pieces)];
        }
    }
    return input;
}

TEST(PickReadingTest, AgreesWithThePlainTrialsOnRandomInputs) {
    const CharsetModules keepConvertersLoaded;
    std::mt19937 random(20240611);
    std::string scratch;
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string input = randomInput(random);
        const Utf8Mark mark = round % 2 == 0 ? Utf8Mark::refuse : Utf8Mark::read;
        const Reading fast = pickReading(input, scratch, mark);
        const reference::PlainReading plain = reference::firstReading(input, mark);
        ASSERT_EQ(kindOf(fast), plain.kind) << ::testing::PrintToString(input);
        ASSERT_EQ(fast.gbk, plain.gbk) << ::testing::PrintToString(input);
        read += plain.kind.has_value();
    }
    // The inputs must exercise both outcomes for the comparison to mean anything.
    EXPECT_GT(read, 2000);
    EXPECT_LT(read, 18000);
}

// Only the start of a file is looked at for UTF-8's shape before the conversion is tried: what
// lies past that start, a character across its end or bytes that only GBK reads, must still
// decide as the plain trials do.
TEST(PickReadingTest, LongFilesAreDecidedByAllTheirBytes) {
    const std::string zhong = "\xE4\xB8\xAD";  // 中 in UTF-8
    const std::string gbkZhong = "\xD6\xD0";   // 中 in GBK
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<ReadingKind> kind;  // what the plain rules give, where it matters here
    };
    std::string across(65535, 'a');  // 中 begins one byte before the end of the start
    across += zhong + "b";
    std::string asciiThenGbk(200000, 'a');
    asciiThenGbk += gbkZhong;
    std::string utf8ThenGbk;
    while (utf8ThenGbk.size() < 100000) utf8ThenGbk += zhong + "x";
    utf8ThenGbk += gbkZhong;
    std::string longUtf8;
    while (longUtf8.size() < 300000) longUtf8 += zhong + "\r\n";
    std::string cutAtTheEnd = longUtf8;
    cutAtTheEnd.pop_back();
    cutAtTheEnd.pop_back();
    cutAtTheEnd.pop_back();
    cutAtTheEnd += zhong.substr(0, 2);
    const Case cases[] = {
        {"a character across the end of the start", across, ReadingKind::utf8},
        {"ASCII, then GBK far in", asciiThenGbk, ReadingKind::gbk},
        {"UTF-8 throughout", longUtf8, ReadingKind::utf8},
    };
    // Not UTF-8, though their starts are: whichever other reading the plain trials find.
    const std::string notUtf8[] = {utf8ThenGbk, cutAtTheEnd};
    std::string scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = pickReading(c.bytes, scratch);
        const reference::PlainReading plain = reference::firstReading(c.bytes);
        EXPECT_EQ(plain.kind, c.kind);
        EXPECT_EQ(kindOf(reading), plain.kind);
        EXPECT_EQ(reading.gbk, plain.gbk);
    }
    for (const std::string& bytes : notUtf8) {
        const Reading reading = pickReading(bytes, scratch);
        const reference::PlainReading plain = reference::firstReading(bytes);
        EXPECT_NE(plain.kind, ReadingKind::utf8);
        EXPECT_EQ(kindOf(reading), plain.kind);
        EXPECT_EQ(reading.gbk, plain.gbk);
    }
}

// Behind a UTF-8 mark the GBK trial only reads bytes that are not UTF-8: a GBK reading of
// UTF-8 text would be written back as GBK behind a UTF-8 mark. The window refuses such a file;
// the command line reads it without the mark.
TEST(PickReadingTest, Utf8BehindAMarkIsRefusedOrReadWithoutIt) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<ReadingKind> window;
        std::optional<ReadingKind> commandLine;
        std::string commandLineText;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const Case cases[] = {
        // BF 41 is a GBK character: without the rule the GBK trial took it.
        {"mark + letter", mark + "A", std::nullopt, ReadingKind::utf8, "A"},
        {"mark + English line", mark + "Hello, world\r\n", std::nullopt, ReadingKind::utf8,
         "Hello, world\r\n"},
        // Every byte pairs up as GBK.
        {"mark + 中文a",
         mark + "\xE4\xB8\xAD\xE6\x96\x87"
                "a",
         std::nullopt, ReadingKind::utf8,
         "\xD6\xD0\xCE\xC4"
         "a"},
        {"mark + GBK bytes", mark + "a\xD6\xD0\xCE\xC4", ReadingKind::gbk, ReadingKind::gbk,
         mark + "a\xD6\xD0\xCE\xC4"},
        {"mark alone", mark, std::nullopt, std::nullopt, ""},
        {"mark + ö", mark + "\xC3\xB6", std::nullopt, std::nullopt, ""},
    };
    std::string scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kindOf(pickReading(c.bytes, scratch)), c.window);
        EXPECT_EQ(reference::firstReading(c.bytes).kind, c.window);
        const Reading read = pickReading(c.bytes, scratch, Utf8Mark::read);
        EXPECT_EQ(kindOf(read), c.commandLine);
        EXPECT_EQ(read.gbk, c.commandLineText);
        EXPECT_EQ(reference::firstReading(c.bytes, Utf8Mark::read).kind, c.commandLine);
    }
    EXPECT_TRUE(refusalOf(mark + "A").isByteOrderMark());
}

std::string utf16(std::u16string_view text, bool little) {
    std::string out;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

std::string utf32(std::u32string_view text, bool little) {
    std::string out;
    for (const char32_t c : text) {
        for (int k = 0; k < 4; ++k) {
            out += static_cast<char>(c >> (8 * (little ? k : 3 - k)));
        }
    }
    return out;
}

// Real texts in the forms the tool reads, and in some it does not, each with the reading it
// must get (nothing: refused). Each case was read wrong, or refused, before these rules.
TEST(PickReadingTest, ReadsEachFileAsWhatItIs) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<ReadingKind> kind;
        std::string gbk = {};  // the text, where it matters
    };
    const std::u16string poem = u"登柳州城楼寄漳汀封连四州刺史";
    const std::u16string traditional = u"臺灣大學圖書館";
    const Case cases[] = {
        // UTF-8 whose two-byte letters pair up as GBK (ö = C3 B6 = 枚) is UTF-8, and refused
        // where GBK cannot hold it.
        {"Hungarian", "\xC3\xB6r\xC3\xB6m \xC3\xA9s b\xC5\x91s\xC3\xA9g", std::nullopt},
        {"Hungarian letter pair", "\xC3\xB6\xC3\xB6", std::nullopt},
        {"Finnish", "K\xC3\xA4ytt\xC3\xA4j\xC3\xA4", std::nullopt},
        {"Greek, which GBK holds", "\xCE\xB1\xCE\xB2\xCE\xB3", ReadingKind::utf8,
         "\xA6\xC1\xA6\xC2\xA6\xC3"},
        // One-line Chinese without a mark: no zero byte, and often valid GBK too.
        {"poem UTF-16LE", utf16(poem, true), ReadingKind::utf16le},
        {"poem UTF-16BE", utf16(poem, false), ReadingKind::utf16be},
        {"旧公司名 UTF-16LE", utf16(u"旧公司名", true), ReadingKind::utf16le,
         "\xBE\xC9\xB9\xAB\xCB\xBE\xC3\xFB"},
        {"旧公司名 UTF-16BE", utf16(u"旧公司名", false), ReadingKind::utf16be},
        {"traditional UTF-16LE", utf16(traditional, true), ReadingKind::utf16le},
        {"traditional UTF-16BE", utf16(traditional, false), ReadingKind::utf16be},
        // 所在位置 is all ASCII bytes in both orders, with a DEL among them.
        {"ASCII bytes UTF-16BE", utf16(u"所在位置", false), ReadingKind::utf16be},
        {"ASCII bytes UTF-16LE", utf16(u"所在位置", true), ReadingKind::utf16le},
        // A character U+xx00 puts a zero byte at an even offset in UTF-16LE.
        {"一九二五年 UTF-16LE", utf16(u"一九二五年", true), ReadingKind::utf16le,
         "\xD2\xBB\xBE\xC5\xB6\xFE\xCE\xE5\xC4\xEA"},
        {"一九二五年 UTF-16BE", utf16(u"一九二五年", false), ReadingKind::utf16be},
        // Its zero byte stands at an odd offset, as in little-endian ASCII.
        {"下一個引擎 UTF-16BE", utf16(u"下一個引擎", false), ReadingKind::utf16be},
        {"ideographic space UTF-16LE", utf16(u"\u3000开始最后", true), ReadingKind::utf16le},
        {"lines UTF-16LE", utf16(u"一、开始\r\n二、言语\r\n", true), ReadingKind::utf16le},
        {"ASCII UTF-16LE", utf16(u"hello\n", true), ReadingKind::utf16le, "hello\n"},
        {"Cyrillic word UTF-16LE", utf16(u"Гана", true), ReadingKind::utf16le},
        {"中文abc UTF-32LE", utf32(U"中文abc\n", true), ReadingKind::utf32le,
         "\xD6\xD0\xCE\xC4"
         "abc\n"},
        {"中文abc UTF-32BE", utf32(U"中文abc\n", false), ReadingKind::utf32be},
        // GBK stays GBK, down to two characters.
        {"GBK", "\xD6\xD0\xBB\xAA\xC8\xCB\xC3\xF1\xB9\xB2\xBA\xCD\xB9\xFA", ReadingKind::gbk},
        {"GBK 中文", "\xD6\xD0\xCE\xC4", ReadingKind::gbk},
        // Traditional, outside GB2312: in UTF-16LE it would read 日惕, as common.
        {"GBK 錯誤", "\xE5\x65\xD5\x60", ReadingKind::gbk},
        {"GBK line", "\xB0\xE6\xB1\xBE 1.2\r\n", ReadingKind::gbk},
        {"ASCII", "abcdabcd", ReadingKind::utf8, "abcdabcd"},
        // Not text the tool reads.
        {"windows-1252", "Caf\xE9 \x93quoted\x94 na\xEFve r\xE9sum\xE9\r\n", std::nullopt},
        {"zero byte", "abc\0def"s, std::nullopt},
        {"euro byte",
         "\xBC\xDB\xB8\xF1\x80"
         "100\r\n",
         std::nullopt},
    };
    std::string scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = pickReading(c.bytes, scratch);
        EXPECT_EQ(kindOf(reading), c.kind);
        if (!c.gbk.empty()) {
            EXPECT_EQ(reading.gbk, c.gbk);
        }
        EXPECT_EQ(reference::firstReading(c.bytes).kind, c.kind);
    }
}

// A refusal names a reading only when the file is plausibly in it, and says where.
TEST(RefusalTest, TellsWhatIsTrue) {
    struct Case {
        const char* what;
        std::string bytes;
        Refusal::Why why;
        std::optional<ReadingKind> reading;
        char32_t codePoint;
        std::uint64_t line, column, offset;
    };
    using Why = Refusal::Why;
    const Case cases[] = {
        {"empty", "", Why::empty, std::nullopt, 0, 1, 1, 0},
        {"Hungarian", "ok\n\xC3\xB6r\xC3\xB6m", Why::unholdable, ReadingKind::utf8, 0xF6, 2, 1, 3},
        {"UTF-16LE with a sign", utf16(u"价格\n€5", true), Why::unholdable, ReadingKind::utf16le,
         0x20AC, 2, 1, 6},
        {"UTF-16LE past U+FFFF", utf16(u"中文\U0001F600", true), Why::unholdable,
         ReadingKind::utf16le, 0x1F600, 1, 3, 4},
        // Any even-length file decodes as UTF-16BE: that is no reason to name it.
        {"windows-1252", "Caf\xE9 \x93quoted\x94 na\xEFve r\xE9sum\xE9\r\n", Why::notText,
         std::nullopt, 0, 1, 1, 0},
        {"Big5", "\xA4\xA4\xA4\xE5\xA6\x72\xA5\x5F\r\n", Why::notText, std::nullopt, 0, 1, 1, 0},
        {"zero byte", "ab\ncd\0efg"s, Why::zeroByte, std::nullopt, 0, 2, 3, 5},
        {"zero character in UTF-16LE", utf16(u"中文abc", true) + "\0\0"s, Why::zeroByte,
         ReadingKind::utf16le, 0, 1, 6, 10},
        {"euro byte",
         "\xBC\xDB\xB8\xF1\x80"
         "100\r\n",
         Why::euroByte, std::nullopt, 0, 1, 3, 4},
        {"UTF-8 behind a mark", "\xEF\xBB\xBF\xE4\xB8\xAD", Why::unholdable, ReadingKind::utf8,
         0xFEFF, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string scratch;
        ASSERT_FALSE(pickReading(c.bytes, scratch).trial);
        const Refusal r = refusalOf(c.bytes);
        EXPECT_EQ(r.why, c.why);
        EXPECT_EQ(r.reading, c.reading);
        EXPECT_EQ(r.codePoint, c.codePoint);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.column, c.column);
        EXPECT_EQ(r.offset, c.offset);
    }
}

}  // namespace
}  // namespace pelloran
