// The engine's own converter against glibc with its compatibility step (convertEncoding and
// the helpers of the Linux build): the same bytes and the same success, everywhere.

#include "charsets/gbk_converter.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "charset_fingerprint.h"
#include "charset_inputs.h"
#include "charsets/encoding.h"
#include "reference_text.h"

namespace pelloran {
namespace {

using namespace std::string_literals;

// Pairs the success flag with the output bytes so that one ASSERT_EQ compares both; the defaulted
// equality compares succeeded first, then bytes.
struct Outcome {
    bool succeeded;
    std::string bytes;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Prints "ok:" or "failed:" and then each byte as two uppercase hex digits, so the bytes D6 D0
// print as " D6 D0" and a mismatch shows exactly which byte differs.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << (outcome.succeeded ? "ok:" : "failed:");
    for (unsigned char byte : outcome.bytes) {
        // byte >> 4 picks the high nibble and byte & 15 the low one; reading through unsigned char
        // keeps bytes above 0x7F from going negative as indexes.
        out << ' ' << "0123456789ABCDEF"[byte >> 4] << "0123456789ABCDEF"[byte & 15];
    }
    return out;
}

// gbk and other both fall out of the switch to "GBK", so other is named GBK here.
const char* nameOf(CharsetFamily family) {
    switch (family) {
        case CharsetFamily::utf8:
            return "UTF-8";
        case CharsetFamily::utf16:
            return "UTF-16";
        case CharsetFamily::utf32:
            return "UTF-32";
        case CharsetFamily::gbk:
        case CharsetFamily::other:
            break;
    }
    return "GBK";
}

// succeeded starts false, so the outcome reports failure unless convertEncoding sets the flag.
Outcome viaGlibc(std::string_view input, CharsetFamily source, CharsetFamily target) {
    bool succeeded = false;
    const ByteBuffer out =
        convertEncoding(ByteBuffer(input), Text(nameOf(source)), Text(nameOf(target)), &succeeded);
    return {succeeded, std::string(out.bytes())};
}

// out is preset to "left over", so any text the converter neither overwrites nor clears shows up
// in the compared bytes.
Outcome viaOwn(std::string_view input, CharsetFamily source, CharsetFamily target) {
    std::string out = "left over";
    const bool succeeded = own::convert(input, source, target, out);
    return {succeeded, out};
}

// The random test converts between every ordered pair of these four, sixteen conversions per
// input.
constexpr std::array<CharsetFamily, 4> kFamilies{CharsetFamily::utf8, CharsetFamily::utf16,
                                                 CharsetFamily::utf32, CharsetFamily::gbk};

// Every two-byte code, and every byte alone, read as GBK.
TEST(GbkConverterTest, EveryGbkCodeReadsAsGlibcReadsIt) {
    const CharsetModules modules;
    // Covers 256 lone bytes and 65536 two-byte codes, each checked for the same conversion and the
    // same validity verdict.
    for (unsigned lead = 0; lead <= 0xFF; ++lead) {
        const std::string alone(1, static_cast<char>(lead));
        ASSERT_EQ(viaOwn(alone, CharsetFamily::gbk, CharsetFamily::utf8),
                  viaGlibc(alone, CharsetFamily::gbk, CharsetFamily::utf8))
            << lead;
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            ASSERT_EQ(viaOwn(code, CharsetFamily::gbk, CharsetFamily::utf8),
                      viaGlibc(code, CharsetFamily::gbk, CharsetFamily::utf8))
                << lead << ' ' << trail;
            ASSERT_EQ(own::isValidGbk(code), isValidGbk(code)) << lead << ' ' << trail;
        }
    }
}

// Encodes c as four bytes, most significant first: U+4E2D becomes 00 00 4E 2D.
std::string bigEndian32(char32_t c) {
    return {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
            static_cast<char>(c)};
}

// Every character of the BMP, the tag characters and a sample of the planes above, into GBK.
TEST(GbkConverterTest, EveryCharacterWritesAsGlibcWritesIt) {
    const CharsetModules modules;
    auto expectSame = [](char32_t c) {
        const std::string unit = bigEndian32(c);
        ASSERT_EQ(viaOwn(unit, CharsetFamily::utf32, CharsetFamily::gbk),
                  viaGlibc(unit, CharsetFamily::utf32, CharsetFamily::gbk))
            << std::hex << static_cast<unsigned>(c);
    };
    // All 65536 BMP values, the surrogate range included.
    for (char32_t c = 0; c <= 0xFFFF; ++c) expectSame(c);
    // Starts four values below U+E0000 and runs to U+E0084, so the comparison covers both sides of
    // the lower end of the range.
    for (char32_t c = 0xE0000 - 4; c <= 0xE0084; ++c) expectSame(c);
    // A stride of 0x3FF gives 1026 values, and the last of them lands exactly on 0x10FFFF.
    for (char32_t c = 0x10000; c <= 0x10FFFF; c += 0x3FF) expectSame(c);
}

using reference::randomInput;

TEST(GbkConverterTest, AgreesWithGlibcOnRandomInputs) {
    const CharsetModules modules;
    // A fixed seed makes a failing round reproducible.
    std::mt19937 random(1212);
    for (int round = 0; round < 20000; ++round) {
        const std::string input = randomInput(random);
        for (CharsetFamily source : kFamilies) {
            for (CharsetFamily target : kFamilies) {
                ASSERT_EQ(viaOwn(input, source, target), viaGlibc(input, source, target))
                    << nameOf(source) << " to " << nameOf(target) << ": " << Outcome{true, input};
            }
        }
        // Little-endian first is "UTF-16" on the input with FF FE in front.
        std::string own = "left over";
        // The trailing true asks own::convert to read little-endian first; glibc gets the same
        // bytes behind an FF FE mark.
        const bool succeeded =
            own::convert(input, CharsetFamily::utf16, CharsetFamily::gbk, own, true);
        ASSERT_EQ((Outcome{succeeded, own}),
                  viaGlibc("\xFF\xFE" + input, CharsetFamily::utf16, CharsetFamily::gbk))
            << "UTF-16, little-endian first: " << Outcome{true, input};
    }
}

TEST(GbkConverterTest, WindowHelpersAgreeWithGlibc) {
    const CharsetModules modules;
    std::mt19937 random(2026);
    for (int round = 0; round < 20000; ++round) {
        const std::string input = randomInput(random);
        // Wraps the input only so that failure messages print it in hex.
        const Outcome shown{true, input};
        ASSERT_EQ(own::gbkFromUtf8(input), gbkFromUtf8(input)) << shown;
        bool ownLossy = false;
        // The two flags start opposite, so their equality afterwards shows that both helpers set
        // the flag.
        bool glibcLossy = true;
        ASSERT_EQ(own::gbkFromUtf8Lossy(input, ownLossy), gbkFromUtf8Lossy(input, glibcLossy))
            << shown;
        ASSERT_EQ(ownLossy, glibcLossy) << shown;
        ASSERT_EQ(own::utf8FromGbk(Text(input).bytes()), utf8FromGbk(Text(input))) << shown;
    }
}

using reference::unitsOf;

// The wide-character boundary against glibc's UTF-16LE, with the strict rules of the UTF-8 one.
TEST(GbkConverterTest, WideCharactersAgreeWithGlibc) {
    std::mt19937 random(936);
    for (int round = 0; round < 20000; ++round) {
        std::string input = randomInput(random);
        const Outcome shown{true, input};

        const std::optional<std::u16string> wide = own::utf16FromGbk(input);
        std::optional<std::string> expected = reference::glibcConvert("UTF-16LE", "GBK", input);
        if (!isValidGbk(input)) expected.reset();  // the lone 0x80
        // Both sides must agree on rejecting the input before their units are compared.
        ASSERT_EQ(wide.has_value(), expected.has_value()) << shown;
        if (wide) {
            ASSERT_EQ(*wide, unitsOf(*expected)) << shown;
        }

        // Drops an odd final byte so the bytes form whole UTF-16 units; seven bytes become six,
        // three units.
        input.resize(input.size() / 2 * 2);
        const std::u16string units = unitsOf(input);
        std::optional<Text> gbk;
        // gbk gets a value only when glibc accepts the units as UTF-16LE, so own::gbkFromUtf16
        // must return nothing whenever glibc rejects them.
        if (const std::optional<std::string> utf8 =
                reference::glibcConvert("UTF-8", "UTF-16LE", input)) {
            gbk = gbkFromUtf8(*utf8);
            bool lossy = false;
            bool expectedLossy = true;
            ASSERT_EQ(own::gbkFromUtf16Lossy(units, lossy), gbkFromUtf8Lossy(*utf8, expectedLossy))
                << shown;
            ASSERT_EQ(lossy, expectedLossy) << shown;
        }
        // Runs in every round, including those where gbk stayed empty.
        ASSERT_EQ(own::gbkFromUtf16(units), gbk) << shown;
    }
    bool lossy = false;
    // The literal is split so that B is not taken as a fourth hex digit of the \xD800 escape; each
    // lone surrogate must become '?' and set lossy.
    EXPECT_EQ(own::gbkFromUtf16Lossy(u"A\xD800"
                                     u"B\xDC00",
                                     lossy),
              Text("A?B?"));
    EXPECT_TRUE(lossy);
}

}  // namespace
}  // namespace pelloran
