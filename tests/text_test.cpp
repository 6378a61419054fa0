#include "values/text.h"

#include <gtest/gtest.h>

#include <string>

#include "values/allocation_failure.h"

namespace pelloran {
namespace {

using namespace std::string_literals;

TEST(TextTest, EndsAtTheFirstZeroByte) {
    const Text text = toText(ByteBuffer("ab\0cd"s));
    EXPECT_EQ(text.bytes(), "ab");
    EXPECT_EQ(toBytes(text).size(), 2u);
    EXPECT_EQ(Text("\0x"s), Text());
    EXPECT_EQ(toText(ByteBuffer(std::string(5, 'q') + '\0')).size(), 5u);
    // The moving forms must truncate the same way.
    EXPECT_EQ(toText(ByteBuffer("ab\0cd"s)), Text("ab"));
    EXPECT_EQ(Text(std::string("xy\0z"s)).bytes(), "xy");
}

TEST(TextTest, EmptyAndAbsentAreOneValue) {
    EXPECT_TRUE(isEmpty(toText(ByteBuffer())));
    EXPECT_TRUE(toBytes(Text()).empty());
    EXPECT_TRUE(isEmpty(concat(Text(), Text())));
    EXPECT_TRUE(isEmpty(copy(Text())));
}

TEST(TextTest, ConcatJoinsInOrder) {
    EXPECT_EQ(concat(Text(), Text("*.txt")), Text("*.txt"));
    EXPECT_EQ(concat(Text("/tmp"), Text("/"), Text("a.txt")), Text("/tmp/a.txt"));
    // GBK bytes are joined as bytes: D6 D0 + CE C4.
    EXPECT_EQ(concat(Text("\xD6\xD0"), Text("\xCE\xC4")).bytes(), "\xD6\xD0\xCE\xC4");
}

TEST(TextTest, CopyIsIndependent) {
    Text original("abc");
    Text duplicate = copy(original);
    original = Text("x");
    EXPECT_EQ(duplicate, Text("abc"));
}

TEST(TextDeathTest, FailedAllocationEndsWithMinusOne) {
    // exit(-1) shows as 255 to a POSIX parent and as -1 to a Windows one.
    const auto exitedWithMinusOne = [](int status) {
        return ::testing::ExitedWithCode(255)(status) || ::testing::ExitedWithCode(-1)(status);
    };
    EXPECT_EXIT(failAllocation(1234), exitedWithMinusOne, "1234");
}

}  // namespace
}  // namespace pelloran
