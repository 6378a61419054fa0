// The folder search, and how on-disk names become GBK texts and are found again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_helpers.h"
#include "files/file_access.h"
#include "files/posix/on_disk_names.h"
#include "files/testing.h"
#include "files/wildcard.h"
#include "recording_calls.h"
#include "temp_folder.h"

namespace pelloran {
namespace {

using testing::readFile;
using testing::RecordingCalls;
using testing::TempFolder;
using testing::writeFile;

// GBK and UTF-8 spellings of 中文.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";
const std::string kUtf8Chinese = "\xE4\xB8\xAD\xE6\x96\x87";

// Every name a search yields, run to its end as the listing does.
std::vector<std::string> search(FileAccess& files, const std::string& pattern,
                                std::optional<std::uint32_t> filter = std::nullopt) {
    std::vector<std::string> names;
    FindState state;
    for (Text name = files.findFile(Text(pattern), filter, state); !name.empty();
         name = files.findFile(Text(), filter, state)) {
        names.emplace_back(name.bytes());
    }
    EXPECT_FALSE(state.isOpen());
    return names;
}

// Same as the overload above, on a FileAccess built without arguments, for tests that count no
// calls.
std::vector<std::string> search(const std::string& pattern,
                                std::optional<std::uint32_t> filter = std::nullopt) {
    FileAccess files;
    return search(files, pattern, filter);
}

using Names = std::vector<std::string>;

TEST(FindFile, PassesOverFoldersAndClosesItselfAtTheEnd) {
    TempFolder folder;
    writeFile(folder / "a.txt", "");
    ::mkdir((folder / "b.txt").c_str(), 0755);
    RecordingCalls calls;
    FileAccess files(calls);
    FindState state;

    // Only a.txt comes back: the folder b.txt matches the pattern, but a search without a filter
    // passes over folders.
    EXPECT_EQ(files.findFile(Text(folder / "*.txt"), std::nullopt, state), Text("a.txt"));
    EXPECT_TRUE(state.isOpen());
    // Asking past the last name returns an empty text and closes the directory, which gives the
    // one closedir counted below.
    EXPECT_EQ(files.findFile(Text(), std::nullopt, state), Text());
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(calls.count("closedir"), 1);

    // The call count is taken once the search is closed, so that neither going on nor closeFind
    // may add to it.
    const std::size_t made = calls.calls.size();
    EXPECT_EQ(files.findFile(Text(), std::nullopt, state), Text());
    files.closeFind(state);
    EXPECT_EQ(calls.calls.size(), made);  // a closed search makes no call
}

TEST(FindFile, ANewPatternClosesTheOpenSearch) {
    TempFolder first;
    TempFolder second;
    writeFile(first / "a.txt", "");
    writeFile(first / "b.txt", "");
    writeFile(second / "c.txt", "");
    RecordingCalls calls;
    FileAccess files(calls);
    FindState state;
    // The search stops after a.txt, so b.txt is left unread and the directory stays open; the new
    // pattern on the next line must close it, which gives the first closedir.
    EXPECT_EQ(files.findFile(Text(first / "*.txt"), std::nullopt, state), Text("a.txt"));
    EXPECT_EQ(files.findFile(Text(second / "*.txt"), std::nullopt, state), Text("c.txt"));
    EXPECT_EQ(calls.count("closedir"), 1);
    // Reaching the end closes the second search, so the closeFind that follows finds nothing open
    // and the count stays at 2.
    EXPECT_EQ(files.findFile(Text(), std::nullopt, state), Text());
    files.closeFind(state);
    EXPECT_EQ(calls.count("closedir"), 2);

    // Left open, the search is closed by closeFind.
    EXPECT_EQ(files.findFile(Text(first / "*.txt"), std::nullopt, state), Text("a.txt"));
    files.closeFind(state);
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(calls.count("closedir"), 3);
}

TEST(FindFile, NothingToFindLeavesTheSearchClosed) {
    TempFolder folder;
    writeFile(folder / "a.log", "");
    RecordingCalls calls;
    FileAccess files(calls);
    struct Case {
        const char* what;
        std::string pattern;
    };
    // The three cases fail at different points: a pattern with no match, a folder that does not
    // exist, and a path that runs through a regular file; each must leave the state closed.
    for (const Case& c :
         {Case{"no match", folder / "*.txt"}, Case{"no such folder", folder / "missing/*.txt"},
          Case{"a file for a folder", folder / "a.log/*.txt"}}) {
        SCOPED_TRACE(c.what);
        FindState state;
        EXPECT_EQ(files.findFile(Text(c.pattern), std::nullopt, state), Text());
        EXPECT_FALSE(state.isOpen());
    }
    // A state that never opened a search, given an empty text, must make no system call at all.
    FindState fresh;
    const std::size_t made = calls.calls.size();
    EXPECT_EQ(files.findFile(Text(), std::nullopt, fresh), Text());
    EXPECT_EQ(calls.calls.size(), made);
}

TEST(FindFile, AFolderThatCannotBeReadToItsEndListsNothing) {
    TempFolder folder;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(folder / name, "");
    RecordingCalls calls;
    // readdir is made to fail with EIO before the three names are all read, so the listing ends
    // early.
    calls.fail("readdir", EIO, 3);
    FileAccess files(calls);
    // A folder that could only be read in part gives no names at all, and its directory is still
    // closed exactly once.
    EXPECT_EQ(search(files, folder / "*.txt"), Names{});
    EXPECT_EQ(calls.count("closedir"), 1);
}

TEST(FindFile, MatchesWithoutCaseAndOrdersAsUnicodeFoldedToUpperCase) {
    TempFolder folder;
    for (const char* name : {"_u.txt", "b.TXT", "[.txt", "C.txt", "a.txt", "c.log", "a.txt.bak",
                             "Z.Txt", "\xC3\xA9.txt" /* é */}) {
        writeFile(folder / name, "");
    }
    // Folded, '_' and '[' sort after the letters; 'é' becomes 'É' (U+00C9), after 'Z'.
    EXPECT_EQ(search(folder / "*.txt"),
              (Names{"a.txt", "b.TXT", "C.txt", "Z.Txt", "[.txt", "_u.txt", "\xA8\xA6.txt"}));
    // '?' stands for one character, so _u.txt is left out while é, stored in GBK as the two bytes
    // A8 A6, still counts as one; the upper-case .TXT matches without case.
    EXPECT_EQ(search(folder / "?.TXT"),
              (Names{"a.txt", "b.TXT", "C.txt", "Z.Txt", "[.txt", "\xA8\xA6.txt"}));
    // A* has no dot, so it matches any name starting with a or A, a.txt.bak included, but not
    // c.log.
    EXPECT_EQ(search(folder / "A*"), (Names{"a.txt", "a.txt.bak"}));
}

// Names that fold alike or nearly: the order folds case letter by letter (ı folds to I, ß
// stays itself, after Ü) and breaks a tie by the on-disk bytes. Written out so that a change
// of either shows.
TEST(FindFile, TheListingOrderFoldsCaseAndBreaksTiesByTheOnDiskName) {
    TempFolder folder;
    // Each name GBK cannot hold lists as '?', with a letter of its own after it.
    for (const char* name : {"b.txt", "B.txt", "Ia.txt", "ia.txt",
                             "\xC4\xB1"
                             "a.txt" /* ı */,
                             "SSb.txt", "ssb.txt",
                             "\xC3\x9F"
                             "b.txt" /* ß */,
                             "\xC4\xB0"
                             "d.txt" /* İ */,
                             "\xC3\xBC"
                             "e.txt" /* ü */,
                             "\xC3\x9C"
                             "e.txt" /* Ü */}) {
        writeFile(folder / name, "");
    }
    // B.txt sorts before b.txt because both fold to B.TXT and the tie goes to the on-disk bytes,
    // 0x42 before 0x62; in the same way I, i and ı (C4 B1) give Ia, ia, ?a; Ü (C3 9C) comes before
    // ü (C3 BC), and ß (U+00DF) comes after both; İ (U+0130) comes last.
    EXPECT_EQ(search(folder / "*.txt"),
              (Names{"B.txt", "b.txt", "Ia.txt", "ia.txt", "?a.txt" /* ı */, "SSb.txt", "ssb.txt",
                     "?e.txt" /* Ü */,
                     "\xA8\xB9"
                     "e.txt" /* ü */,
                     "?b.txt" /* ß */, "?d.txt" /* İ */}));
}

TEST(FindFile, FiltersByAttributes) {
    TempFolder folder;
    writeFile(folder / "file.txt", "");
    writeFile(folder / "ro.txt", "");
    ::chmod((folder / "ro.txt").c_str(), 0444);
    writeFile(folder / ".hidden.txt", "");
    ::mkdir((folder / "dir.txt").c_str(), 0755);
    ::mkfifo((folder / "fifo.txt").c_str(), 0644);
    ::symlink("dir.txt", (folder / "linkdir.txt").c_str());
    ::symlink("nowhere", (folder / "dangling.txt").c_str());
    const std::string pattern = folder / "*.txt";

    struct Case {
        std::optional<std::uint32_t> filter;
        Names names;
    };
    // With no filter, every entry that is not a folder is listed, hidden files and the fifo
    // included, while linkdir.txt is left out because its target is a folder; the fifo and the
    // dangling link count as system entries.
    const Case cases[] = {
        {std::nullopt, {".hidden.txt", "dangling.txt", "fifo.txt", "file.txt", "ro.txt"}},
        {0x00, {}},
        {0x08, {}},  // masked to 0
        {kDirectory, {"dir.txt", "linkdir.txt"}},
        {kArchive, {".hidden.txt", "file.txt", "ro.txt"}},
        {kReadOnly, {"ro.txt"}},
        {kHidden, {".hidden.txt"}},
        {kSystem, {"dangling.txt", "fifo.txt"}},
        {0x100 | kReadOnly | kSystem,
         {"dangling.txt", "fifo.txt", "ro.txt"}},  // bits outside 0x37 count for nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter ? std::to_string(*c.filter) : "omitted");
        EXPECT_EQ(search(pattern, c.filter), c.names);
    }
}

TEST(Wildcards, MatchCharacterByCharacter) {
    struct Case {
        std::string pattern;
        std::string name;
        bool matches;
    };
    // In the last three cases the GBK lead byte 0x81 takes the next byte with it as one character:
    // the A after 0x81 cannot match a literal A, and neither can B0 A, because B0 belongs to the
    // 81 B0 pair; in 81 A a the final a stands alone and matches.
    const Case cases[] = {
        {"*.txt", "a.TXT", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "a.txtx", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"?.txt", kGbkChinese.substr(0, 2) + ".txt", true},  // one character of two bytes
        {"??.txt", kGbkChinese + ".txt", true},
        {"?.txt", kGbkChinese + ".txt", false},
        {"*A.txt",
         "\x81"
         "A.txt",
         false},  // that A is the second byte of a character
        {"*\xB0"
         "A.txt",
         "\x81\xB0"
         "A.txt",
         false},
        {"*a.txt",
         "\x81"
         "Aa.txt",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " / " + c.name);
        EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches);
    }
}

TEST(Names, OnDiskNamesBecomeGbkTexts) {
    struct Case {
        const char* what;
        std::string onDisk;
        std::string listed;
        bool lossy;
    };
    // lossy is true only when a '?' stands for something that could not be spelled: the four-byte
    // emoji gives one '?', while two bytes that are neither UTF-8 nor GBK give one '?' each; a
    // literal '?' is not lossy.
    const Case cases[] = {
        {"ASCII", "a.txt", "a.txt", false},
        {"UTF-8", kUtf8Chinese + ".txt", kGbkChinese + ".txt", false},
        {"GBK that is not UTF-8", kGbkChinese + ".txt", kGbkChinese + ".txt", false},
        {"a character GBK cannot hold", "\xF0\x9F\x98\x80.txt", "?.txt", true},
        {"neither UTF-8 nor GBK", "\x80\xFF.txt", "??.txt", true},
        {"a question mark of its own", "?.txt", "?.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ListedName listed = listedName(c.onDisk);
        EXPECT_EQ(listed.text.bytes(), c.listed);
        EXPECT_EQ(listed.lossy, c.lossy);
    }
}

TEST(Names, EveryEntryIsListedAndOpenedByItsText) {
    TempFolder folder;
    writeFile(folder / (kUtf8Chinese + ".txt"), "utf-8 name");
    writeFile(folder / ("a" + kGbkChinese + ".txt"), "gbk name");
    const std::string chinese = kGbkChinese + ".txt";
    const std::string aChinese = "a" + kGbkChinese + ".txt";
    // aChinese lists first, since a folds to A (U+0041), which sorts below 中 (U+4E2D); the name
    // stored in UTF-8 is listed in its GBK spelling.
    EXPECT_EQ(search(folder / "*.txt"), (Names{aChinese, chinese}));
    EXPECT_EQ(readWholeFile(Text(folder / chinese)).bytes(), "utf-8 name");
    EXPECT_EQ(readWholeFile(Text(folder / aChinese)).bytes(), "gbk name");

    // Written back under the spelling it was found by; a new file gets the UTF-8 one.
    EXPECT_TRUE(writeWholeFile(Text(folder / aChinese), ByteBuffer("written")));
    EXPECT_EQ(readFile(folder / ("a" + kGbkChinese + ".txt")), "written");
    EXPECT_TRUE(writeWholeFile(Text(folder / (kGbkChinese + "2.txt")), ByteBuffer("new")));
    EXPECT_EQ(readFile(folder / (kUtf8Chinese + "2.txt")), "new");

    // Folders are mapped the same way, one component at a time.
    const std::string gbkFolder = folder / kGbkChinese;
    ::mkdir(gbkFolder.c_str(), 0755);
    writeFile(gbkFolder + "/" + kUtf8Chinese + ".txt", "inside");
    EXPECT_EQ(search(gbkFolder + "/*.txt"), Names{chinese});
    EXPECT_EQ(readWholeFile(Text(gbkFolder + "/" + chinese)).bytes(), "inside");
}

TEST(Names, OfTwoSpellingsOfOneNameTheFirstListedIsOpened) {
    struct Case {
        const char* what;
        std::string gbk;
        std::string utf8;
        bool gbkFirst;  // one name in Unicode, so the bytes decide the order
    };
    // Both spellings stand for one Unicode name, so the order is settled by the first byte: D6
    // comes before E4, so 中文 lists its GBK file first, while E9 comes before F7, so 齄 lists its
    // UTF-8 file first.
    const Case cases[] = {
        {"中文: GBK D6 before UTF-8 E4", kGbkChinese, kUtf8Chinese, true},
        {"齄: UTF-8 E9 before GBK F7", "\xF7\xFE", "\xE9\xBD\x84", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder / (c.utf8 + ".txt"), "utf-8 spelling");
        writeFile(folder / (c.gbk + ".txt"), "gbk spelling");
        const std::string listed = c.gbk + ".txt";
        // The same text is listed twice, and reading or writing it reaches only the file that was
        // listed first; the other file must stay as it was.
        EXPECT_EQ(search(folder / "*.txt"), (Names{listed, listed}));
        EXPECT_EQ(readWholeFile(Text(folder / listed)).bytes(),
                  c.gbkFirst ? "gbk spelling" : "utf-8 spelling");
        EXPECT_TRUE(writeWholeFile(Text(folder / listed), ByteBuffer("written")));
        EXPECT_EQ(readFile(folder / (c.gbk + ".txt")), c.gbkFirst ? "written" : "gbk spelling");
        EXPECT_EQ(readFile(folder / (c.utf8 + ".txt")), c.gbkFirst ? "utf-8 spelling" : "written");
    }
}

TEST(Names, ATextThatStandsForAnUnspellableNameOpensNothing) {
    struct Case {
        const char* what;
        std::string lossyName;
        std::string listed;
    };
    const Case cases[] = {
        {"a character GBK cannot hold", "\xF0\x9F\x98\x80.txt", "?.txt"},
        {"bytes that are neither UTF-8 nor GBK", "\x80\xFF.txt", "??.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder / c.lossyName, "unreachable");
        writeFile(folder / c.listed, "literal");  // '?' is a legal character on Linux
        // The lossy name and the literal ?.txt both list as the same text.
        EXPECT_EQ(search(folder / "*.txt"), (Names{c.listed, c.listed}));

        // That text is refused with badName even though a file with that literal name exists: read
        // and write both fail, and neither file changes.
        const FileRead read = FileAccess().read(Text(folder / c.listed));
        EXPECT_EQ(read.failure, ReadFailure::badName);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_FALSE(writeWholeFile(Text(folder / c.listed), ByteBuffer("written")));
        EXPECT_EQ(readFile(folder / c.lossyName), "unreachable");
        EXPECT_EQ(readFile(folder / c.listed), "literal");

        // Without the literal file nothing is opened either, and the failure says why; the
        // folder is read once for that, however many such names are read; nor is the literal
        // file created.
        ::unlink((folder / c.listed).c_str());
        // With the literal file gone, three reads all fail with badName, but the folder is opened
        // only once (one fdopendir), and a failed write must not create the literal name either.
        RecordingCalls calls;
        FileAccess files(calls);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(files.read(Text(folder / c.listed)).failure, ReadFailure::badName);
        }
        EXPECT_EQ(calls.count("fdopendir"), 1);
        EXPECT_FALSE(writeWholeFile(Text(folder / c.listed), ByteBuffer("written")));
        EXPECT_EQ(testing::namesIn(folder.path()), Names{c.lossyName});
    }

    // Without a lossy entry the literal name opens as any other.
    TempFolder folder;
    // When no entry in the folder lists as lossy, a literal '?' in a name is read like any other
    // character.
    writeFile(folder / "?.txt", "literal");
    EXPECT_EQ(readWholeFile(Text(folder / "?.txt")).bytes(), "literal");
}

}  // namespace
}  // namespace pelloran
