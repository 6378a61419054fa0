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
        const Reading fast = pickReading(input, scratch);
        const reference::PlainReading plain = reference::firstReading(input);
        ASSERT_EQ(fast.trial, plain.trial) << ::testing::PrintToString(input);
        ASSERT_EQ(fast.gbk, plain.gbk) << ::testing::PrintToString(input);
        read += plain.trial.has_value();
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
        std::optional<Trial> trial;  // what the plain trials give, where it matters here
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
        {"a character across the end of the start", across, Trial::utf8},
        {"ASCII, then GBK far in", asciiThenGbk, Trial::gbk},
        {"UTF-8 throughout", longUtf8, Trial::utf8},
    };
    // Not UTF-8, though their starts are: whichever other reading the plain trials find.
    const std::string notUtf8[] = {utf8ThenGbk, cutAtTheEnd};
    std::string scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = pickReading(c.bytes, scratch);
        const reference::PlainReading plain = reference::firstReading(c.bytes);
        EXPECT_EQ(plain.trial, c.trial);
        EXPECT_EQ(reading.trial, plain.trial);
        EXPECT_EQ(reading.gbk, plain.gbk);
    }
    for (const std::string& bytes : notUtf8) {
        const Reading reading = pickReading(bytes, scratch);
        const reference::PlainReading plain = reference::firstReading(bytes);
        EXPECT_NE(plain.trial, Trial::utf8);
        EXPECT_EQ(reading.trial, plain.trial);
        EXPECT_EQ(reading.gbk, plain.gbk);
    }
}

// Behind a UTF-8 mark the GBK trial only reads bytes that are not UTF-8: a GBK reading of
// UTF-8 text would be written back as GBK behind a UTF-8 mark.
TEST(PickReadingTest, AUtf8MarkKeepsTheGbkTrialOffUtf8Text) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<Trial> trial;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const Case cases[] = {
        // BF 41 is a GBK character: without the rule the GBK trial took it.
        {"mark + letter", mark + "A", std::nullopt},
        {"mark + English line", mark + "Hello, world\r\n", std::nullopt},
        {"mark + digit", mark + "1", std::nullopt},
        // Its last byte is left alone, so GBK fails on its own.
        {"mark + 中文", mark + "\xE4\xB8\xAD\xE6\x96\x87", std::nullopt},
        // Every byte pairs up as GBK.
        {"mark + 中文a",
         mark + "\xE4\xB8\xAD\xE6\x96\x87"
                "a",
         std::nullopt},
        {"mark + GBK bytes", mark + "a\xD6\xD0\xCE\xC4", Trial::gbk},
        {"mark alone", mark, std::nullopt},
    };
    std::string scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = pickReading(c.bytes, scratch);
        EXPECT_EQ(reading.trial, c.trial);
        if (c.trial) {
            EXPECT_EQ(reading.gbk, c.bytes);  // the mark is kept
        }
        EXPECT_EQ(reference::firstReading(c.bytes).trial, c.trial);
    }
}

}  // namespace
}  // namespace pelloran
