// A run over a real GBK text past 2 GiB (zero bytes would make every reading fail, so the
// file cannot be sparse). Minutes of disk and 5 GB of memory: run with PELLORAN_BIG_TESTS=1.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "fault_support.h"

namespace pelloran::testing {
namespace {

// Prose without the search text: 中 never appears in it.
std::string proseBlock() {
    std::mt19937 random(5);
    std::u32string text;
    while (text.size() < 600000) {
        const GbkCharacter& c = kGbkTable[1 + random() % (std::size(kGbkTable) - 1)];
        text.push_back(random() % 8 ? c.code : U'\n');
    }
    return gbkOf(text);
}

TEST(Big, ReplacesATextPastTwoGibibytesAndWritesTheFileWhole) {
    if (!std::getenv("PELLORAN_BIG_TESTS")) GTEST_SKIP() << "set PELLORAN_BIG_TESTS=1 to run";
    FaultFolder folder;
    const std::string block = proseBlock();
    const std::uint64_t blocks = (std::uint64_t{1} << 31) / block.size() + 1;
    // 中 first, so the bytes are not UTF-8 and the one reading is GBK.
    const std::string head = gbkOf(U"中");
    const std::string tail = gbkOf(U"中文。") + "end\n";
    const std::string newTail = gbkOf(U"《中文》。") + "end\n";
    {
        std::ofstream out(folder.path("big.txt"), std::ios::binary);
        out << head;
        for (std::uint64_t i = 0; i < blocks; ++i) out << block;
        out << tail;
        ASSERT_TRUE(out.good());
    }
    const std::uint64_t mark = head.size() + blocks * block.size();
    ASSERT_GT(mark, std::uint64_t{1} << 31);

    Listed listed = listFolder(folder.folder());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Text> messages = runHere(listed);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    std::cout << "run over " << (mark + tail.size()) << " bytes: " << seconds.count() << " s\n";
    EXPECT_EQ(messages.size(), 1u) << describeMessages(messages);

    // The whole file, compared piece by piece: the text before the mark as it was.
    std::ifstream in(folder.path("big.txt"), std::ios::binary);
    std::string piece(head.size(), '\0');
    ASSERT_TRUE(in.read(piece.data(), static_cast<std::streamsize>(piece.size())));
    ASSERT_EQ(piece, head);
    piece.resize(block.size());
    for (std::uint64_t i = 0; i < blocks; ++i) {
        ASSERT_TRUE(in.read(piece.data(), static_cast<std::streamsize>(piece.size())));
        ASSERT_EQ(piece, block) << "block " << i;
    }
    piece.assign(newTail.size() + 1, '\0');
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    EXPECT_EQ(piece.substr(0, static_cast<std::size_t>(in.gcount())), newTail);
}

}  // namespace
}  // namespace pelloran::testing
