/*
 * Tests pickReading against a reference that converts the whole input to GBK with each charset in
 * turn (UTF-8, GBK, UTF-32, UTF-16) and takes the first non-empty result with no zero byte. Inputs
 * are random runs of pieces chosen to sway each trial. Over 20000 inputs, both must pick the same
 * trial and the same GBK bytes. Enough inputs must be read, and enough left unread, for the
 * comparison to count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "charsets/encoding.h"
#include "run/reading_choice.h"

namespace pelloran {
namespace {

using namespace std::string_literals;

// The trials done the plain way: each a whole conversion, in order, the first usable one wins.
Reading referenceReading(std::string_view bytes, std::string& storage) {
    const bool hasMark =
        bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF");
    // zero records whether there is any zero byte, and zeroAtEvenOffset whether one falls at an
    // even offset; "h\0" has a zero, but none at an even offset.
    bool zeroAtEvenOffset = false;
    bool zero = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        zero = true;
        zeroAtEvenOffset |= i % 2 == 0;
    }
    const struct {
        Trial trial;
        const char* charset;
    } trials[] = {{Trial::utf8, "UTF-8"},
                  {Trial::gbk, "GBK"},
                  {Trial::utf32, "UTF-32"},
                  {Trial::utf16, "UTF-16"}};
    for (const auto& t : trials) {
        std::string input(bytes);
        // The first mark tested above is put in front only for the UTF-16 trial, only when the
        // input has no mark, and only when every zero byte sits at an odd offset.
        if (t.trial == Trial::utf16 && !hasMark && zero && !zeroAtEvenOffset) {
            input = "\xFF\xFE" + input;
        }
        // Each trial overwrites storage, so after a win it holds the winning conversion.
        storage = convertEncoding(ByteBuffer(input), Text(t.charset), Text("GBK")).release();
        // Empty output is rejected, so an empty input ends with no trial.
        if (!storage.empty() && storage.find('\0') == std::string::npos) {
            return {t.trial, storage};
        }
    }
    return {};
}

// Inputs made of pieces every trial has an opinion on, so that each trial wins and loses often.
std::string randomInput(std::mt19937& random) {
    // The s suffix keeps embedded zero bytes that a plain literal would end at.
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
    // From 0 to 8 pieces, so the empty input comes up too.
    const int count = std::uniform_int_distribution<int>(0, 8)(random);
    for (int i = 0; i < count; ++i) {
        // About one piece in five is a single random byte instead.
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
    // A fixed seed makes each failing input reproducible, and the failure message prints it.
    std::mt19937 random(20240611);
    std::string scratch;
    std::string storage;
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string input = randomInput(random);
        const Reading fast = pickReading(input, scratch);
        const Reading plain = referenceReading(input, storage);
        ASSERT_EQ(fast.trial, plain.trial) << ::testing::PrintToString(input);
        ASSERT_EQ(fast.gbk, plain.gbk) << ::testing::PrintToString(input);
        read += plain.trial.has_value();
    }
    // The inputs must exercise both outcomes for the comparison to mean anything.
    EXPECT_GT(read, 2000);
    // The upper bound asks for at least 2000 inputs that no trial reads.
    EXPECT_LT(read, 18000);
}

}  // namespace
}  // namespace pelloran
