// Reading and writing whole files, on real files in temporary folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_processes.h"
#include "file_helpers.h"
#include "file_system_states.h"
#include "files/file_access.h"
#include "files/testing.h"
#include "recording_calls.h"
#include "temp_folder.h"
#include "values/allocation_failure.h"

namespace pelloran {
namespace {

using testing::accessControlList;
using testing::InodeFlag;
using testing::kNobody;
using testing::LockHolder;
using testing::makeSocket;
using testing::namesIn;
using testing::readFile;
using testing::RecordingCalls;
using testing::runAsNobody;
using testing::runWithFileSizeLimit;
using testing::statOf;
using testing::TempFolder;
using testing::writeFile;

// Builds one ByteBuffer per part, in the order given, so a case table can write its content as
// string literals; an empty part stays an empty buffer, and the write cases rely on that to check
// that empty buffers are skipped.
std::vector<ByteBuffer> buffersOf(std::initializer_list<std::string_view> parts) {
    std::vector<ByteBuffer> buffers;
    for (std::string_view part : parts) buffers.emplace_back(part);
    return buffers;
}

// Wraps the content in a single buffer and passes it to the library's write as a one-element span;
// the buffer lives on this frame only for the length of the call.
bool write(FileAccess& files, const std::string& path, std::string_view content) {
    const ByteBuffer buffer(content);
    return write(files, Text(path), std::span<const ByteBuffer>(&buffer, 1));
}

// Uses a fresh FileAccess on every call, so nothing learnt by an earlier call carries over; the
// tests use this form where no calls are recorded or where the write runs in a child process.
bool write(const std::string& path, std::string_view content) {
    FileAccess files;
    return write(files, path, content);
}

// --- reading ---

TEST(ReadWholeFile, GivesTheWholeFileOrNothingAndSaysWhy) {
    // Each case builds something at `path` inside its own folder; `failure` and `bytes` are the
    // expected FileRead, and `bytes` is also what readWholeFile must give, which is empty for
    // every failing case.
    struct Case {
        const char* what;
        std::function<void(const TempFolder&, const std::string&)> make;
        ReadFailure failure;
        std::string bytes;
    };
    // The link cases cover both ends: a link to a regular file is read through, a dangling link
    // counts as missing, and a link to /dev/zero is refused by its type rather than read until
    // memory runs out.
    const Case cases[] = {
        {"a five-byte file", [](auto&, auto& path) { writeFile(path, "hello"); }, ReadFailure::none,
         "hello"},
        {"an empty file", [](auto&, auto& path) { writeFile(path, ""); }, ReadFailure::none, ""},
        {"zero bytes are content",
         [](auto&, auto& path) { writeFile(path, std::string("a\0b", 3)); }, ReadFailure::none,
         std::string("a\0b", 3)},
        {"a missing file", [](auto&, auto&) {}, ReadFailure::missing, ""},
        {"a folder", [](auto&, auto& path) { ::mkdir(path.c_str(), 0755); },
         ReadFailure::notRegularFile, ""},
        {"a FIFO nobody writes to", [](auto&, auto& path) { ::mkfifo(path.c_str(), 0644); },
         ReadFailure::notRegularFile, ""},
        {"a socket", [](auto&, auto& path) { ASSERT_TRUE(makeSocket(path)); },
         ReadFailure::notRegularFile, ""},
        {"a link to a device that never ends",
         [](auto&, auto& path) { ::symlink("/dev/zero", path.c_str()); },
         ReadFailure::notRegularFile, ""},
        {"a link to a file",
         [](auto& folder, auto& path) {
             // The target sits in the same folder, and the relative link "target" resolves against
             // the link's own folder.
             writeFile(folder / "target", "through");
             ::symlink("target", path.c_str());
         },
         ReadFailure::none, "through"},
        {"a dangling link", [](auto&, auto& path) { ::symlink("nowhere", path.c_str()); },
         ReadFailure::missing, ""},
    };
    // Each case gets its own TempFolder, so the fixed name x.txt never meets what an earlier case
    // left there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder / "x.txt";
        c.make(folder, path);
        const FileRead read = FileAccess().read(Text(path));
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(read.bytes.bytes(), c.bytes);
        // readWholeFile gives only bytes, so it cannot tell a missing file from an empty one; both
        // the empty and the missing case expect "".
        EXPECT_EQ(readWholeFile(Text(path)).bytes(), c.bytes);
    }
}

TEST(ReadWholeFile, EmptyPathTouchesNothing) {
    RecordingCalls calls;
    // An empty Text is reported as missing before any system call, so the recorder must see no
    // calls at all.
    EXPECT_EQ(FileAccess(calls).read(Text()).failure, ReadFailure::missing);
    EXPECT_TRUE(calls.calls.empty());
}

TEST(ReadWholeFile, ReadsOnAfterShortReadsAndGivesNothingAfterAnError) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "hello, world");

    RecordingCalls shortReads;
    // "hello, world" is 12 bytes; with reads cut to 5 that takes reads of 5, 5 and 2, hence at
    // least three read calls, and the content is whole only if reading goes on until the end of
    // the file.
    shortReads.shorten("read", 5);
    EXPECT_EQ(FileAccess(shortReads).read(Text(path)).bytes.bytes(), "hello, world");
    EXPECT_GE(shortReads.count("read"), 3);

    RecordingCalls failing;
    failing.shorten("read", 5);
    // The first read gives 5 bytes and the second fails with EIO; those 5 bytes must be thrown
    // away, giving ioError and empty bytes rather than part of the file.
    failing.fail("read", EIO, 2);
    const FileRead read = FileAccess(failing).read(Text(path));
    EXPECT_EQ(read.failure, ReadFailure::ioError);
    EXPECT_TRUE(read.bytes.empty());
}

// A shared lock held by another process lets the read through, and an exclusive one makes it fail
// with `locked` and empty bytes.
TEST(ReadWholeFile, OthersMayReadMeanwhileButNotWrite) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "hello");
    struct Case {
        const char* what;
        int lock;
        ReadFailure failure;
    };
    for (const Case& c : {Case{"a reader", LOCK_SH, ReadFailure::none},
                          Case{"a writer", LOCK_EX, ReadFailure::locked}}) {
        SCOPED_TRACE(c.what);
        // The holder is built inside the loop body, so its destructor releases the lock and reaps
        // the child before the next case begins.
        const LockHolder holder(path, c.lock);
        ASSERT_TRUE(holder.locked());
        const FileRead read = FileAccess().read(Text(path));
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(read.bytes.bytes(), c.failure == ReadFailure::none ? "hello" : "");
    }

    // Locks belong to open file descriptions, so one of this process's own counts too.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(FileAccess().read(Text(path)).failure, ReadFailure::locked);
    ::close(fd);
}

// The folder is opened to others so that only the file's own 0600 mode stands in the way; the
// check runs in a child under uid 65534, and its boolean becomes the child's exit status.
TEST(ReadWholeFile, FileTheUserMayNotReadIsNoPermission) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string path = folder / "x.txt";
    writeFile(path, "secret");
    ::chmod(path.c_str(), 0600);
    EXPECT_TRUE(runAsNobody(
        [&] { return FileAccess().read(Text(path)).failure == ReadFailure::noPermission; }));
}

// Three paths reach the same file: the file itself, a link to it, and a path through a link to the
// folder; each must report the target's device, inode, size, modification time and canonical path.
TEST(ReadWholeFile, TellsTheStateOfTheFinalTarget) {
    TempFolder folder;
    writeFile(folder / "target.txt", "abc");
    ::symlink("target.txt", (folder / "link.txt").c_str());
    ::symlink(".", (folder / "alias").c_str());
    // realpath resolves /tmp and the temporary folder through any links, giving the canonical form
    // that state.resolvedPath must equal.
    char resolved[PATH_MAX];
    ASSERT_TRUE(::realpath((folder / "target.txt").c_str(), resolved));
    const struct stat target = statOf(folder / "target.txt");

    FileAccess files;
    for (int twice = 0; twice < 2; ++twice) {  // the second time from what the first learnt
        for (const char* name : {"target.txt", "link.txt", "alias/target.txt"}) {
            SCOPED_TRACE(name);
            // The same FileAccess is used for both passes, so the second pass runs against
            // whatever the first one kept.
            const FileState state = files.read(Text(folder / name)).state;
            EXPECT_EQ(state.identity.volume, target.st_dev);
            EXPECT_EQ(state.identity.file[1], target.st_ino);
            EXPECT_EQ(state.size, 3);
            // The time is in whole nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005; the int64
            // cast makes the multiplication happen in 64 bits.
            EXPECT_EQ(state.modifiedNs,
                      std::int64_t{target.st_mtim.tv_sec} * 1'000'000'000 + target.st_mtim.tv_nsec);
            EXPECT_EQ(state.resolvedPath, resolved);
        }
    }
}

// 64 KiB are reserved, and 10000 bytes fit in that, so the read must fill the lent string in
// place; equal data pointers prove that no new allocation was made.
TEST(ReadWholeFile, ReusesTheStorageItIsLent) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, std::string(10000, 'x'));
    std::string storage;
    storage.reserve(1 << 16);
    const char* lent = storage.data();
    FileRead read = FileAccess().read(Text(path), std::move(storage));
    EXPECT_EQ(read.bytes.size(), 10000u);
    EXPECT_EQ(read.bytes.data(), lent);

    // A failed read hands the storage back as well.
    lent = read.bytes.data();
    // release() takes the string back out of the ByteBuffer; even though the read of a missing
    // file fails, it must return that same storage.
    read = FileAccess().read(Text(folder / "missing.txt"), std::move(read.bytes).release());
    EXPECT_EQ(read.bytes.data(), lent);
}

TEST(ReadWholeFile, AFileLargerThanMemoryIsEmptyNotTheEnd) {
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int overcommit = 1;
    policy >> overcommit;
    // Mode 1 lets a huge allocation appear to succeed, so the test could not see the failure; the
    // default of 1 also skips the test when the policy file cannot be read.
    if (overcommit == 1) GTEST_SKIP() << "memory is overcommitted without limit here";
    TempFolder folder;
    const std::string path = folder / "huge.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    // 2^42 is 4398046511104 bytes, a size no buffer can take; ftruncate makes a hole, so it uses
    // no disk.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 42), 0);  // 4 TiB, sparse
    ::close(fd);
    // In a child, with the handler that ends the process when an allocation fails.
    const pid_t child = ::fork();
    // Runs in a child because the handler changes how the whole process reacts to a failed
    // allocation; the child exits 0 only when the read reports outOfMemory.
    if (child == 0) {
        installAllocationFailureHandler();
        ::_exit(FileAccess().read(Text(path)).failure == ReadFailure::outOfMemory ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashes or aborts does not exit normally, so it fails here just as a wrong
    // result does.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Slow (a 2 GiB buffer); run with PELLORAN_BIG_TESTS=1.
TEST(ReadWholeFile, ReadsFilesPastTwoGibibytes) {
    if (!std::getenv("PELLORAN_BIG_TESTS")) GTEST_SKIP() << "set PELLORAN_BIG_TESTS=1 to run";
    TempFolder folder;
    const std::string path = folder / "big.txt";
    // The marker sits at 2^31 + 12345 = 2147495993, so the file is 2147495999 bytes long, more
    // than a signed 32-bit int holds.
    const off_t marker = (off_t{1} << 31) + 12345;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    // pwrite past the end leaves a hole of zero bytes before the marker and sets the file size to
    // the marker's offset plus 6.
    ASSERT_EQ(::pwrite(fd, "marker", 6, marker), 6);
    ::close(fd);
    const ByteBuffer bytes = readWholeFile(Text(path));
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(marker) + 6);
    // Only the last six bytes are compared, which shows that the far end of the file landed at the
    // right offset in the buffer.
    EXPECT_EQ(bytes.bytes().substr(static_cast<std::size_t>(marker)), "marker");
}

// --- writing ---

TEST(WriteWholeFile, CreatesOrReplacesTheContent) {
    // `before` empty means no file exists beforehand; the buffers are written in order, and
    // `after` is the content expected on disk.
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::vector<ByteBuffer> buffers;
        std::string after;
    };
    const Case cases[] = {
        {"a missing file is created", std::nullopt, buffersOf({"ab"}), "ab"},
        {"only empty buffers", std::string("old"), buffersOf({"", ""}), ""},
        {"100 bytes replaced by 3", std::string(100, 'x'), buffersOf({"abc"}), "abc"},
        {"buffers in order, empty ones skipped", std::nullopt, buffersOf({"ab", "", "cd"}), "abcd"},
    };
    // The mask is set to 022 so that a newly created file's mode is predictable; the loop expects
    // 0644 and restores the old mask after it.
    const mode_t oldMask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder / "x.txt";
        if (c.before) writeFile(path, *c.before);
        EXPECT_TRUE(writeWholeFile(Text(path), c.buffers));
        EXPECT_EQ(readFile(path), c.after);
        // Only x.txt may remain, which shows that no temporary file was left beside it.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
        if (!c.before) {
            EXPECT_EQ(statOf(path).st_mode & 07777, 0644u);
        }
    }
    ::umask(oldMask);

    // The variadic overload takes its ByteBuffers as arguments; the empty one in the middle adds
    // nothing, giving "abcd".
    TempFolder folder;
    EXPECT_TRUE(
        writeWholeFile(Text(folder / "y.txt"), ByteBuffer("ab"), ByteBuffer(), ByteBuffer("cd")));
    EXPECT_EQ(readFile(folder / "y.txt"), "abcd");
}

// Like reading, an empty path must fail before any system call is made.
TEST(WriteWholeFile, EmptyPathFailsAndTouchesNothing) {
    RecordingCalls calls;
    const ByteBuffer buffer("x");
    FileAccess files(calls);
    EXPECT_FALSE(write(files, Text(), std::span<const ByteBuffer>(&buffer, 1)));
    EXPECT_TRUE(calls.calls.empty());
}

// Makes each call of a good write fail in turn: the file is always either as it was or as it
// should be, true is said only when it is new, and no temporary file stays behind.
TEST(WriteWholeFile, AFailingCallAtAnyStepLosesNothing) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    const std::string before = "old content";
    const std::string after = "new content, longer than the old";
    // Resets the content, a 0640 mode and a user attribute, so that each run starts from the same
    // file, and the write has those steps of keeping mode and attributes where it can fail too.
    const auto prepareFile = [&] {
        writeFile(path, before);
        ::chmod(path.c_str(), 0640);
        ::setxattr(path.c_str(), "user.note", "kept", 4, 0);
    };

    // A probe run records the full call sequence of a good write, with writes cut to 8 bytes; the
    // loop then replays that sequence and fails each call in turn.
    prepareFile();
    RecordingCalls probe;
    probe.shorten("write", 8);  // several writes, so that a failure can come half-way
    FileAccess probing(probe);
    ASSERT_TRUE(write(probing, path, after));
    // The index of the rename splits the sequence: a failure at or before it must leave the old
    // content in place.
    const int renameAt = probe.find("renameat");
    ASSERT_GE(renameAt, 0);

    // `occurrence` counts the calls with this name up to and including index k; if k is the third
    // write, that gives "write #3", so fail() hits exactly the k-th call of the probe run.
    for (std::size_t k = 0; k < probe.calls.size(); ++k) {
        const std::string& name = probe.calls[k].name;
        int occurrence = 0;
        for (std::size_t i = 0; i <= k; ++i) occurrence += probe.calls[i].name == name;
        SCOPED_TRACE(name + " #" + std::to_string(occurrence));
        prepareFile();
        RecordingCalls calls;
        calls.shorten("write", 8);
        calls.fail(name, EIO, occurrence);
        FileAccess files(calls);
        const bool ok = write(files, path, after);
        const std::string content = readFile(path);
        // Either content is allowed, because a failure after the rename, such as flushing the
        // folder, finds the new content already in place.
        EXPECT_TRUE(content == before || content == after);
        if (ok) {
            EXPECT_EQ(content, after);
        }
        // When k equals renameAt, the rename itself failed, which must also leave the old content.
        if (static_cast<int>(k) <= renameAt && !ok) {
            EXPECT_EQ(content, before);
        }
        // With this, a failure that comes after the rename, once the new content is in place, must
        // still report true.
        EXPECT_EQ(ok, content == after);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
    }
}

TEST(WriteWholeFile, NoRenameBeforeTheDataIsOnDiskAndTheFolderFlushedAfter) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "old");
    RecordingCalls calls;
    FileAccess files(calls);
    ASSERT_TRUE(write(files, path, "new"));

    // The rename is found by the temporary name's prefix; its first path is the temporary file and
    // its second is the target.
    const int rename = calls.find("renameat", ".pelloran-");
    ASSERT_GE(rename, 0);
    const std::string temp = calls.calls[static_cast<std::size_t>(rename)].path;
    EXPECT_EQ(calls.calls[static_cast<std::size_t>(rename)].secondPath, path);
    // find returns the index of the next matching call at or after i, or -1; setting i to that
    // index and then stepping past it finds each write to the temporary file, and the last one
    // found is kept.
    const int lastWrite = [&] {
        int last = -1;
        for (int i = 0; (i = calls.find("write", temp, i)) >= 0; ++i) last = i;
        return last;
    }();
    const int flush = calls.find("fsync", temp);
    // The order checked is: last write to the temporary file, then its fsync, then the rename,
    // then an fsync of the folder after the rename.
    EXPECT_LT(lastWrite, flush);
    EXPECT_LT(flush, rename);
    EXPECT_GT(calls.find("fsync", folder.path(), rename), rename);
}

TEST(WriteWholeFile, ShortWritesAreCompletedAndAFailureAfterOneLosesNothing) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "old");

    // Ten bytes with writes cut to 3 need writes of 3, 3, 3 and 1, so the content is whole only if
    // the writer continues after each short write.
    RecordingCalls shortWrites;
    shortWrites.shorten("write", 3);
    FileAccess completing(shortWrites);
    EXPECT_TRUE(write(completing, path, "0123456789"));
    EXPECT_EQ(readFile(path), "0123456789");

    RecordingCalls diskFull;
    // A short write followed by ENOSPC on the next write must fail the whole write, leaving the
    // old content and no temporary file.
    diskFull.shorten("write", 3, 1);
    diskFull.fail("write", ENOSPC, 2);
    FileAccess failing(diskFull);
    EXPECT_FALSE(write(failing, path, "abcdefghij"));
    EXPECT_EQ(readFile(path), "0123456789");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
}

TEST(WriteWholeFile, FullDiskLosesNothing) {
    TempFolder folder;
    const std::string disk = folder / "disk";
    ::mkdir(disk.c_str(), 0755);
    // Mounting needs privilege, so the test skips where it is not allowed.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "mounting a small tmpfs is not allowed here";
    }
    const std::string path = disk + "/x.txt";
    const std::string before(20000, 'o');
    writeFile(path, before);
    // The old 20000 bytes and the new 60000 together come to 80000, more than the 65536 bytes of
    // the tmpfs, so the new copy cannot be completed beside the old one.
    EXPECT_FALSE(write(path, std::string(60000, 'n')));
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(namesIn(disk), std::vector<std::string>{"x.txt"});
    ::umount(disk.c_str());
}

TEST(WriteWholeFile, FileSizeLimitLosesNothing) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "small");
    // The limit is 16384 bytes and the new content is 65536; with SIGXFSZ ignored, a write past
    // the limit fails instead of ending the child, so the child reports false.
    EXPECT_FALSE(runWithFileSizeLimit(16384, [&] { return write(path, std::string(65536, 'n')); }));
    EXPECT_EQ(readFile(path), "small");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
}

// `owner` is the uid and gid given to the file, `mode` its permission bits, `flag` an inode flag
// to set, and `asNobody` whether the write runs as user 65534.
TEST(WriteWholeFile, ReadOnlyOrUnwritableFilesAreLeftAlone) {
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        int flag;  // inode flag to set, or 0
        bool asNobody;
    };
    // The root cases get past permission bits in the kernel, so a refusal there must come from the
    // write checking the owner's write bit itself; 0466 lets group and others write but not the
    // owner.
    const Case cases[] = {
        {"owner's write bit clear, as root", 0, 0444, 0, false},
        {"owner's write bit clear, as the owner", kNobody, 0444, 0, true},
        {"owner's write bit clear though others may write, as root", kNobody, 0466, 0, false},
        {"another user's 0644 file", 0, 0644, 0, true},
        {"immutable, as root", 0, 0644, FS_IMMUTABLE_FL, false},
        {"append-only, as root", 0, 0644, FS_APPEND_FL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ::chmod(folder.path().c_str(), 0777);
        const std::string path = folder / "x.txt";
        writeFile(path, "keep");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        ::chmod(path.c_str(), c.mode);
        // The InodeFlag is declared after the folder, so it is destroyed first and clears the flag
        // before remove_all runs; an immutable file could not be deleted otherwise.
        std::optional<InodeFlag> flag;
        if (c.flag != 0) {
            flag.emplace(path, c.flag);
            ASSERT_TRUE(flag->set());
        }
        const auto attempt = [&] { return write(path, "changed"); };
        EXPECT_FALSE(c.asNobody ? runAsNobody(attempt) : attempt());
        EXPECT_EQ(readFile(path), "keep");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
    }
}

// The file is nobody's and writable by nobody, but its folder is 0555, so no temporary file can be
// made beside it; the outer folder is 0755 so that nobody can reach the inner one at all.
TEST(WriteWholeFile, FailsInAFolderWhereNoFileMayBeCreated) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string inner = folder / "inner";
    ::mkdir(inner.c_str(), 0555);
    ASSERT_EQ(::chown(inner.c_str(), kNobody, kNobody), 0);
    const std::string path = inner + "/x.txt";
    writeFile(path, "keep");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(runAsNobody([&] { return write(path, "changed"); }));
    EXPECT_EQ(readFile(path), "keep");
}

TEST(WriteWholeFile, GoesThroughLinksOnlyToFilesOfTheSameFolder) {
    struct Case {
        const char* what;
        std::function<void(const TempFolder& folder, const TempFolder& elsewhere)> make;
        bool written;
    };
    // In the chain, x.txt leads to hop, and hop leads to self/target, where self is an absolute
    // link back to the folder, so the chain ends at the target beside x.txt, even though it passes
    // through an absolute path.
    const Case cases[] = {
        {"a link to a file beside it",
         [](auto& folder, auto&) { ::symlink("target", (folder / "x.txt").c_str()); }, true},
        {"a chain of links that ends beside it",
         [](auto& folder, auto&) {
             ::symlink("hop", (folder / "x.txt").c_str());
             ::symlink(folder.path().c_str(), (folder / "self").c_str());
             ::symlink("self/target", (folder / "hop").c_str());
         },
         true},
        {"a link to a file of another folder",
         [](auto& folder, auto& elsewhere) {
             ::symlink((elsewhere / "target").c_str(), (folder / "x.txt").c_str());
         },
         false},
        {"a link to a folder",
         [](auto& folder, auto& elsewhere) {
             ::symlink(elsewhere.path().c_str(), (folder / "x.txt").c_str());
         },
         false},
        {"a dangling link",
         [](auto& folder, auto&) { ::symlink("nowhere", (folder / "x.txt").c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        TempFolder elsewhere;
        writeFile(folder / "target", "old");
        writeFile(elsewhere / "target", "old");
        c.make(folder, elsewhere);
        // The names are taken after the links are made, so the later comparison shows that the
        // write added and removed nothing in the folder.
        const std::vector<std::string> names = namesIn(folder.path());

        EXPECT_EQ(write(folder / "x.txt", "new"), c.written);
        EXPECT_EQ(readFile(folder / "target"), c.written ? "new" : "old");
        EXPECT_EQ(readFile(elsewhere / "target"), "old");
        // x.txt must still be a link: S_ISLNK can only hold if the link itself was examined, so
        // the write replaced the target and not the link.
        EXPECT_TRUE(S_ISLNK(statOf(folder / "x.txt", false).st_mode));
        EXPECT_EQ(namesIn(folder.path()), names);
    }
}

TEST(WriteWholeFile, SpecialFilesAreNeverWritten) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](auto& path) { ::mkfifo(path.c_str(), 0666); }},
        {"a socket", [](auto& path) { ASSERT_TRUE(makeSocket(path)); }},
        {"a folder", [](auto& path) { ::mkdir(path.c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder / "x.txt";
        c.make(path);
        // The file type is taken before the write and compared after it, which shows that the
        // special file was not replaced by a regular one.
        const mode_t type = statOf(path).st_mode & S_IFMT;
        EXPECT_FALSE(write(path, "new"));
        EXPECT_EQ(statOf(path).st_mode & S_IFMT, type);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
    }
}

// Replacing a.txt gives that name a new file, while b.txt still names the old one, which keeps
// "old".
TEST(WriteWholeFile, AHardLinkKeepsTheOldContent) {
    TempFolder folder;
    writeFile(folder / "a.txt", "old");
    ::link((folder / "a.txt").c_str(), (folder / "b.txt").c_str());
    EXPECT_TRUE(write(folder / "a.txt", "new"));
    EXPECT_EQ(readFile(folder / "a.txt"), "new");
    EXPECT_EQ(readFile(folder / "b.txt"), "old");
}

std::string extendedAttribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    // A failed getxattr gives an empty string, so a missing attribute and an empty one look the
    // same here.
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

TEST(WriteWholeFile, KeepsPermissionsOwnerAndExtendedAttributes) {
    constexpr std::uint32_t kAnyone = 0xFFFFFFFF;
    // Owner rw, user 1000 r, group r, mask r, others nothing: mode 0640.
    const std::string acl = accessControlList({{0x01, 6, kAnyone},
                                               {0x02, 4, 1000},
                                               {0x04, 4, kAnyone},
                                               {0x10, 4, kAnyone},
                                               {0x20, 0, kAnyone}});
    // The file gets owner nobody, mode 0640, a user attribute and an access ACL; all four must be
    // the same after the write as before it.
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(::setxattr(path.c_str(), "user.note", "kept", 4, 0), 0);
    ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);

    ASSERT_TRUE(write(path, "new"));
    const struct stat status = statOf(path);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNobody);
    EXPECT_EQ(extendedAttribute(path, "user.note"), "kept");
    EXPECT_EQ(extendedAttribute(path, "system.posix_acl_access"), acl);

    // A default ACL of the folder would give the new file an ACL the old one did not have.
    const std::string plain = folder / "plain.txt";
    writeFile(plain, "old");
    ::chmod(plain.c_str(), 0600);
    // This default ACL would be given to any new file created in the folder; the replaced file
    // must keep what the old one had, which is no ACL and mode 0600.
    const std::string inherited =
        accessControlList({{0x01, 7, kAnyone}, {0x04, 7, kAnyone}, {0x20, 7, kAnyone}});
    ASSERT_EQ(::setxattr(folder.path().c_str(), "system.posix_acl_default", inherited.data(),
                         inherited.size(), 0),
              0);
    ASSERT_TRUE(write(plain, "new"));
    EXPECT_EQ(extendedAttribute(plain, "system.posix_acl_access"), "");
    EXPECT_EQ(statOf(plain).st_mode & 07777, 0600u);
}

// A root-owned file that anyone may write, in a folder anyone may write: nobody can write it, but
// cannot give the new file to root, so the file ends up nobody's while keeping its 0666 mode.
TEST(WriteWholeFile, AUserWhoMayNotKeepTheOwnerStillWrites) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string path = folder / "x.txt";
    writeFile(path, "old");
    ::chmod(path.c_str(), 0666);  // root's file that anyone may write
    EXPECT_TRUE(runAsNobody([&] { return write(path, "new"); }));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0666u);
    EXPECT_EQ(statOf(path).st_uid, kNobody);
}

TEST(WriteWholeFile, NobodyElseMayHoldALockMeanwhile) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "keep");
    // Any lock held elsewhere, shared or exclusive, must make the write fail; once both holders
    // are gone, the final write succeeds.
    for (const int lock : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(lock == LOCK_SH ? "a reader" : "a writer");
        const LockHolder holder(path, lock);
        ASSERT_TRUE(holder.locked());
        EXPECT_FALSE(write(path, "changed"));
        EXPECT_EQ(readFile(path), "keep");
    }
    EXPECT_TRUE(write(path, "changed"));
}

// --- the steps of a write, and the guarded write ---

// A batch's renames are made durable by the next batch's syncfs, which covers them, or else
// by one fsync of their folder, never one per file.
TEST(WriteSteps, ABatchIsFlushedOnceBeforeAnyRenameAndItsRenamesOnceAfter) {
    // `next` says whether a second batch follows and whether its syncfs works; `folderFlushes` is
    // how many fsyncs flushFolders must then make for the first batch's renames.
    enum class Next { none, syncfsWorks, syncfsFails };
    const struct {
        const char* what;
        Next next;
        int folderFlushes;
    } cases[] = {
        {"the batch alone", Next::none, 1},
        {"the next batch's syncfs covers its renames", Next::syncfsWorks, 0},
        {"the next batch's syncfs fails", Next::syncfsFails, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        RecordingCalls calls;
        FileAccess files(calls);
        // Writes "old" under each name, then prepares a write of "new" with no expected state;
        // each prepared write must be valid.
        const auto prepareAll = [&](std::initializer_list<const char*> names) {
            std::vector<PendingWrite> batch;
            for (const char* name : names) {
                writeFile(folder / name, "old");
                const ByteBuffer content("new");
                batch.push_back(files.prepare(Text(folder / name), nullptr,
                                              std::span<const ByteBuffer>(&content, 1)));
                EXPECT_TRUE(batch.back());
            }
            return batch;
        };
        std::vector<PendingWrite> batch = prepareAll({"a.txt", "b.txt", "c.txt"});
        // One flushFileSystem covers the whole batch, after which each write counts as flushed and
        // may be published, that is, renamed into place.
        ASSERT_TRUE(files.flushFileSystem(batch));
        for (PendingWrite& pending : batch) {
            EXPECT_TRUE(pending.isFlushed());
            EXPECT_TRUE(files.publish(pending));
        }
        // A single syncfs covers all three files, and it comes before the first rename.
        EXPECT_EQ(calls.count("syncfs"), 1);
        EXPECT_LT(calls.find("syncfs"), calls.find("renameat"));
        if (c.next != Next::none) {
            std::vector<PendingWrite> next = prepareAll({"d.txt", "e.txt"});
            // The failure is set only after the first batch has been flushed and published, so it
            // only affects the second batch's flush.
            if (c.next == Next::syncfsFails) calls.fail("syncfs", EIO);
            EXPECT_EQ(files.flushFileSystem(next), c.next == Next::syncfsWorks);
        }
        // The three renames share one folder, so flushFolders makes one fsync, or none if the
        // second batch's successful syncfs already covered them.
        const int fsyncsBefore = calls.count("fsync");
        EXPECT_TRUE(files.flushFolders());
        EXPECT_EQ(calls.count("fsync") - fsyncsBefore, c.folderFlushes);
        EXPECT_TRUE(files.flushFolders());  // each rename is flushed once
        EXPECT_EQ(calls.count("fsync") - fsyncsBefore, c.folderFlushes);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            EXPECT_EQ(readFile(folder / name), "new");
        }
    }
}

TEST(WriteSteps, AFailedBatchFlushFallsBackToEachFile) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "old");
    const ByteBuffer content("new");
    // Either recorded call failing makes the batch flush report false, and the write must then
    // fall back to flushing its own file.
    for (const char* failing : {"syncfs", "uname"}) {
        SCOPED_TRACE(failing);
        RecordingCalls calls;
        calls.fail(failing, EIO);
        FileAccess files(calls);
        PendingWrite pending =
            files.prepare(Text(path), nullptr, std::span<const ByteBuffer>(&content, 1));
        ASSERT_TRUE(pending);
        EXPECT_FALSE(files.flushFileSystem(pending));
        EXPECT_FALSE(pending.isFlushed());
        EXPECT_FALSE(files.publish(pending));  // never a rename before the data is on disk
        EXPECT_EQ(readFile(path), "old");
        // Flushing the single file marks the write as flushed, after which publishing succeeds.
        EXPECT_TRUE(files.flush(pending));
        EXPECT_TRUE(files.publish(pending));
        EXPECT_EQ(readFile(path), "new");
        // Resets the content so that the next failing call starts again from "old".
        writeFile(path, "old");
    }
}

TEST(WriteSteps, ADroppedWriteLeavesNoTrace) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "old");
    const ByteBuffer content("new");
    FileAccess files;
    {
        PendingWrite pending =
            files.prepare(Text(path), nullptr, std::span<const ByteBuffer>(&content, 1));
        ASSERT_TRUE(pending);
        // The prepared write has a temporary file beside x.txt, so after the flush the folder
        // holds two names.
        ASSERT_TRUE(files.flush(pending));
        EXPECT_EQ(namesIn(folder.path()).size(), 2u);
        // Moving out leaves `pending` empty; `moved` is dropped at the end of the block without
        // being published, which must remove the temporary file and leave the old content.
        PendingWrite moved = std::move(pending);
        EXPECT_FALSE(pending);
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
}

// `meanwhile` changes the file between the read and the write; `after` is the content expected
// afterwards, or nothing if the file should not exist.
TEST(WriteIfUnchanged, WritesOnlyTheFileAsItWasRead) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> meanwhile;
        bool written;
        std::optional<std::string> after;  // nothing: no file
    };
    const Case cases[] = {
        {"unchanged", [](auto&) {}, true, "new"},
        {"changed by someone else", [](auto& path) { writeFile(path, "someone's"); }, false,
         "someone's"},
        {"deleted", [](auto& path) { ::unlink(path.c_str()); }, false, std::nullopt},
        {"replaced by another file",
         [](auto& path) {
             // The replacement has the same content, "old", but is a different file, so a check of
             // content alone would pass; the write must still be refused.
             writeFile(path + ".other", "old");
             ::rename((path + ".other").c_str(), path.c_str());
         },
         false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder / "x.txt";
        writeFile(path, "old");
        const FileRead read = FileAccess().read(Text(path));
        ASSERT_TRUE(read.ok());
        c.meanwhile(path);
        const ByteBuffer content("new");
        FileAccess files;
        // The state kept from the read is what the file must still match at the time of the write.
        EXPECT_EQ(writeIfUnchanged(files, Text(path), read.state,
                                   std::span<const ByteBuffer>(&content, 1)),
                  c.written);
        // Whether the file exists afterwards must match whether the case expects content.
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, c.after.has_value());
        if (c.after) {
            EXPECT_EQ(readFile(path), *c.after);
        }
    }
}

// The expected state is given at preparation, but the change comes after the flush, so the check
// has to be made again when publishing.
TEST(WriteIfUnchanged, AChangeBetweenPreparingAndPublishingIsCaught) {
    TempFolder folder;
    const std::string path = folder / "x.txt";
    writeFile(path, "old");
    FileAccess files;
    const FileRead read = files.read(Text(path));
    const ByteBuffer content("new");
    PendingWrite pending =
        files.prepare(Text(path), &read.state, std::span<const ByteBuffer>(&content, 1));
    ASSERT_TRUE(pending);
    ASSERT_TRUE(files.flush(pending));
    // The change comes after the data is on disk and before the rename, so publishing must see it
    // and leave the other writer's content in place.
    writeFile(path, "someone's");
    EXPECT_FALSE(files.publish(pending));
    EXPECT_EQ(readFile(path), "someone's");
}

}  // namespace
}  // namespace pelloran
