// pelloran-cli end to end: the real program on real files, its JSON read back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "charsets/encoding.h"
#include "cli_process.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "files/temporary_names.h"
#include "reference_text.h"
#include "run/replacement_run.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;
using reference::gbkOf;
using reference::utf8Of;
using reference::wideOf;

// The JSON records of a run by path, and its summary.
struct Report {
    std::map<std::string, std::string> records;
    std::string summary;
};

Report reportOf(const CliResult& result) {
    Report report;
    for (const std::string& line : linesOf(result.out)) {
        if (jsonField(line, "summary")) {
            report.summary = line;
        } else if (const auto path = jsonField(line, "path")) {
            report.records[*path] = line;
        } else if (const auto raw = jsonField(line, "path_base64")) {
            report.records["base64:" + *raw] = line;
        }
    }
    return report;
}

struct Kind {
    const char* name;
    std::string bytes;
    const char* preview;  // the action in a preview
    const char* written;  // the action of a write run
    const char* reading;  // "null" for none
    const char* count;
    std::string after;  // what the write leaves
};

// 中文 -> 英文 over one file of each kind: the reading each is given, the action and the count,
// in a preview and in a write, and the bytes the write leaves.
TEST(CliTest, EachKindOfFileGetsItsReadingActionAndCount) {
    const std::string utf8 = utf8Of(U"中文，中文。");
    const std::string replacedGbk = gbkOf(U"英文，英文。");
    const std::vector<Kind> kinds = {
        {"utf8.txt", utf8, "would-write", "written", "utf-8", "2", replacedGbk},
        {"ascii.txt", "plain", "unchanged", "unchanged", "utf-8", "0", "plain"},
        {"convert.txt", utf8Of(U"你好"), "would-convert", "converted", "utf-8", "0",
         gbkOf(U"你好")},
        {"gbk.txt", gbkOf(U"中文，中文。"), "would-write", "written", "gbk", "2", replacedGbk},
        {"u16le.txt", wideOf(U"中文，中文。", 2, false, true), "would-write", "written", "utf-16le",
         "2", replacedGbk},
        {"u16nomark.txt", wideOf(U"ab中文", 2, false, false), "would-write", "written", "utf-16le",
         "1", gbkOf(U"ab英文")},
        {"u16be.txt", wideOf(U"中文，中文。", 2, true, true), "would-write", "written", "utf-16be",
         "2", replacedGbk},
        {"u32le.txt", wideOf(U"中文，中文。", 4, false, true), "would-write", "written", "utf-32le",
         "2", replacedGbk},
        {"u32be.txt", wideOf(U"中文", 4, true, false), "would-write", "written", "utf-32be", "1",
         gbkOf(U"英文")},
        // The window refuses UTF-8 behind its mark; the command line drops the mark.
        {"bom.txt", "\xEF\xBB\xBF" + utf8, "would-write", "written", "utf-8", "2", replacedGbk},
        {"euro.txt", utf8Of(U"中文\n汉字 €5"), "unsupported", "unsupported", "null", "0",
         utf8Of(U"中文\n汉字 €5")},
        {"empty.txt", "", "unsupported", "unsupported", "null", "0", ""},
    };
    TempFolder folder;
    for (const Kind& kind : kinds) ASSERT_TRUE(writeFile(folder / kind.name, kind.bytes));

    for (const bool write : {false, true}) {
        std::vector<std::string> arguments{"--json", "中文", "英文", "."};
        if (write) arguments.insert(arguments.begin(), "--write");
        const CliResult result = runCli(arguments, {}, folder.path());
        EXPECT_EQ(result.exitCode, 1) << result.err;  // the unsupported files are not done
        const Report report = reportOf(result);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + (write ? " written" : " preview"));
            const auto record = report.records.find("./" + std::string(kind.name));
            ASSERT_NE(record, report.records.end()) << result.out;
            EXPECT_EQ(jsonField(record->second, "action"), write ? kind.written : kind.preview);
            EXPECT_EQ(jsonField(record->second, "reading"), kind.reading);
            EXPECT_EQ(jsonField(record->second, "replacements"), kind.count);
            EXPECT_EQ(readFile(folder / kind.name), write ? kind.after : kind.bytes);
        }
        EXPECT_EQ(jsonField(report.summary, "unsupported"), "2");
        // A preview's summary counts under its own actions' names, never as written.
        std::size_t toWrite = 0;
        for (const Kind& kind : kinds) toWrite += std::string(kind.written) == "written";
        EXPECT_EQ(jsonField(report.summary, write ? "written" : "would_write"),
                  std::to_string(toWrite));
        EXPECT_FALSE(jsonField(report.summary, write ? "would_write" : "written"));
    }
}

// Why each unsupported file was refused, in the JSON record and in the text line.
TEST(CliTest, AnUnsupportedFileSaysWhyAndWhere) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* json;  // the record from "refusal" on
        const char* text;  // the text line from the path on
    };
    const Case cases[] = {
        {"euro.txt", utf8Of(U"中文\n汉字 €5"),
         R"("refusal":"unholdable","unholdable":{"reading":"utf-8","code_point":"U+20AC",)"
         R"("line":2,"column":4,"byte_order_mark":false}})",
         "编码格式不支持（按 utf-8 可完整读取，但第 2 行第 4 列的 “€”（U+20AC）无法用GBK表示）"},
        {"u16.txt", wideOf(U"ok\n€", 2, false, true),
         R"("refusal":"unholdable","unholdable":{"reading":"utf-16le","code_point":"U+20AC",)"
         R"("line":2,"column":1,"byte_order_mark":false}})",
         "编码格式不支持（按 utf-16le 可完整读取，但第 2 行第 1 列的 “€”（U+20AC）无法用GBK表示）"},
        {"cp1252.txt", "Caf\xE9 \x93quoted\x94 na\xEFve r\xE9sum\xE9\r\n",
         R"("refusal":"not-text"})", "编码格式不支持（不是 UTF-8、UTF-16、UTF-32 或 GBK 文本）"},
        {"zero.txt", std::string("ab\ncd\0efg", 9),
         R"("refusal":"zero-byte","place":{"reading":null,"line":2,"column":3,"offset":5}})",
         "编码格式不支持（含有零字节：第 2 行第 3 列，第 6 个字节）"},
        {"gbkeuro.txt",
         "\xBC\xDB\xB8\xF1\x80"
         "100\r\n",  // 价格€100 as Windows writes it
         R"("refusal":"euro-byte","place":{"reading":null,"line":1,"column":3,"offset":4}})",
         "编码格式不支持（第 1 行第 3 列（第 5 个字节）是 0x80：Windows 用它表示欧元符号“€”，GBK "
         "中没有这个字符）"},
        {"empty.txt", "", R"("refusal":"empty"})", "编码格式不支持（文件为空）"},
    };
    TempFolder folder;
    for (const Case& c : cases) writeFile(folder / c.name, c.bytes);
    const Report report = reportOf(runCli({"--json", "中文", "英文", folder.path()}));
    const CliResult text = runCli({"中文", "英文", folder.path()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& record = report.records.at(folder / c.name);
        const std::size_t refusal = record.find("\"refusal\"");
        ASSERT_NE(refusal, std::string::npos) << record;
        EXPECT_EQ(record.substr(refusal), c.json);
        EXPECT_NE(text.out.find(folder / c.name + "  " + c.text + "\n"), std::string::npos)
            << text.out;
    }
}

struct Stamp {
    std::string content;
    timespec modified;
    timespec changed;
};

std::map<std::string, Stamp> stampsOf(const std::string& root) {
    std::map<std::string, Stamp> stamps;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        stamps[entry.path()] = {entry.is_regular_file() ? readFile(entry.path()) : "", st.st_mtim,
                                st.st_ctim};
    }
    return stamps;
}

TEST(CliTest, APreviewLeavesContentsAndTimesAsTheyWereAndRemovesNothing) {
    TempFolder folder;
    fs::create_directory(folder / "sub");
    writeFile(folder / "a.txt", utf8Of(U"中文"));
    writeFile(folder / "sub/b.txt", gbkOf(U"中文"));
    writeFile(folder / "c.txt", utf8Of(U"你好"));
    // What a write that died left behind: only a write run cleans it away.
    writeFile(folder / temporaryName("a.txt", 42), "leftover");
    const auto before = stampsOf(folder.path());
    for (const char* flag : {"-n", "--dry-run", "--diff"}) {
        const CliResult result = runCli({flag, "-r", "中文", "英文", folder.path()});
        EXPECT_EQ(result.exitCode, 0) << flag << result.err;
    }
    const auto after = stampsOf(folder.path());
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [path, stamp] : before) {
        SCOPED_TRACE(path);
        const Stamp& now = after.at(path);
        EXPECT_EQ(now.content, stamp.content);
        EXPECT_EQ(now.modified.tv_sec, stamp.modified.tv_sec);
        EXPECT_EQ(now.modified.tv_nsec, stamp.modified.tv_nsec);
        EXPECT_EQ(now.changed.tv_sec, stamp.changed.tv_sec);
        EXPECT_EQ(now.changed.tv_nsec, stamp.changed.tv_nsec);
    }
}

struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;  // "DIR" stands for the folder
    int exitCode;
    const char* says;  // a part of its standard error
};

// Exit 2 comes before anything is read or written, whichever of several folders is wrong.
TEST(CliTest, ExitCodesSayWhetherEveryFileWasDone) {
    const std::vector<ExitCase> cases = {
        {"all done", {"-w", "中文", "英文", "DIR/good"}, 0, ""},
        {"one not done", {"-w", "中文", "英文", "DIR/good", "DIR/mixed"}, 1, ""},
        {"empty search", {"-w", "", "英文", "DIR/good"}, 2, "被替换文字为空"},
        {"search GBK cannot hold", {"-w", "€", "英文", "DIR/good"}, 2, "U+20AC"},
        {"replacement GBK cannot hold", {"-w", "中文", "😀", "DIR/good"}, 2, "U+1F600"},
        {"a missing folder after a good one",
         {"-w", "中文", "英文", "DIR/good", "DIR/none"},
         2,
         "文件夹或文件不存在"},
        {"a file given beside a folder",
         {"-w", "中文", "英文", "DIR/mixed", "DIR/good/a.txt"},
         1,
         ""},
        {"a file GBK cannot hold", {"-w", "中文", "英文", "DIR/good/😀.txt"}, 0, ""},
        {"a folder GBK cannot hold", {"-w", "中文", "英文", "DIR/😀"}, 2, "U+1F600"},
        {"a selection of nothing",
         {"-w", "--exclude", "*.txt", "中文", "英文", "DIR/good"},
         1,
         "没有选中任何文件"},
        {"full-width dashes", {"－－write", "中文", "英文", "DIR/good"}, 2, "--write"},
        {"no journal, yet its folder",
         {"-w", "--no-undo", "--undo-dir", "DIR", "中文", "英文", "DIR/good"},
         2,
         "--undo-dir"},
        {"unknown option", {"-w", "--frobnicate", "中文", "英文", "DIR/good"}, 2, "--frobnicate"},
        {"no folder", {"-w", "中文", "英文"}, 2, "缺少文件夹"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        fs::create_directory(folder / "good");
        fs::create_directory(folder / "mixed");
        fs::create_directory(folder / "😀");
        writeFile(folder / "good/a.txt", utf8Of(U"中文"));
        writeFile(folder / "good/😀.txt", utf8Of(U"中文"));
        writeFile(folder / "mixed/b.txt", "\xFF\xFF\xFF");
        const auto before = stampsOf(folder.path());
        std::vector<std::string> arguments;
        for (std::string a : c.arguments) {
            if (a.starts_with("DIR")) a.replace(0, 3, folder.path());
            arguments.push_back(a);
        }
        const CliResult result = runCli(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        if (c.exitCode == 2) {
            EXPECT_EQ(stampsOf(folder.path()).begin()->second.content,
                      before.begin()->second.content);
            EXPECT_EQ(readFile(folder / "good/a.txt"), utf8Of(U"中文"));
            EXPECT_TRUE(result.out.empty()) << result.out;
        }
    }
}

// Ctrl-C in the middle of a write: every file old or new, the outcomes printed say which, and
// the files after the stop keep their old bytes.
TEST(CliTest, CtrlCStopsBetweenFilesWithEveryFileOldOrNewAndTheOutcomesTrue) {
    TempFolder folder;
    constexpr int kFiles = 3000;
    const std::string old = utf8Of(U"中文 old");
    const std::string replaced = gbkOf(U"英文 old");
    for (int i = 0; i < kFiles; ++i) writeFile(folder / ("f" + std::to_string(i) + ".txt"), old);

    const CliResult result = runCli({"--write", "--json", "中文", "英文", folder.path()}, {}, {},
                                    /*interruptAfterFirstLine=*/true);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    const Report report = reportOf(result);
    EXPECT_EQ(jsonField(report.summary, "interrupted"), "true");
    ASSERT_LT(report.records.size(), std::size_t{kFiles});
    int written = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = folder / ("f" + std::to_string(i) + ".txt");
        const std::string content = readFile(path);
        const auto record = report.records.find(path);
        if (record != report.records.end() && jsonField(record->second, "action") == "written") {
            EXPECT_EQ(content, replaced) << path;
            ++written;
        } else {
            EXPECT_EQ(content, old) << path;
        }
    }
    EXPECT_GT(written, 0);
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(isTemporaryName(entry.path().filename().string())) << entry.path();
    }
}

struct SelectionCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> expected;  // relative to the tree, in order
};

// Which files a run takes: the window's rule, recursion, hidden folders, masks in order, links
// that lead out of the tree or back into it.
TEST(CliTest, SelectsTheFilesItIsAskedFor) {
    TempFolder outside;
    writeFile(outside / "o.txt", "x");
    TempFolder tree;
    fs::create_directories(tree / "sub/deeper");
    fs::create_directories(tree / ".hidden");
    writeFile(tree / "a.txt", "x");
    writeFile(tree / "B.TXT", "x");
    writeFile(tree / "c.log", "x");
    writeFile(tree / "keep.md", "x");
    writeFile(tree / "sub/s.txt", "x");
    writeFile(tree / "sub/skip.txt", "x");
    writeFile(tree / "sub/deeper/d.txt", "x");
    writeFile(tree / ".hidden/h.txt", "x");
    fs::create_directory_symlink(outside.path(), tree / "out");  // leads out of the tree
    fs::create_directory_symlink(tree / "sub", tree / "zz");     // a folder already visited
    const std::vector<SelectionCase> cases = {
        {"the window's rule", {}, {"a.txt", "B.TXT"}},
        {"recursive", {"-r"}, {"a.txt", "B.TXT", "sub/s.txt", "sub/skip.txt", "sub/deeper/d.txt"}},
        {"hidden folders too",
         {"-r", "--hidden"},
         {"a.txt", "B.TXT", ".hidden/h.txt", "sub/s.txt", "sub/skip.txt", "sub/deeper/d.txt"}},
        {"exclude by name",
         {"-r", "--exclude", "skip*"},
         {"a.txt", "B.TXT", "sub/s.txt", "sub/deeper/d.txt"}},
        {"the later mask wins",
         {"-r", "--exclude", "*.txt", "--include", "s*.txt"},
         {"sub/s.txt", "sub/skip.txt"}},
        {"the later mask wins the other way",
         {"-r", "--include", "s*.txt", "--exclude", "*.txt"},
         {}},
        {"include widens, by path",
         {"--include", "*.md", "--exclude", "sub/*"},
         {"a.txt", "B.TXT", "keep.md"}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.options;
        for (const char* a : {"--json", "x", "y", "."}) arguments.push_back(a);
        const CliResult result = runCli(arguments, {}, tree.path());
        std::vector<std::string> paths;
        for (const std::string& line : linesOf(result.out)) {
            if (const auto path = jsonField(line, "path")) paths.push_back(path->substr(2));
        }
        EXPECT_EQ(paths, c.expected) << result.out << result.err;
    }
}

TEST(CliTest, TakesNamesFromAListAsTheSystemSpellsThem) {
    TempFolder folder;
    const char* const names[] = {"a b.txt", "line\nbreak.txt", "😀.txt",
                                 "\xB0\xA1.txt",  // a GBK name, as a Windows program writes it
                                 "caf\xE9.txt"};  // neither UTF-8 nor GBK
    std::string list;
    for (const char* name : names) {
        writeFile(folder / name, utf8Of(U"中文"));
        list += std::string(name) + '\0';
    }
    const CliResult result =
        runCli({"-w", "--json", "--files-from", "-", "-0", "中文", "英文"}, list, folder.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Report report = reportOf(result);
    for (const char* key :
         {"a b.txt", "line\nbreak.txt", "😀.txt", "base64:sKEudHh0", "base64:Y2Fm6S50eHQ="}) {
        EXPECT_EQ(jsonField(report.records.at(key), "action"), "written") << key;
    }
    for (const char* name : names) EXPECT_EQ(readFile(folder / name), gbkOf(U"英文")) << name;
}

// A list as the tools of either system save it: its mark decides, or one reading for the
// whole list; the records name the files as they are named on disk.
TEST(CliTest, ReadsAListInTheCharsetItWasSavedIn) {
    const std::u32string names[] = {U"目录.txt", U"梅.txt", U"a b.txt"};
    std::u32string lines;
    for (const std::u32string& name : names) lines += name + U"\r\n";
    const struct {
        const char* name;
        std::string list;
    } cases[] = {
        {"UTF-16LE with its mark (PowerShell 5.1)", wideOf(lines, 2, false, true)},
        {"UTF-16BE with its mark", wideOf(lines, 2, true, true)},
        {"UTF-8 with its mark (Notepad)", "\xEF\xBB\xBF" + utf8Of(lines)},
        {"UTF-8", utf8Of(lines)},
        // 目录 and 梅 in GBK are valid UTF-8 as well ("Ŀ¼", "÷").
        {"GBK (cmd)", "\xC4\xBF\xC2\xBC.txt\r\n\xC3\xB7.txt\r\na b.txt\r\n"},
        {"UTF-16LE without a mark", wideOf(lines, 2, false, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const std::u32string& name : names) writeFile(folder / utf8Of(name), "abc");
        writeFile(folder / "list", c.list);
        const CliResult result =
            runCli({"-w", "--json", "--files-from", "list", "b", "B"}, {}, folder.path());
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const Report report = reportOf(result);
        EXPECT_EQ(report.records.size(), 3u) << result.out;
        for (const std::u32string& name : names) {
            const auto record = report.records.find(utf8Of(name));
            ASSERT_NE(record, report.records.end()) << result.out;
            EXPECT_EQ(jsonField(record->second, "action"), "written");
            EXPECT_EQ(readFile(folder / utf8Of(name)), "aBc");
        }
    }
}

// Names the GBK listing cannot hold: each is reported by the name it has on disk (JSON
// path_base64 where that is not UTF-8, escapes in the text), as not done with its reason,
// never as a duplicate of another.
TEST(CliTest, OpensEveryNameAsTheSystemGaveIt) {
    const struct {
        std::string name;
        const char* key;   // the record's JSON key: its path, or base64: of it
        const char* text;  // what the text report shows of it
    } cases[] = {
        {"😀.txt", "./😀.txt", "./😀.txt"},
        {"😁.txt", "./😁.txt", "./😁.txt"},  // the same GBK text as 😀.txt
        {"?.txt", "./?.txt", "./?.txt"},  // and the name that GBK text spells
        {"caf\xE9.txt", "base64:Li9jYWbpLnR4dA==", "./caf\\xE9.txt"},
        {"\xB0\xA1.txt", "base64:Li+woS50eHQ=", "./\\xB0\\xA1.txt"},
        // é in UTF-8 and in GBK bytes: one GBK text, two files.
        {"\xC3\xA9.txt", "./é.txt", "./é.txt"},
        {"\xA8\xA6.txt", "base64:Li+opi50eHQ=", "./\\xA8\\xA6.txt"},
    };
    TempFolder folder;
    TempFolder journal;
    // Each file's own bytes, so that undo is seen to put back each file's.
    const auto content = [&](const std::u32string& text, const auto& c) {
        return gbkOf(text) + std::to_string(&c - cases);
    };
    for (const auto& c : cases) writeFile(folder / c.name, content(U"中文", c));
    const CliResult preview = runCli({"--no-undo", "中文", "英文", "."}, {}, folder.path());
    for (const auto& c : cases) {
        EXPECT_NE(preview.out.find(c.text), std::string::npos) << c.text << "\n" << preview.out;
    }
    // The only '?' shown is the one of the name that holds it.
    EXPECT_EQ(std::count(preview.out.begin(), preview.out.end(), '?'), 1) << preview.out;

    const CliResult json = runCli(
        {"-w", "--json", "--undo-dir", journal / "undo", "中文", "英文", "."}, {}, folder.path());
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const Report report = reportOf(json);
    EXPECT_EQ(report.records.size(), std::size(cases)) << json.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto record = report.records.find(c.key);
        ASSERT_NE(record, report.records.end()) << json.out;
        EXPECT_EQ(jsonField(record->second, "action"), "written");
        EXPECT_EQ(readFile(folder / c.name), content(U"英文", c));
    }

    const CliResult undone = runCli({"undo", "--write", "--undo-dir", journal / "undo"});
    EXPECT_EQ(undone.exitCode, 0) << undone.err << undone.out;
    for (const auto& c : cases) {
        EXPECT_EQ(readFile(folder / c.name), content(U"中文", c)) << c.key;
    }
}

// The same folder and texts through the window's run and through pelloran-cli --write.
TEST(CliTest, WritesTheSameBytesAsTheWindow) {
    TempFolder byWindow;
    TempFolder byCli;
    const std::vector<std::pair<std::string, std::string>> corpus = {
        {"utf8.txt", utf8Of(U"测试，测试。\r\n")},
        {"gbk.txt", gbkOf(U"我们测试")},
        {"u16.txt", wideOf(U"测试 ab", 2, false, true)},
        {"u16be.txt", wideOf(U"测试", 2, true, false)},
        {"u32.txt", wideOf(U"测试", 4, false, true)},
        {"convert.txt", utf8Of(U"你好天地")},
        {"ascii.txt", "abc"},
        {"bom.txt", "\xEF\xBB\xBF" + utf8Of(U"测试")},
        {"euro.txt", utf8Of(U"€测试")},
        {"empty.txt", ""},
        {"abcd.txt", "abcdabcd"},
        {"phrase.txt", wideOf(U"测试用的一句话", 2, false, false)},
        {"hungarian.txt", utf8Of(U"öröm")},
    };
    for (const auto& [name, bytes] : corpus) {
        writeFile(byWindow / name, bytes);
        writeFile(byCli / name, bytes);
    }
    FakeWindow window;
    FakeDialogs dialogs;
    const Text folder(byWindow.path());
    window.setText(EditBox::folder, folder);
    window.setText(EditBox::search, Text(gbkOf(U"测试")));
    window.setText(EditBox::replacement, Text(gbkOf(U"替换")));
    for (const auto& [name, bytes] : corpus) window.addItem(Text(name));
    ListedFolder listed{folder};
    Text currentFilePath;
    FileAccess files;
    ReplacementRun(window, dialogs, listed, currentFilePath, files).run();

    const CliResult result = runCli({"--write", "测试", "替换", byCli.path()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    for (const auto& [name, bytes] : corpus) {
        if (name == "bom.txt") continue;
        EXPECT_EQ(readFile(byCli / name), readFile(byWindow / name)) << name;
    }
    // UTF-8 behind its mark alone: the window leaves it, the command line converts it.
    EXPECT_EQ(readFile(byWindow / "bom.txt"), "\xEF\xBB\xBF" + utf8Of(U"测试"));
    EXPECT_EQ(readFile(byCli / "bom.txt"), gbkOf(U"替换"));
}

// What a preview can foresee of a write, and --only-matching leaving files without a match.
TEST(CliTest, APreviewForeseesAReadOnlyFileAndOnlyMatchingLeavesOthersAlone) {
    TempFolder folder;
    writeFile(folder / "match.txt", utf8Of(U"中文"));
    writeFile(folder / "other.txt", utf8Of(U"你好"));
    writeFile(folder / "locked.txt", utf8Of(U"中文"));
    chmod((folder / "locked.txt").c_str(), 0444);
    const auto actions = [&](std::vector<std::string> arguments) {
        for (const char* a : {"--json", "中文", "英文", "."}) arguments.push_back(a);
        const Report report = reportOf(runCli(arguments, {}, folder.path()));
        std::map<std::string, std::string> byName;
        for (const auto& [path, record] : report.records) {
            byName[path.substr(2)] = *jsonField(record, "action");
        }
        return byName;
    };
    using Actions = std::map<std::string, std::string>;
    EXPECT_EQ(actions({}), (Actions{{"locked.txt", "write-failed"},
                                    {"match.txt", "would-write"},
                                    {"other.txt", "would-convert"}}));
    EXPECT_EQ(actions({"--only-matching", "-w"}), (Actions{{"locked.txt", "write-failed"},
                                                           {"match.txt", "written"},
                                                           {"other.txt", "unchanged"}}));
    EXPECT_EQ(readFile(folder / "other.txt"), utf8Of(U"你好"));

    // Asked on the name the write opens: a GBK name on disk, not its UTF-8 spelling.
    TempFolder gbkNamed;
    writeFile(gbkNamed / "\xB0\xA1.txt", utf8Of(U"中文"));
    chmod((gbkNamed / "\xB0\xA1.txt").c_str(), 0444);
    const Report report = reportOf(runCli({"--json", "中文", "英文", "."}, {}, gbkNamed.path()));
    ASSERT_EQ(report.records.count("base64:Li+woS50eHQ="), 1u);
    EXPECT_EQ(jsonField(report.records.at("base64:Li+woS50eHQ="), "action"), "write-failed");
}

TEST(CliTest, TextsComeFromFilesInAnyReadingWithoutOneTrailingLineBreak) {
    TempFolder folder;
    writeFile(folder / "a.txt", utf8Of(U"-x\n一行\n-x\n"));
    writeFile(folder / "search", wideOf(U"-x\n一行\n", 2, false, true));
    writeFile(folder / "replacement", gbkOf(U"--\r\n"));
    const CliResult result = runCli({"-w", "--search-file", folder / "search", "--replacement-file",
                                     folder / "replacement", folder.path()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(folder / "a.txt"), gbkOf(U"--\n-x\n"));
}

}  // namespace
}  // namespace pelloran::testing
