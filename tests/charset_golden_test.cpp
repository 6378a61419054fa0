// What convertEncoding and the window's helpers give for every GBK code, every character and
// many random inputs, kept as digests in charset_golden.inc. On Linux glibc and the
// compatibility step do the converting: the test checks the file still says what they give.
// The Windows build's own converter, run under Wine, must give the same.
//
// To write the file again from glibc:
//   PELLORAN_CHARSET_GOLDEN_OUT=tests/charset_golden.inc build/tests/charset_golden_test

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "charset_inputs.h"
#include "charsets/encoding.h"
#include "files/content_digest.h"

namespace pelloran {
namespace {

struct Golden {
    const char* name;
    std::uint64_t digest;
};

const Golden kGolden[] = {
#include "charset_golden.inc"
};

// The digest of a series of outcomes: whether each succeeded, and its bytes.
class Outcomes {
public:
    void add(bool succeeded, std::string_view bytes) {
        const std::uint64_t size = bytes.size();
        digest_.add(succeeded ? "1" : "0");
        digest_.add(std::string_view(reinterpret_cast<const char*>(&size), sizeof size));
        digest_.add(bytes);
    }
    void add(std::string_view input, const char* source, const char* target) {
        bool succeeded = false;
        const ByteBuffer out =
            convertEncoding(ByteBuffer(input), Text(source), Text(target), &succeeded);
        add(succeeded, out.bytes());
    }
    std::uint64_t value() const { return digest_.value(); }

private:
    ContentDigest digest_;
};

std::string bigEndian32(char32_t c) {
    return {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
            static_cast<char>(c)};
}

std::vector<std::pair<std::string, std::uint64_t>> fingerprints() {
    std::vector<std::pair<std::string, std::uint64_t>> found;
    char name[64];
    // Each byte alone and with every second byte, read as GBK.
    for (unsigned lead = 0; lead <= 0xFF; ++lead) {
        Outcomes outcomes;
        outcomes.add(std::string(1, static_cast<char>(lead)), "GBK", "UTF-8");
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            outcomes.add(std::string{static_cast<char>(lead), static_cast<char>(trail)}, "GBK",
                         "UTF-8");
        }
        std::snprintf(name, sizeof name, "GBK %02X xx to UTF-8", lead);
        found.emplace_back(name, outcomes.value());
    }
    // Every character of the BMP, the tag characters and a sample of the planes above.
    for (char32_t block = 0; block <= 0xFFFF; block += 0x1000) {
        Outcomes outcomes;
        for (char32_t c = block; c < block + 0x1000; ++c)
            outcomes.add(bigEndian32(c), "UTF-32", "GBK");
        std::snprintf(name, sizeof name, "U+%04X.. to GBK", static_cast<unsigned>(block));
        found.emplace_back(name, outcomes.value());
    }
    Outcomes tags;
    for (char32_t c = 0xE0000 - 4; c <= 0xE0084; ++c) tags.add(bigEndian32(c), "UTF-32", "GBK");
    found.emplace_back("tag characters to GBK", tags.value());
    Outcomes planes;
    for (char32_t c = 0x10000; c <= 0x10FFFF; c += 0x3FF) {
        planes.add(bigEndian32(c), "UTF-32", "GBK");
    }
    found.emplace_back("planes 1-16 to GBK", planes.value());

    // Random inputs, each charset into each.
    const char* const charsets[] = {"UTF-8", "UTF-16", "UTF-32", "GBK"};
    Outcomes pairs[4][4];
    std::mt19937 random(1212);
    for (int round = 0; round < 20000; ++round) {
        const std::string input = reference::randomInput(random);
        for (int source = 0; source < 4; ++source) {
            for (int target = 0; target < 4; ++target) {
                pairs[source][target].add(input, charsets[source], charsets[target]);
            }
        }
    }
    for (int source = 0; source < 4; ++source) {
        for (int target = 0; target < 4; ++target) {
            std::snprintf(name, sizeof name, "random %s to %s", charsets[source], charsets[target]);
            found.emplace_back(name, pairs[source][target].value());
        }
    }

    // The window's helpers.
    Outcomes strict, lossy, back;
    std::mt19937 helperRandom(2026);
    for (int round = 0; round < 20000; ++round) {
        const std::string input = reference::randomInput(helperRandom);
        const std::optional<Text> gbk = gbkFromUtf8(input);
        strict.add(gbk.has_value(), gbk ? gbk->bytes() : "");
        bool wasLossy = false;
        const Text shown = gbkFromUtf8Lossy(input, wasLossy);
        lossy.add(wasLossy, shown.bytes());
        const std::optional<std::string> utf8 = utf8FromGbk(Text(input));
        back.add(utf8.has_value(), utf8 ? *utf8 : "");
    }
    found.emplace_back("random gbkFromUtf8", strict.value());
    found.emplace_back("random gbkFromUtf8Lossy", lossy.value());
    found.emplace_back("random utf8FromGbk", back.value());
    return found;
}

TEST(CharsetGoldenTest, ConversionsGiveWhatGlibcGaveWhenTheFileWasWritten) {
    const CharsetModules modules;
    const auto found = fingerprints();
    if (const char* out = std::getenv("PELLORAN_CHARSET_GOLDEN_OUT")) {
        std::ofstream file(out, std::ios::binary);
        file << "// Digests of glibc's conversions, written by charset_golden_test.\n";
        for (const auto& [name, digest] : found) {
            char line[128];
            std::snprintf(line, sizeof line, "{\"%s\", 0x%016llXULL},\n", name.c_str(),
                          static_cast<unsigned long long>(digest));
            file << line;
        }
        ASSERT_TRUE(file.flush()) << out;
        GTEST_SKIP() << "written to " << out;
    }
    ASSERT_EQ(found.size(), std::size(kGolden));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].first, kGolden[i].name);
        EXPECT_EQ(found[i].second, kGolden[i].digest) << kGolden[i].name;
    }
}

}  // namespace
}  // namespace pelloran
