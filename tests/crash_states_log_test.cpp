// The crash-state replayer's reading of a dm-log-writes log and the states it draws from it,
// on a log made by hand: a start mark, two writes, a flush, a write with FUA, a write, a
// discard and an end mark.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "temp_folder.h"
#include "write_log.h"

namespace {

using namespace pelloran::crash;
constexpr std::size_t kBlock = 512;

std::string little(std::uint64_t value, int bytes = 8) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
    return out;
}

struct HandLog {
    std::string bytes;
    std::uint64_t count = 0;

    void add(std::uint64_t sector, std::uint64_t flags, const std::string& data,
             const std::string& mark = "", std::uint64_t sectors = 0) {
        if (sectors == 0) sectors = data.size() / kBlock;
        std::string entry =
            little(sector) + little(sectors) + little(flags) + little(mark.size()) + mark;
        entry.resize(kBlock, '\0');
        bytes += entry + data;
        ++count;
    }
    std::string file() const {
        std::string header =
            little(0x6a736677736872) + little(1) + little(count) + little(kBlock, 4);
        header.resize(kBlock, '\0');
        return header + bytes;
    }
};

std::string block(char fill) { return std::string(kBlock, fill); }

class WriteLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        HandLog hand;
        hand.add(0, kMark, "", "op-start");  // 0
        hand.add(2, 0, block('A'));          // 1
        hand.add(3, 0, block('B'));          // 2
        hand.add(0, kFlush, "");             // 3
        hand.add(2, kFua, block('C'));       // 4
        hand.add(4, 0, block('D'));          // 5
        hand.add(3, kDiscard, "", "", 1);    // 6
        hand.add(0, kMark, "", "op-end");    // 7
        logPath = folder.path() + "/log";
        pelloran::testing::writeFile(logPath, hand.file());
    }

    // The image of six blocks of 'x' after `state`.
    std::string imageAfter(const WriteLog& log, const CrashState& state) {
        const std::string image = folder.path() + "/image";
        pelloran::testing::writeFile(image, std::string(6 * kBlock, 'x'));
        std::vector<std::size_t> entries;
        for (std::size_t i = 0; i < state.durable; ++i) entries.push_back(i);
        entries.insert(entries.end(), state.extra.begin(), state.extra.end());
        const int logFd = ::open(logPath.c_str(), O_RDONLY);
        const int imageFd = ::open(image.c_str(), O_WRONLY);
        std::string error;
        EXPECT_TRUE(applyEntries(log, logFd, imageFd, entries, error)) << error;
        ::close(logFd);
        ::close(imageFd);
        // One letter a block: the block's first byte, '0' for a zero.
        std::string letters;
        const std::string bytes = pelloran::testing::readFile(image);
        for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
            letters += bytes[at] == '\0' ? '0' : bytes[at];
        }
        return letters;
    }

    pelloran::testing::TempFolder folder;
    std::string logPath;
};

TEST_F(WriteLogTest, ReadsEntriesMarksAndTheirBlocks) {
    std::string error;
    const std::optional<WriteLog> log = readWriteLog(logPath, error);
    ASSERT_TRUE(log) << error;
    ASSERT_EQ(log->entries.size(), 8u);
    EXPECT_EQ(log->markIndex("op-start"), 0u);
    EXPECT_EQ(log->markIndex("op-end"), 7u);
    EXPECT_FALSE(log->markIndex("op"));
    // The whole log: the FUA write over A, the discard over B, D beside them.
    EXPECT_EQ(imageAfter(*log, {8, {}, ""}), "xxC0Dx");
}

TEST_F(WriteLogTest, StatesAreEachFlushEachPrefixAndSubsetsBetweenFlushes) {
    std::string error;
    const std::optional<WriteLog> log = readWriteLog(logPath, error);
    ASSERT_TRUE(log) << error;
    std::vector<std::string> ordered;
    for (const CrashState& state : crashStates(*log, 0, 7, 0, 1)) ordered.push_back(state.name);
    EXPECT_EQ(ordered, (std::vector<std::string>{"prefix 2", "flush 3", "flush 5", "prefix 6",
                                                 "prefix 7", "flush 8"}));

    // Many draws find the only orders that are no prefix: the second write without the first,
    // and after the flush the discard without the write before it (the FUA write always in).
    std::set<std::string> subsets;
    for (const CrashState& state : crashStates(*log, 0, 7, 32, 1)) {
        if (!state.extra.empty()) subsets.insert(state.name);
    }
    EXPECT_EQ(subsets, (std::set<std::string>{"subset 1 2", "subset 3 4,6"}));

    // What each state leaves on the device.
    const struct {
        const char* name;
        const char* image;
    } cases[] = {
        {"prefix 2", "xxAxxx"}, {"flush 3", "xxABxx"},    {"flush 5", "xxCBxx"},
        {"prefix 6", "xxCBDx"}, {"subset 1 2", "xxxBxx"}, {"subset 3 4,6", "xxC0xx"},
    };
    for (const auto& c : cases) {
        const std::optional<CrashState> state = parseCrashState(c.name);
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(imageAfter(*log, *state), c.image) << c.name;
    }
}

TEST_F(WriteLogTest, RefusesWhatIsNoLogOrNoState) {
    std::string error;
    const std::string file = pelloran::testing::readFile(logPath);
    const struct {
        const char* what;
        std::string bytes;
    } broken[] = {
        {"another magic", "x" + file.substr(1)},
        {"cut before its last entry", file.substr(0, file.size() - kBlock)},
        {"empty", ""},
    };
    for (const auto& b : broken) {
        pelloran::testing::writeFile(logPath, b.bytes);
        error.clear();
        EXPECT_FALSE(readWriteLog(logPath, error)) << b.what;
        EXPECT_FALSE(error.empty()) << b.what;
    }
    for (const char* name :
         {"", "flush", "flush 3 4", "subset 3", "subset 3 6,4", "subset 3 a", "later 3"}) {
        EXPECT_FALSE(parseCrashState(name)) << name;
    }
}

}  // namespace
