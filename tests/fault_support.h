#pragma once

// The fault suite's oracle and tools: files generated from code points with their expected
// content worked out here (never by the engine's own conversion), a snapshot of a whole tree
// to compare before and after, and the run driven headless, in this process or in a child
// that may be killed, limited or stripped of its privileges.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "fakes.h"
#include "files/file_access.h"
#include "files/posix/system_calls.h"
#include "files/temporary_names.h"
#include "run/folder_listing.h"
#include "run/replacement_run.h"

namespace pelloran::testing {

// --- text and its encodings, worked out independently ---

/// Chinese characters with their GBK codes as the GBK table gives them.
struct GbkCharacter {
    char32_t code;
    const char* gbk;
};

inline constexpr GbkCharacter kGbkTable[] = {
    {0x4E2D, "\xD6\xD0"},  // 中
    {0x6587, "\xCE\xC4"},  // 文
    {0x82F1, "\xD3\xA2"},  // 英
    {0x4F60, "\xC4\xE3"},  // 你
    {0x597D, "\xBA\xC3"},  // 好
    {0x66FF, "\xCC\xE6"},  // 替
    {0x6362, "\xBB\xBB"},  // 换
    {0x7684, "\xB5\xC4"},  // 的
    {0x662F, "\xCA\xC7"},  // 是
    {0x4E00, "\xD2\xBB"},  // 一
    {0x4E2A, "\xB8\xF6"},  // 个
    {0x6D4B, "\xB2\xE2"},  // 测
    {0x8BD5, "\xCA\xD4"},  // 试
    {0x884C, "\xD0\xD0"},  // 行
    {0x300A, "\xA1\xB6"},  // 《
    {0x300B, "\xA1\xB7"},  // 》
    {0xFF0C, "\xA3\xAC"},  // ，
    {0x3002, "\xA1\xA3"},  // 。
    {0x6211, "\xCE\xD2"},  // 我
    {0x4EEC, "\xC3\xC7"},  // 们
    {0x6C49, "\xBA\xBA"},  // 汉
    {0x5B57, "\xD7\xD6"},  // 字
    {0x8BFB, "\xB6\xC1"},  // 读
    {0x5199, "\xD0\xB4"},  // 写
    {0x5929, "\xCC\xEC"},  // 天
    {0x5730, "\xB5\xD8"},  // 地
    {0x4EBA, "\xC8\xCB"},  // 人
    {0x548C, "\xBA\xCD"},  // 和
    {0x5DF2, "\xD2\xD1"},  // 已
};

/// The search and replacement texts of the suite. The replacement holds the search text, so a
/// file processed twice shows it.
inline const std::u32string kSearch = U"中文";
inline const std::u32string kReplacement = U"《中文》";

inline std::string gbkOf(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const auto* found = std::find_if(std::begin(kGbkTable), std::end(kGbkTable),
                                         [c](const GbkCharacter& g) { return g.code == c; });
        if (found == std::end(kGbkTable)) std::abort();  // a slip in the test's own text
        out += found->gbk;
    }
    return out;
}

inline std::string utf8Of(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {  // the table holds only characters of the basic plane
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

/// UTF-16 or UTF-32 (`width` 2 or 4), in either byte order, with or without a mark.
inline std::string wideOf(std::u32string_view text, int width, bool bigEndian, bool mark) {
    std::string out;
    const auto put = [&](char32_t unit) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            out.push_back(static_cast<char>((unit >> shift) & 0xFF));
        }
    };
    if (mark) put(0xFEFF);
    for (const char32_t c : text) put(c);
    return out;
}

/// One pass left to right, never rescanning a replacement.
inline std::u32string replacedIn(std::u32string_view text, std::u32string_view search,
                                 std::u32string_view replacement) {
    std::u32string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(search, at)) != std::u32string_view::npos;
         at = found + search.size()) {
        out.append(text.substr(at, found - at)).append(replacement);
    }
    return out.append(text.substr(at));
}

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

inline void putFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

/// A fresh folder under `base`, removed with everything in it (write bits restored first).
class Scratch {
public:
    explicit Scratch(const std::string& base = "/tmp") {
        std::string pattern = base + "/pelloran-fault-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

/// A small tmpfs mounted for as long as this lives; mounted() is false where that is not
/// allowed.
class SmallDisk {
public:
    SmallDisk(const std::string& path, const std::string& size) : path_(path) {
        ::mkdir(path.c_str(), 0755);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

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
            entry.content = fileBytes(path);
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

/// What follows a file's path when the run could not do it.
inline constexpr const char* kFailures[] = {"读取失败", "写入失败", "编码格式不支持"};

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
            return std::any_of(std::begin(kFailures), std::end(kFailures), [&](const char* what) {
                return m == e.listedPath + std::string(gbkLiteral(what).bytes());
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

/// A folder in memory (tmpfs) where there is one, else /tmp: for tests about the order of
/// calls and what a kill leaves, where waiting for the disk only costs time.
inline std::string memoryFolder() {
    struct stat status {};
    return ::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
                   ::access("/dev/shm", W_OK) == 0
               ? "/dev/shm"
               : "/tmp";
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

inline std::vector<Text> runHere(Listed& listed, SystemCalls& calls = realSystemCalls()) {
    FakeDialogs dialogs;
    Text currentFilePath;
    FileAccess files(calls);
    ReplacementRun(listed.window, dialogs, listed.folder, currentFilePath, files).run();
    return dialogs.messages;
}

struct ChildRun {
    std::vector<Text> messages;
    bool ended = false;   // the run returned and its child exited normally
    bool hung = false;    // killed by the watchdog
    bool killed = false;  // killed on purpose
    std::chrono::microseconds elapsed{0};
};

/// Runs in a child process: `prepare` first (drop privileges, limit file sizes; false stops
/// the child before the run), then the run. The child is killed `killAfter` from its start when
/// given, and by the watchdog after `timeout` in any case.
inline ChildRun runInChild(Listed& listed, const std::function<bool()>& prepare = {},
                           std::optional<std::chrono::microseconds> killAfter = {},
                           std::chrono::seconds timeout = std::chrono::seconds(60)) {
    int pipe[2];
    if (::pipe(pipe) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (prepare && !prepare()) ::_exit(3);
        const std::vector<Text> messages = runHere(listed);
        for (const Text& m : messages) {
            const std::uint32_t size = static_cast<std::uint32_t>(m.size());
            if (::write(pipe[1], &size, sizeof size) != sizeof size ||
                ::write(pipe[1], m.bytes().data(), size) != static_cast<ssize_t>(size)) {
                ::_exit(4);
            }
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    ChildRun result;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline =
        start + (killAfter
                     ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(*killAfter)
                     : std::chrono::steady_clock::duration(timeout));
    std::string received;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            (killAfter ? result.killed : result.hung) = true;
            break;
        }
        if (left.count() < 2000 && killAfter) {
            ::usleep(static_cast<useconds_t>(left.count()));  // finer than poll's milliseconds
            continue;
        }
        struct pollfd fd {
            pipe[0], POLLIN, 0
        };
        if (::poll(&fd, 1, static_cast<int>(left.count() / 1000)) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    // A child that ended just before its kill may still have messages in the pipe; once it
    // is gone the pipe ends, so this cannot block.
    for (char buffer[4096];;) {
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    result.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= received.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, received.data() + at, sizeof size);
        at += sizeof size;
        result.messages.emplace_back(std::string_view(received).substr(at, size));
        at += size;
    }
    return result;
}

/// A folder for the run beside one it must never touch, with what must become of each item.
class FaultFolder {
public:
    explicit FaultFolder(const std::string& base = "/tmp") : scratch(base) {
        std::filesystem::create_directory(scratch / "run");
        std::filesystem::create_directory(scratch / "outside");
        putFile(scratch / "outside/keep.txt", utf8Of(U"中文 outside"));
    }

    std::string folder() const { return scratch / "run"; }
    std::string path(std::string_view name) const { return folder() + "/" + std::string(name); }

    /// A file of the folder generated from `text`; its item must end done or be reported
    /// (with `message`, when the outcome is decided).
    void add(const std::string& name, Form form, std::u32string text,
             std::optional<std::string> message = {}) {
        const PlannedFile file = planFile(form, std::move(text));
        putFile(path(name), file.before);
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

    Scratch scratch;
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
