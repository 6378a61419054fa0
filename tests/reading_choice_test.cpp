#include "run/reading_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace pelloran
