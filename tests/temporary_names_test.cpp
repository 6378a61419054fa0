// Which files count as the temporary files of this tool's writes: the leftovers of a write that
// died are removed before a run, so a name a person chose must never pass for one.

#include "files/temporary_names.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "child_processes.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

using testing::namesIn;
using testing::TempFolder;
using testing::writeFile;

bool isUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80       ? 1
                                   : lead >> 5 == 6  ? 2
                                   : lead >> 4 == 14 ? 3
                                   : lead >> 3 == 30 ? 4
                                                     : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

// A name differs from `name` in its `index`-th byte from the end (a check or random digit).
std::string withDigitChanged(std::string name, std::size_t fromEnd) {
    char& c = name[name.size() - 1 - fromEnd];
    c = c == '0' ? '1' : '0';
    return name;
}

TEST(TemporaryNamesTest, NamesALeftoverMustHaveAndNoPersonTypes) {
    const std::string real = temporaryName("a.txt", 0x1234'5678'9abc);
    const std::vector<std::string> lookAlikes = {
        ".notes.pelloran-backup",
        ".todo.pelloran-2024v1",
        ".a.txt.pelloran-Ab12Cd",  // the form earlier versions used, without a check
        ".a.txt.pelloran-0123456789abcdef",
        ".a.txt.pelloran-0000000000000000",
        withDigitChanged(real, 0),  // check
        withDigitChanged(real, 7),
        withDigitChanged(real, 8),  // random part
        real.substr(1),             // without the leading dot
        real + "0",
        real + ".txt",
        "x" + real,
        ".b" + real.substr(2),  // another target's name with this check
        real.substr(0, real.size() - 1),
    };
    EXPECT_TRUE(isTemporaryName(real));
    for (const std::string& name : lookAlikes) EXPECT_FALSE(isTemporaryName(name)) << name;
}

TEST(TemporaryNamesTest, FitEveryFileSystemsNameRules) {
    const std::string chinese = "\xe4\xb8\xad";    // 中, three bytes
    const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
    const std::vector<std::string> targets = {
        "a.txt",
        "\xe4\xb8\xad\xe6\x96\x87.txt",
        repeated("x", 251) + ".txt",           // as long as a name can be
        repeated(chinese, 83) + ".txt",        // 253 bytes, a cut lands inside a character
        "a" + repeated(chinese, 83) + ".txt",  // ... at another byte of it
        "ab" + repeated(chinese, 83),          // ... and another
        repeated(emoji, 63),                   // four-byte characters
        "\xd6\xd0\xce\xc4.txt",                // GBK bytes, not UTF-8
        repeated("\xd6\xd0", 127),
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        for (const std::uint64_t random :
             {std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{42}}) {
            const std::string name = temporaryName(target, random);
            EXPECT_TRUE(isTemporaryName(name));
            EXPECT_LE(name.size(), 255u);
            if (isUtf8(target)) {
                EXPECT_TRUE(isUtf8(name));
            }
            EXPECT_EQ(name[0], '.');
            EXPECT_FALSE(name.ends_with(".txt"));
            // Nothing that FAT or Windows refuse, unless the target has it already.
            for (const char refused : std::string_view("\"*/:<>?\\|")) {
                EXPECT_EQ(name.find(refused), target.find(refused));
            }
            EXPECT_TRUE(std::none_of(name.begin(), name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
            // FAT and exFAT compare names without case, and may show them in another.
            std::string upper = name;
            for (char& c : upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            EXPECT_TRUE(isTemporaryName(upper));
        }
        // The random part makes the names differ.
        EXPECT_NE(temporaryName(target, 1), temporaryName(target, 2));
    }
}

// A write killed between its temporary file and the rename leaves the file behind, unlocked.
// `target` is the GBK path, as the run gives it.
void killedWrite(const std::string& target, const std::string& content) {
    const pid_t child = ::fork();
    if (child == 0) {
        FileAccess files;
        const ByteBuffer bytes(content);
        PendingWrite pending = files.prepare(Text(target), nullptr, {&bytes, 1});
        ::_exit(pending ? 0 : 1);  // dies without cleaning up, as a killed process does
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TemporaryNamesTest, LeftoversOfKilledWritesGoAndLookAlikesStay) {
    TempFolder folder;
    const std::string longChinese = repeated("\xe4\xb8\xad", 80) + ".txt";
    const std::vector<std::string> users = {".notes.pelloran-backup", ".todo.pelloran-2024v1",
                                            ".a.txt.pelloran-Ab12Cd",
                                            ".a.txt.pelloran-0123456789abcdef"};
    for (const std::string& name : users) writeFile(folder / name, "the user's");
    writeFile(folder / "a.txt", "old");
    writeFile(folder / longChinese, "old");
    killedWrite(folder / "a.txt", "new");
    killedWrite(folder / (repeated("\xd6\xd0", 80) + ".txt"), "new");
    ASSERT_EQ(namesIn(folder.path()).size(), users.size() + 4);

    EXPECT_EQ(FileAccess().removeLeftovers(Text(folder.path())), 2u);
    std::vector<std::string> expected = users;
    expected.push_back("a.txt");
    expected.push_back(longChinese);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder.path()), expected);
    EXPECT_EQ(testing::readFile(folder / "a.txt"), "old");
}

// A power cut in the middle of a rename on FAT or exFAT can leave the target gone and its new
// bytes only in the temporary file: that one is the file now, and stays.
TEST(TemporaryNamesTest, ALeftoverWhoseFileIsGoneIsKept) {
    TempFolder folder;
    writeFile(folder / "a.txt", "old");
    writeFile(folder / "b.txt", "old");
    killedWrite(folder / "a.txt", "new");
    killedWrite(folder / "b.txt", "new");
    std::filesystem::remove(folder / "b.txt");

    EXPECT_EQ(FileAccess().removeLeftovers(Text(folder.path())), 1u);
    const std::vector<std::string> left = namesIn(folder.path());  // sorted: the dot first
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(isTemporaryName(left[0]) && mayBeTargetOf(left[0], "b.txt")) << left[0];
    EXPECT_EQ(testing::readFile(folder / left[0]), "new");
    EXPECT_EQ(left[1], "a.txt");
}

TEST(TemporaryNamesTest, KnowsTheFileALeftoverWasFor) {
    const std::string longName = repeated("\xe4\xb8\xad", 100) + ".txt";
    const struct {
        std::string temporary;
        std::string name;
        bool target;
    } cases[] = {
        {temporaryName("a.txt", 1), "a.txt", true},
        {temporaryName("a.txt", 1), "A.TXT", true},  // FAT may change the case
        {temporaryName("a.txt", 1), "a.txt.bak", false},
        {temporaryName("a.txt", 1), "b.txt", false},
        {temporaryName("a.txt", 1), "a.tx", false},
        {temporaryName(longName, 2), longName, true},  // its stem was cut
        {temporaryName(longName, 2), repeated("\xe4\xb8\xad", 100), true},
        {temporaryName(longName, 2), repeated("\xe4\xb8\xad", 10) + ".txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayBeTargetOf(c.temporary, c.name), c.target) << c.temporary << " / " << c.name;
    }
}

}  // namespace
}  // namespace pelloran
