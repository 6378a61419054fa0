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
