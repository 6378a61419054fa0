// The run on the file systems that text files live on, each on one loop image: FAT, exFAT and
// NTFS through FUSE (drivers that keep no modes or owners), btrfs and XFS, and FAT and exFAT
// through the kernel's own drivers, mounted as a desktop mounts a stick (tests/guest). On each, a
// mixed folder converted with every step of the write watched, a locked and a read-only file, runs
// killed at random moments, and a run as the desktop user the media were mounted for.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fault_support.h"
#include "file_system_states.h"
#include "filesystem_images.h"
#include "recording_calls.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

struct MixedFile {
    std::u32string name;
    Form form;
    std::u32string text;
    std::optional<std::string> message;
};

// Longer than 255 bytes once it is a temporary name in UTF-8, not in UTF-16 (FAT, NTFS).
const std::u32string kLongName = std::u32string(80, U'汉') + U".txt";

// UTF-8, GBK, UTF-16 and UTF-32 with marks, Chinese names and names in both cases.
std::vector<MixedFile> mixedFiles() {
    return {
        {U"中文.txt", Form::utf8, U"中文是一个测试，中文和你。", {}},
        {U"汉字.txt", Form::gbk, U"汉字和中文", {}},
        {U"你好.txt", Form::utf16le, U"你好中文", {}},
        {U"我们.txt", Form::utf16be, U"我们的中文", {}},
        {U"天地.txt", Form::utf32le, U"天地人和中文", {}},
        {U"English.txt", Form::utf8, U"plain 中文 line\n", {}},
        {U"B.TXT", Form::gbk, U"我们写中文", {}},
        {U"c.Txt", Form::utf16le, U"c 中文", {}},
        {U"unchanged.txt", Form::utf8, U"nothing to replace", {}},
        {U"Empty.txt", Form::empty, U"", "编码格式不支持"},
        {U"Zero.txt", Form::zeroByte, U"", "编码格式不支持"},
        // Undecided: done where the temporary name fits, reported where it does not.
        {kLongName, Form::utf8, U"一个中文", {}},
    };
}

// A libfuse driver keeps a file renamed over while open as .fuse_hidden… until it hears that
// the file was closed, and after a kill that word comes a moment after the process is gone: the
// oracle looks once such names are gone (or a minute has passed: then they stay to be judged).
void waitForHiddenFilesToGo(const std::string& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto hidden = [&] {
        return std::any_of(fs::recursive_directory_iterator(folder), {}, [](const auto& item) {
            return item.path().filename().string().starts_with(".fuse_hidden");
        });
    };
    while (hidden() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The file systems' words for a case: the folder under the image's root, its files by
// relative path, and what must become of each listed item.
struct CaseFolder {
    std::string root;  // the image's root
    std::string name;  // the case's folder under it
    std::map<std::string, std::string> files;
    std::vector<Expectation> expectations;

    std::string folder() const { return root + "/" + name + "/Files"; }

    void add(const std::u32string& fileName, Form form, std::u32string text,
             std::optional<std::string> message = {}) {
        const PlannedFile planned = planFile(form, std::move(text));
        const std::string onDisk = utf8Of(fileName);
        files[name + "/Files/" + onDisk] = planned.before;
        expectations.push_back({folder() + "/" + gbkOf(fileName), name + "/Files/" + onDisk,
                                planned.before, planned.after, std::move(message)});
    }
    void addOutside() { files[name + "/Outside/keep.txt"] = utf8Of(U"中文 outside"); }

    // Puts the files through the mount (when the image was not seeded with them).
    void lay() const {
        std::error_code ignored;
        fs::remove_all(root + "/" + name, ignored);
        for (const auto& [path, bytes] : files) {
            fs::create_directories(fs::path(root + "/" + path).parent_path());
            writeFile(root + "/" + path, bytes);
        }
    }
    // The oracle over the case's folder; paths relative to the image's root.
    Tree snapshotNow() const {
        waitForHiddenFilesToGo(root + "/" + name);
        Tree tree;
        for (auto& [path, entry] : snapshot(root + "/" + name)) tree[name + "/" + path] = entry;
        return tree;
    }
};

CaseFolder mixedFolder(const std::string& root, const std::string& name) {
    CaseFolder folder{root, name, {}, {}};
    for (const MixedFile& f : mixedFiles()) folder.add(f.name, f.form, f.text, f.message);
    folder.addOutside();
    return folder;
}

// Small files of every form and two large ones, so that a kill can land mid-write.
CaseFolder killFolder(const std::string& root, unsigned seed, int files) {
    CaseFolder folder{root, "kill", {}, {}};
    std::mt19937 random(seed);
    static constexpr Form kForms[] = {Form::utf8,    Form::gbk,     Form::utf16le, Form::utf8,
                                      Form::utf16be, Form::utf32le, Form::gbk,     Form::utf8};
    for (int i = 0; i < files; ++i) {
        const std::size_t length = i % 37 == 5 ? 120000 : 40 + random() % 400;
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        std::u32string fileName;
        for (const char* c = name; *c; ++c) fileName.push_back(static_cast<char32_t>(*c));
        folder.add(fileName, kForms[static_cast<std::size_t>(i) % std::size(kForms)],
                   randomText(random, length));
    }
    folder.addOutside();
    return folder;
}

// Owner rw, user 1000 r, group r, mask r, others nothing (system.posix_acl_access).
const std::string kReaderAcl{
    "\x02\0\0\0"
    "\x01\0\x06\0\xff\xff\xff\xff"
    "\x02\0\x04\0\xe8\x03\0\0"
    "\x04\0\x04\0\xff\xff\xff\xff"
    "\x10\0\x04\0\xff\xff\xff\xff"
    "\x20\0\0\0\xff\xff\xff\xff",
    44};

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

std::string describe(const Verdict& verdict, const std::vector<Text>& messages) {
    return describeFaults(verdict.faults) + describeMessages(messages);
}

// The messages shown, each without the folder's path, for the record.
std::string shown(const std::vector<Text>& messages, const std::string& folder) {
    std::string told;
    for (const Text& m : messages) {
        std::string line = utf8FromGbk(m).value_or("<not GBK>");
        if (line.starts_with(folder + "/")) line.erase(0, folder.size() + 1);
        const std::string longName = utf8Of(kLongName);
        if (const auto at = line.find(longName); at != std::string::npos) {
            line.replace(at, longName.size(), "<80 × 汉>.txt");
        }
        told += (told.empty() ? "" : " | ") + line;
    }
    return told;
}

bool becomeDesktopUser() {
    return ::setgroups(0, nullptr) == 0 &&
           ::setresgid(kDesktopUser, kDesktopUser, kDesktopUser) == 0 &&
           ::setresuid(kDesktopUser, kDesktopUser, kDesktopUser) == 0;
}

// A process that holds an exclusive lock on `path` until this is gone.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        held_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    bool held_ = false;
};

// Every rename came after an fsync of its file or, where that reaches the device, a syncfs.
void expectEachRenameFlushedFirst(const RecordingCalls& calls, bool syncfsReaches) {
    for (std::size_t i = 0; i < calls.calls.size(); ++i) {
        const RecordedCall& rename = calls.calls[i];
        if (rename.name != "renameat" || rename.failed) continue;
        bool flushed = false;
        for (std::size_t j = 0; j < i; ++j) {
            const RecordedCall& call = calls.calls[j];
            flushed |= !call.failed && ((call.name == "fsync" && call.path == rename.path) ||
                                        (call.name == "syncfs" && syncfsReaches));
        }
        EXPECT_TRUE(flushed) << rename.path << " renamed before its data was flushed";
    }
}

// A folder that says it is on the file system of `type`.
class FileSystemTypeCalls : public RecordingCalls {
public:
    explicit FileSystemTypeCalls(decltype(statfs::f_type) type) : type_(type) {}
    int fstatfs(int fd, struct statfs* status) override {
        const int result = RecordingCalls::fstatfs(fd, status);
        if (result == 0) status->f_type = type_;
        return result;
    }

private:
    decltype(statfs::f_type) type_;
};

// syncfs does not reach a FUSE driver, and under the kernel's FAT and exFAT it leaves the
// device's cache unflushed: a power cut could keep a rename and lose the bytes before it.
TEST(WhereSyncfsFallsShort, EachFileIsFlushedOnItsOwn) {
    const struct {
        const char* name;
        decltype(statfs::f_type) type;
    } cases[] = {{"FUSE", 0x65735546}, {"FAT", 0x4d44}, {"exFAT", 0x2011BAB0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultFolder folder(memoryFolder());
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.add(name, Form::utf8, U"中文");
        Listed listed = folder.list();
        FileSystemTypeCalls calls(c.type);
        const std::vector<Text> messages = runHere(listed, calls);
        expectOracleHeld(folder, folder.judge(messages), messages);
        EXPECT_EQ(calls.count("syncfs"), 0);
        EXPECT_EQ(calls.count("renameat"), 3);
        expectEachRenameFlushedFirst(calls, false);
    }
}

class OnFileSystem : public ::testing::TestWithParam<FileSystemKind> {
protected:
    void report(const std::string& what, const std::string& text) {
        std::cout << "outcome " << GetParam().name << " " << what << ": " << text << "\n";
    }

    // The mixed folder as root, every system call watched: the write's steps (lock, flush of
    // the file system, folder flush, rename over the file) must all work here; what the
    // driver refuses is printed.
    void mixedFolderAsRoot(const std::string& root, bool laid) {
        SCOPED_TRACE("mixed folder");
        CaseFolder folder = mixedFolder(root, "Mixed");
        if (!laid) folder.lay();
        Listed listed = listFolder(folder.folder());
        ASSERT_EQ(listed.window.items.size(), mixedFiles().size());
        // What the driver can hold of extended attributes and ACLs must survive the rewrite.
        const std::string withNote = folder.folder() + "/English.txt";
        const std::string withAcl = folder.folder() + "/B.TXT";
        // (ntfs-3g accepts an ACL and keeps none, as it does with chmod.)
        ::setxattr(withNote.c_str(), "user.note", "kept", 4, 0);
        ::setxattr(withAcl.c_str(), "system.posix_acl_access", kReaderAcl.data(), kReaderAcl.size(),
                   0);
        const bool notes = attribute(withNote, "user.note") == "kept";
        const bool acls = attribute(withAcl, "system.posix_acl_access") == kReaderAcl;
        const Tree before = folder.snapshotNow();
        RecordingCalls calls;
        const std::vector<Text> messages = runHere(listed, calls);
        EXPECT_EQ(attribute(withNote, "user.note"), notes ? "kept" : "");
        EXPECT_EQ(attribute(withAcl, "system.posix_acl_access"), acls ? kReaderAcl : "");
        report("attributes", std::string(notes ? "user attributes kept" : "no user attributes") +
                                 (acls ? ", ACLs kept" : ", no ACLs"));
        const Verdict verdict = judge(before, folder.snapshotNow(), folder.expectations, messages);
        EXPECT_TRUE(verdict.faults.empty()) << describe(verdict, messages);
        // Every file that changes is done, the long name (255 bytes in UTF-8) included, but on
        // fusefat, which cannot create a Chinese temporary name, those with Chinese names.
        const auto ascii = [](const std::string& name) {
            return std::all_of(name.begin(), name.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        };
        int sure = 0;
        for (const Expectation& e : folder.expectations) {
            sure +=
                e.after != e.before && !e.message && (!GetParam().asciiNamesOnly || ascii(e.file));
        }
        EXPECT_GE(verdict.done, sure);
        report("mixed",
               std::to_string(verdict.done) + " done; shown: " + shown(messages, folder.folder()));

        std::set<std::string> refused;
        for (const RecordedCall& call : calls.calls) {
            if (call.failed) refused.insert(call.name);
        }
        for (const char* step : {"flock", "syncfs", "fsync", "renameat", "write"}) {
            EXPECT_FALSE(refused.count(step)) << step << " failed on this file system";
        }
        // Only fusefat may refuse a temporary file, and only one with a Chinese name.
        for (const RecordedCall& call : calls.calls) {
            if (call.name != "openat" || !call.failed) continue;
            const std::string name = call.path.substr(call.path.rfind('/'));
            EXPECT_TRUE(GetParam().asciiNamesOnly && !ascii(name))
                << call.path << " could not be opened";
        }
        std::string list;
        for (const std::string& name : refused) list += name + " ";
        report("refused calls", list.empty() ? "none" : list);
        // Each rename waits for its data to reach the device: syncfs does not reach a FUSE
        // driver, nor the device under the kernel's FAT and exFAT, so there each file is
        // flushed on its own.
        const std::string type = GetParam().name;
        const bool syncfsReaches = !GetParam().fuse && type != "vfat" && type != "exfat";
        EXPECT_EQ(calls.count("syncfs") > 0, syncfsReaches);
        expectEachRenameFlushedFirst(calls, syncfsReaches);

        // a.txt and A.TXT are one file where names ignore case (FUSE may number one file
        // differently under each name, so its inode number cannot tell).
        EXPECT_EQ(::access((folder.folder() + "/b.txt").c_str(), F_OK) == 0,
                  GetParam().caseInsensitive);
    }

    // A locked file, a read-only one where the driver can mark it so.
    void lockedAndReadOnly(const std::string& root) {
        SCOPED_TRACE("locked and read-only");
        CaseFolder folder{root, "steps", {}, {}};
        folder.add(U"locked.txt", Form::utf8, U"读 中文", "读取失败：文件正被其他程序使用");
        folder.add(U"readonly.txt", Form::gbk, U"已读中文");
        folder.add(U"plain.txt", Form::utf8, U"中文");
        folder.addOutside();
        folder.lay();
        const std::string readOnly = folder.folder() + "/readonly.txt";
        ::chmod(readOnly.c_str(), 0444);
        struct stat status {};
        ::stat(readOnly.c_str(), &status);
        const bool marked = (status.st_mode & 0222) == 0;
        EXPECT_EQ(marked, GetParam().keepsModes);
        if (marked) folder.expectations[1].message = "写入失败：文件为只读";
        report("read-only", marked ? "marked; the file is kept and reported"
                                   : "chmod accepted, nothing changed; the file is done");
        LockHolder lock(folder.folder() + "/locked.txt");
        ASSERT_TRUE(lock.held());
        Listed listed = listFolder(folder.folder());
        const Tree before = folder.snapshotNow();
        const std::vector<Text> messages = runHere(listed);
        const Verdict verdict = judge(before, folder.snapshotNow(), folder.expectations, messages);
        EXPECT_TRUE(verdict.faults.empty()) << describe(verdict, messages);
        report("locked", shown(messages, folder.folder()));
        ::chmod(readOnly.c_str(), 0644);
    }

    // Runs killed at random moments: every file old or new.
    void killed(const std::string& root) {
        SCOPED_TRACE("killed");
        const char* env = std::getenv("PELLORAN_FAULT_KILLS");
        const int kills = env ? std::max(1, std::atoi(env) / 5) : 20;
        const unsigned seed = std::random_device()();
        std::mt19937 random(seed);
        // More files than one batch of writes, so that kills land between renames; fewer on
        // fusefat, which takes about 20 ms a file.
        CaseFolder folder = killFolder(root, seed, GetParam().asciiNamesOnly ? 40 : 150);

        folder.lay();
        Listed listed = listFolder(folder.folder());
        Tree before = folder.snapshotNow();
        const ChildRun whole = runInChild(listed);
        ASSERT_TRUE(whole.ended);
        Verdict verdict = judge(before, folder.snapshotNow(), folder.expectations, whole.messages);
        EXPECT_TRUE(verdict.faults.empty()) << describe(verdict, whole.messages);

        int midRun = 0;
        for (int k = 0; k < kills && !HasFailure(); ++k) {
            folder.lay();
            listed = listFolder(folder.folder());
            before = folder.snapshotNow();
            const auto at = std::chrono::microseconds(random() % (whole.elapsed.count() + 1));
            const ChildRun run = runInChild(listed, {}, at);
            const std::optional<std::vector<Text>> messages =
                run.killed ? std::nullopt : std::optional(run.messages);
            verdict = judge(before, folder.snapshotNow(), folder.expectations, messages);
            EXPECT_TRUE(verdict.faults.empty()) << "seed " << seed << ", kill " << k << "\n"
                                                << describe(verdict, run.messages);
            midRun += run.killed && verdict.done > 0 && verdict.kept > 0;
        }
        report("killed", std::to_string(kills) + " kills, " + std::to_string(midRun) +
                             " mid-run, none torn; a whole run " +
                             std::to_string(whole.elapsed.count() / 1000) + " ms (seed " +
                             std::to_string(seed) + ")");
    }

    // The mixed folder as the desktop user the media are mounted for.
    void asDesktopUser(const std::string& root, bool laid) {
        SCOPED_TRACE("desktop user");
        CaseFolder folder = mixedFolder(root, "Desktop");
        if (!laid) folder.lay();
        if (!GetParam().fuse) {
            for (const auto& entry : fs::recursive_directory_iterator(root + "/Desktop")) {
                ::lchown(entry.path().c_str(), kDesktopUser, kDesktopUser);
            }
            ::lchown((root + "/Desktop").c_str(), kDesktopUser, kDesktopUser);
        }
        Listed listed = listFolder(folder.folder());
        const Tree before = folder.snapshotNow();
        const ChildRun run = runInChild(listed, becomeDesktopUser);
        ASSERT_TRUE(run.ended) << "the run as uid 1000 did not end";
        const Verdict verdict =
            judge(before, folder.snapshotNow(), folder.expectations, run.messages);
        EXPECT_TRUE(verdict.faults.empty()) << describe(verdict, run.messages);
        for (const auto& [path, entry] : folder.snapshotNow()) {
            EXPECT_EQ(entry.owner, kDesktopUser) << path;
        }
        report("desktop user", std::to_string(verdict.done) +
                                   " done; shown: " + shown(run.messages, folder.folder()));
    }
};

TEST_P(OnFileSystem, EveryFileEndsOldOrNewAndTheWriteStepsHold) {
    const FileSystemKind kind = GetParam();
    // Names the driver cannot create are put on the image before it is mounted.
    std::map<std::string, std::string> seed;
    if (kind.asciiNamesOnly) {
        for (const char* name : {"Mixed", "Desktop"}) {
            for (const auto& [path, bytes] : mixedFolder("", name).files) seed[path] = bytes;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const MountedImage image(kind, seed);
    if (!image.skipReason().empty()) GTEST_SKIP() << kind.name << ": " << image.skipReason();

    mixedFolderAsRoot(image.root(), kind.asciiNamesOnly);
    lockedAndReadOnly(image.root());
    asDesktopUser(image.root(), kind.asciiNamesOnly);
    killed(image.root());
    report("time", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()) +
                       " ms");
}

// FAT holds no file of 4 GiB or more. A run whose new content would pass that keeps the file as
// it was, says why, and leaves no temporary file. The content comes from a small file, every
// byte of which the replacement makes a thousandfold longer: a minute or two of writing, so
// only with PELLORAN_BIG_TESTS=1.
class OnFat : public OnFileSystem {};

TEST_P(OnFat, ANewContentPastTheFileSizeLimitLeavesTheFileAsItWas) {
    const FileSystemKind kind = GetParam();
    if (!std::getenv("PELLORAN_BIG_TESTS")) GTEST_SKIP() << "set PELLORAN_BIG_TESTS=1 to run";
    FileSystemKind big = kind;
    big.megabytes = "4400";
    const MountedImage image(big, {});
    if (!image.skipReason().empty()) GTEST_SKIP() << kind.name << ": " << image.skipReason();

    // 中 first, and an odd length: GBK is the one reading, and it is done once.
    constexpr std::size_t kSearched = (std::size_t{4} << 20) + 1;
    const std::string bytes = gbkOf(U"中") + std::string(kSearched, 'a');
    const std::string replacement(1024, 'b');
    ASSERT_GT(kSearched * replacement.size(), std::size_t{0xFFFFFFFF});
    fs::create_directory(image.root() + "/big");
    const std::string file = image.root() + "/big/a.txt";
    writeFile(file, bytes);
    Listed listed = listFolder(image.root() + "/big");
    listed.window.setText(EditBox::search, Text("a"));
    listed.window.setText(EditBox::replacement, Text(replacement));
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Text> messages = runHere(listed);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);

    EXPECT_EQ(readFile(file), bytes);
    EXPECT_EQ(namesIn(image.root() + "/big"), (std::vector<std::string>{"a.txt"}));
    ASSERT_EQ(messages.size(), 2u) << describeMessages(messages);
    const std::string shownFailure = utf8FromGbk(messages[0]).value_or("<not GBK>");
    const std::string listedPath = image.root() + "/big/a.txt";
    EXPECT_TRUE(shownFailure.starts_with(listedPath + "写入失败：")) << shownFailure;
    // fusefat refuses past 2 GiB with EPERM, which cannot be told from a refusal of rights.
    if (std::string(kind.name) == "vfat") {
        EXPECT_EQ(shownFailure, listedPath + "写入失败：文件太大，此磁盘无法保存");
    }
    report("past the size limit",
           shownFailure.substr(listedPath.size()) + " (" + std::to_string(seconds.count()) + " s)");
}

INSTANTIATE_TEST_SUITE_P(Images, OnFileSystem,
                         ::testing::Values(kFusefat, kExfatFuse, kNtfs3g, kBtrfs, kXfs, kVfat,
                                           kExfat),
                         [](const ::testing::TestParamInfo<FileSystemKind>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Images, OnFat, ::testing::Values(kFusefat, kVfat),
                         [](const ::testing::TestParamInfo<FileSystemKind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelloran::testing
