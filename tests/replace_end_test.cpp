// The replacer reads nothing past the end of its input.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "replace/replace.h"

namespace pelloran {
namespace {

// An occurrence that starts on a second byte and is followed by a partial one: the byte after
// the input could complete it, so the scan must stop at the end of the view.
TEST(ReplaceAllEndTest, APartialMatchAtTheEndCompletesNothing) {
    struct Case {
        std::string_view text;
        std::string_view search;
        std::string_view expected;
    };
    const Case cases[] = {
        {"\x81\x41\x41", "AA", "\x81\x41\x41"},
        {"\x81\x41\x41\x41", "AA", "\x81\x41X"},
        {"x\x81\x41\x41", "AA", "x\x81\x41\x41"},
        {"\x81\x41\x42\x41", "ABA", "\x81\x41\x42\x41"},
    };
    for (const Case& c : cases) {
        // The same bytes followed by what would complete a phantom match...
        const std::string padded = std::string(c.text) + std::string(c.search);
        std::string out;
        replaceAll(std::string_view(padded).substr(0, c.text.size()), c.search, "X", out);
        EXPECT_EQ(out, c.expected) << "followed by the search";
        // ...and in an exact-size heap copy, where ASan sees any read past it.
        const auto exact = std::make_unique<char[]>(c.text.size());
        std::memcpy(exact.get(), c.text.data(), c.text.size());
        replaceAll(std::string_view(exact.get(), c.text.size()), c.search, "X", out);
        EXPECT_EQ(out, c.expected) << "exact copy";
    }
}

}  // namespace
}  // namespace pelloran
