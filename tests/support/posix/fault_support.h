#pragma once

// The fault suite's oracle and tools: files generated from code points with their expected
// content worked out by the plain reference encoders (never by the engine's own conversion), a
// snapshot of a whole tree to compare before and after, and the run driven headless, in this
// process or in a child that may be killed, limited or stripped of its privileges.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "charsets/encoding.h"
#include "child_processes.h"
#include "fake_window.h"
#include "file_helpers.h"
#include "files/file_access.h"
#include "files/posix/system_calls.h"
#include "files/temporary_names.h"
#include "reference_text.h"
#include "run/failure_messages.h"
#include "run/folder_listing.h"
#include "run/replace_in_files.h"
#include "temp_folder.h"

namespace pelloran::testing {

// --- text and its encodings, worked out independently ---

using reference::GbkCharacter;
using reference::gbkOf;
using reference::kGbkTable;
using reference::replacedIn;
using reference::utf8Of;
using reference::wideOf;

/// The search and replacement texts of the suite. The replacement holds the search text, so a
/// file processed twice shows it.
inline const std::u32string kSearch = U"中文";
inline const std::u32string kReplacement = U"《中文》";

/// How a generated file is stored. The marks and the leading 中 of the GBK form make sure the
/// run has exactly one reading of each (UTF-8 is tried first); unreadable files stay as they
/// are.
enum class Form {
    utf8,
    gbk,
    utf16le,
    utf16be,
    utf32le,
    utf32be,
    utf16leWithoutMark,  // ASCII only: its zero bytes give it away
    empty,
    zeroByte,
};

struct PlannedFile {
    std::string before;
    std::string after;  // what the run must leave when it does the file
};

inline PlannedFile planFile(Form form, std::u32string text) {
    if (form == Form::gbk) text = U"中" + text;
    const std::u32string replaced = replacedIn(text, kSearch, kReplacement);
    switch (form) {
        case Form::utf8:
            return {utf8Of(text), gbkOf(replaced)};
        case Form::gbk:
            return {gbkOf(text), gbkOf(replaced)};
        case Form::utf16le:
        case Form::utf16be:
            return {wideOf(text, 2, form == Form::utf16be, true), gbkOf(replaced)};
        case Form::utf32le:
        case Form::utf32be:
            return {wideOf(text, 4, form == Form::utf32be, true), gbkOf(replaced)};
        case Form::utf16leWithoutMark: {
            std::u32string ascii;
            for (const char32_t c : text) ascii.push_back(c < 0x80 ? c : U'x');
            return {wideOf(ascii, 2, false, false), gbkOf(ascii)};
        }
        case Form::empty:
            return {"", ""};
        case Form::zeroByte:
            return {std::string("ab\0cd", 5), std::string("ab\0cd", 5)};
    }
    return {};
}

/// Random prose: Chinese and ASCII, lines, and now and then the search text.
inline std::u32string randomText(std::mt19937& random, std::size_t length) {
    static constexpr std::u32string_view kAscii = U"abcxyz 0123,.!\n";
    std::u32string text;
    while (text.size() < length) {
        const unsigned pick = random() % 100;
        if (pick < 4) {
            text += kSearch;
        } else if (pick < 60) {
            text.push_back(kGbkTable[random() % std::size(kGbkTable)].code);
        } else {
            text.push_back(kAscii[random() % kAscii.size()]);
        }
    }
    return text;
}

// --- files and folders ---

/// One entry as lstat shows it, with its bytes (a file) or its target (a link).
struct Entry {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string content;
};

/// Every entry under a folder by relative path (on-disk bytes), the folder itself excluded.
using Tree = std::map<std::string, Entry>;

inline Tree snapshot(const std::string& root) {
    Tree tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = item.path().string();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) continue;
        Entry entry{status.st_mode, status.st_uid, status.st_gid, {}};
        if (S_ISREG(status.st_mode)) {
            entry.content = readFile(path);
        } else if (S_ISLNK(status.st_mode)) {
            entry.content = std::filesystem::read_symlink(item.path()).string();
        }
        tree.emplace(path.substr(root.size() + 1), std::move(entry));
    }
    return tree;
}

/// The name of a write's temporary file: hidden, beside its target, never ending in .txt.
inline bool isTemporaryName(std::string_view relativePath) {
    return pelloran::isTemporaryName(relativePath.substr(relativePath.rfind('/') + 1));
}

/// One item of the list and what must become of it. `file` is the relative path of the file
/// its name leads to; several items may lead to one file.
struct Expectation {
    std::string listedPath;  // GBK, as the messages show it
    std::string file;        // empty when the item leads to no file the run could do
    std::string before;
    std::string after;
    std::optional<std::string> message;  // UTF-8 suffix, when the outcome is decided
};

/// What follows a file's path when the run could not do it: a failure with its reason after
/// the "：", or the charset message alone.
inline constexpr const char* kFailuresWithReason[] = {"读取失败：", "写入失败："};
inline constexpr const char* kUnsupported = "编码格式不支持";

struct Verdict {
    std::vector<std::string> faults;  // empty when every rule held
    int done = 0;                     // files with the new content (that differs from the old)
    int kept = 0;                     // files with the old content
    int temporaries = 0;              // temporary files left behind
};

/// The oracle. Every planned file holds its old or its new content; nothing else under the
/// tree changed; only temporary files appeared, and none once the run has ended; in a run
/// that ended, every item not done was reported with its path, no item done was reported,
/// and each decided message came.
inline Verdict judge(const Tree& before, const Tree& after,
                     const std::vector<Expectation>& expectations,
                     const std::optional<std::vector<Text>>& messages) {
    Verdict verdict;
    auto fault = [&](std::string what) { verdict.faults.push_back(std::move(what)); };
    std::map<std::string, const Expectation*> planned;
    for (const Expectation& e : expectations) {
        if (!e.file.empty()) planned.emplace(e.file, &e);
    }

    for (const auto& [path, old] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            fault(path + ": gone");
            continue;
        }
        const Entry& entry = now->second;
        if ((entry.mode & S_IFMT) != (old.mode & S_IFMT)) fault(path + ": changed its kind");
        if (entry.mode != old.mode || entry.owner != old.owner || entry.group != old.group) {
            fault(path + ": changed its permissions or owner");
        }
        const auto plan = planned.find(path);
        if (plan == planned.end()) {
            if (entry.content != old.content) fault(path + ": changed, yet was not to be");
        } else if (entry.content == plan->second->after && entry.content != old.content) {
            ++verdict.done;
        } else if (entry.content == old.content) {
            ++verdict.kept;
        } else {
            fault(path + ": torn (neither its old nor its new content)");
        }
    }
    for (const auto& [path, entry] : after) {
        if (before.count(path)) continue;
        if (!isTemporaryName(path) || !S_ISREG(entry.mode)) {
            fault(path + ": created");
        } else {
            ++verdict.temporaries;
        }
    }
    if (!messages) return verdict;

    if (verdict.temporaries > 0) fault("temporary files left behind by a run that ended");
    std::vector<std::string> shown;
    for (const Text& m : *messages) shown.emplace_back(m.bytes());
    if (shown.empty() || shown.back() != gbkLiteral("执行完毕").bytes()) {
        fault("the run did not end with 执行完毕");
    }
    const auto reported = [&](const Expectation& e) {
        return std::any_of(shown.begin(), shown.end(), [&](const std::string& m) {
            if (m == e.listedPath + std::string(gbkLiteral(kUnsupported).bytes())) return true;
            return std::any_of(std::begin(kFailuresWithReason), std::end(kFailuresWithReason),
                               [&](const char* what) {
                                   const std::string prefix =
                                       e.listedPath + std::string(gbkLiteral(what).bytes());
                                   return m.size() > prefix.size() && m.starts_with(prefix);
                               });
        });
    };
    for (const Expectation& e : expectations) {
        const auto now = after.find(e.file);
        const bool done = !e.file.empty() && now != after.end() && now->second.content == e.after;
        const bool isReported = reported(e);
        if (e.message) {
            const std::string expected = e.listedPath + std::string(gbkLiteral(*e.message).bytes());
            if (std::find(shown.begin(), shown.end(), expected) == shown.end()) {
                fault(e.file + ": not reported " + *e.message);
            }
        } else if (!done && !isReported && e.after != e.before) {
            fault(e.file + ": not done, yet not reported");
        } else if (done && e.after != e.before && isReported) {
            fault(e.file + ": done, yet reported");
        }
    }
    return verdict;
}

/// Readable messages for failure output.
inline std::string describeMessages(const std::vector<Text>& messages) {
    std::string out;
    for (const Text& m : messages) {
        out += utf8FromGbk(m).value_or("<not GBK>") + "\n";
    }
    return out;
}

inline std::string describeFaults(const std::vector<std::string>& faults) {
    std::string out;
    for (const std::string& f : faults) out += f + "\n";
    return out;
}

// --- driving the listing and the run ---

/// The window after 选择文件夹 chose `folder` (on-disk bytes, UTF-8 here).
struct Listed {
    FakeWindow window;
    ListedFolder folder;
};

inline Listed listFolder(const std::string& folder) {
    Listed listed;
    FakeDialogs dialogs;
    dialogs.nextFolder = folder;
    FileAccess files;
    FolderListing(listed.window, dialogs, listed.folder, files).run();
    listed.window.setText(EditBox::search, Text(gbkOf(kSearch)));
    listed.window.setText(EditBox::replacement, Text(gbkOf(kReplacement)));
    return listed;
}

/// Collects what the window would show of each outcome.
struct MessageCollector final : RunObserver {
    void outcome(std::size_t, const FileOutcome& outcome) override {
        if (seen) seen(outcome);
        if (std::optional<Text> message = messageOf(outcome)) messages.push_back(*message);
    }
    std::vector<Text> messages;
    std::function<void(const FileOutcome&)> seen;  // told of each outcome as it comes
};

/// The listed files through the engine's run, as 开始替换 runs them; returns the messages the
/// window would show.
inline std::vector<Text> runHere(Listed& listed, SystemCalls& calls = realSystemCalls(),
                                 std::function<void(const FileOutcome&)> seen = {}) {
    const Text& folder = listed.folder.folder;
    if (listed.window.itemCount() == 0 || folder.empty()) {
        return {gbkLiteral("请选择txt所在的文件夹!")};
    }
    FileAccess files(calls);
    files.removeLeftovers(folder);
    std::vector<Text> paths;
    for (int index = 0; index < listed.window.itemCount(); ++index) {
        paths.push_back(concat(folder, Text("/"), listed.window.itemText(index)));
    }
    RunRequest request;
    request.files = paths;
    request.search = listed.window.getText(EditBox::search).value_or(Text());
    request.replacement = listed.window.getText(EditBox::replacement).value_or(Text());
    request.mode = RunMode::write;
    MessageCollector collector;
    collector.seen = std::move(seen);
    replaceInFiles(files, request, collector);
    collector.messages.push_back(gbkLiteral("执行完毕"));
    return collector.messages;
}

/// The run in a child process (see runInChild): `prepare` first, then the run.
inline ChildRun runInChild(Listed& listed, const std::function<bool()>& prepare = {},
                           std::optional<std::chrono::microseconds> killAfter = {},
                           std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return runInChild([&] { return runHere(listed); }, prepare, killAfter, timeout);
}

/// A folder for the run beside one it must never touch, with what must become of each item.
class FaultFolder {
public:
    explicit FaultFolder(const std::string& base = "/tmp") : scratch(base) {
        std::filesystem::create_directory(scratch / "run");
        std::filesystem::create_directory(scratch / "outside");
        writeFile(scratch / "outside/keep.txt", utf8Of(U"中文 outside"));
    }

    std::string folder() const { return scratch / "run"; }
    std::string path(std::string_view name) const { return folder() + "/" + std::string(name); }

    /// A file of the folder generated from `text`; its item must end done or be reported
    /// (with `message`, when the outcome is decided).
    void add(const std::string& name, Form form, std::u32string text,
             std::optional<std::string> message = {}) {
        const PlannedFile file = planFile(form, std::move(text));
        writeFile(path(name), file.before);
        expect(name, "run/" + name, file.before, file.after, std::move(message));
    }
    /// An item listed as `listedName` (GBK) that leads to `file` (relative to the root, or
    /// empty for none).
    void expect(const std::string& listedName, std::string file, std::string before,
                std::string after, std::optional<std::string> message) {
        expectations.push_back({folder() + "/" + listedName, std::move(file), std::move(before),
                                std::move(after), std::move(message)});
    }
    /// An item that cannot be done, with its decided message.
    void expectReported(const std::string& listedName, std::string message) {
        expect(listedName, {}, {}, {}, std::move(message));
    }

    /// Lists the folder as the window would and takes the snapshot the oracle compares with.
    Listed list() {
        Listed listed = listFolder(folder());
        before = snapshot(scratch.path());
        return listed;
    }
    /// Applies the oracle to the tree as it is now.
    Verdict judge(const std::optional<std::vector<Text>>& messages) const {
        return testing::judge(before, snapshot(scratch.path()), expectations, messages);
    }

    TempFolder scratch;
    std::vector<Expectation> expectations;
    Tree before;
};

/// Checks that the oracle held, and prints what became of the files, for the record.
inline void expectOracleHeld(const FaultFolder& folder, const Verdict& verdict,
                             const std::vector<Text>& messages, std::string_view what = {}) {
    EXPECT_TRUE(verdict.faults.empty())
        << describeFaults(verdict.faults) << describeMessages(messages);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string told;
    const std::string prefix = folder.folder() + "/";
    for (const Text& m : messages) {
        std::string line = utf8FromGbk(m).value_or("<not GBK>");
        if (line.starts_with(prefix)) line.erase(0, prefix.size());
        told += (told.empty() ? "" : " | ") + line;
    }
    std::cout << "outcome " << test->name() << (what.empty() ? "" : " ") << what << ": "
              << verdict.done << " done, " << verdict.kept << " kept; shown: " << told << "\n";
}

}  // namespace pelloran::testing
