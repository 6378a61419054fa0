// The machine loses power while a journaled write or an undo is running. The guest
// (tests/guest) runs pelloran-cli on an ext4 disk image that also holds the journal, and is
// killed at a random moment; after the file system's own check, an undo brings back every
// file's old bytes exactly, and leaves no temporary file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "files/temporary_names.h"
#include "filesystem_images.h"
#include "guest_boot.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;
using Clock = GuestClock;

// With cutAfter set, bootGuest is asked to cut the guest's power that long into the job; left
// empty, the guest runs the job through to its end mark, and the returned Boot reports whether it
// started, whether it ended and how long the timed step took.
Boot boot(const std::string& image, const std::string& job,
          std::optional<Clock::duration> cutAfter = {}) {
    return bootGuest(PELLORAN_GUEST_SCRIPT, image, job, cutAfter);
}

// Unset gives 4 rounds; once set, a value below 1 or one atoi cannot read gives 1. Each round
// boots the guest four times: a cut boot and an undo boot, for the write and again for the undo.
int cutsFromEnvironment() {
    const char* cuts = std::getenv("PELLORAN_POWER_CUTS");
    return cuts ? std::max(1, std::atoi(cuts)) : 4;
}

// Each case gets a fresh folder of 300 generated files on an ext4 image and two shell jobs for the
// guest. Every boot works on a copy of an image, so the pristine and written images are never
// changed.
class JournalPowerCut : public ::testing::Test {
protected:
    void SetUp() override {
        // Mounting the image inside the guest is done as root, so without root the whole case is
        // skipped rather than failed.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount in the guest";
        for (const char* program : {"mkfs.ext4", "e2fsck", "debugfs", "qemu-system-x86_64"}) {
            if (!haveProgram(program)) GTEST_SKIP() << "missing " << program;
        }
        if (exitStatusOf({PELLORAN_GUEST_SCRIPT, "--check"}) != 0) {
            GTEST_SKIP() << "no guest kernel (scripts/deps.sh installs one)";
        }
        // Small files copied into the journal, large ones kept by a second name.
        std::mt19937 random(seed);
        fs::create_directories(scratch / "staging/cut");
        for (int i = 0; i < 300; ++i) {
            // Nine files reach the large size (i = 3, 40, 77 and so on, up to 299). Because
            // content grows by whole lines, each size is only a floor and a file can overshoot it
            // by one line.
            const std::size_t size = i % 37 == 3 ? 300000 : 40 + random() % 2000;
            std::string content;
            while (content.size() < size) content += "中文 line " + std::to_string(random()) + "\n";
            // Every third name starts with Chinese characters, so non-ASCII names go through the
            // write and the undo as well.
            const std::string name = (i % 3 == 0 ? "中文" : "f") + std::to_string(i) + ".txt";
            writeFile(scratch / ("staging/cut/" + name), content);
            // before holds each file's exact bytes by name, and is what expectEveryFileOld
            // compares against.
            before[name] = content;
        }
        pristine = scratch / "pristine.img";
        disk = scratch / "disk.img";
        // The -d option fills the 256 MB image from the staging folder, so the files sit under
        // /cut at the image's root.
        ASSERT_EQ(exitStatusOf({"mkfs.ext4", "-q", "-d", scratch / "staging", pristine, "256M"}),
                  0);
        // The journal lives on the same image as the files, so a cut hits both at once.
        const std::string journal = "/tmp/disk/journal";
        // set -e stops the job if the mount fails. The journal folder is made with mode 700
        // because the journal refuses a folder other users can list.
        const std::string prologue =
            "set -e\nmkdir -p /tmp/disk\nmount -t ext4 /dev/vda /tmp/disk\n"
            "mkdir -p -m 700 " +
            journal + "\n";
        const std::string cli =
            std::string("'") + PELLORAN_CLI + "' -q --undo-dir " + journal + " ";
        writeJob = scratch / "write.sh";
        // The start and end marks bracket the command so that only it is timed. With || true, a
        // run that reports a failure still lets set -e reach the end mark and the unmount.
        std::ofstream(writeJob) << prologue << "echo " << kStart << "\n"
                                << cli << "--write 中文 《中文》 /tmp/disk/cut || true\n"
                                << "echo " << kEnd << "\numount /tmp/disk\n";
        undoJob = scratch / "undo.sh";
        // After the undo, the job lists the runs, so their states show in the guest's console
        // output.
        std::ofstream(undoJob) << prologue << "echo " << kStart << "\n"
                               << "'" << PELLORAN_CLI << "' undo --write --undo-dir " << journal
                               << " || true\necho " << kEnd << "\n'" << PELLORAN_CLI
                               << "' runs --undo-dir " << journal << "\numount /tmp/disk\n";
    }

    // What the image's folder holds now: each file's bytes by name.
    std::map<std::string, std::string> folderOnDisk() {
        const fs::path out = scratch / "after";
        fs::remove_all(out);
        fs::create_directory(out);
        EXPECT_EQ(exitStatusOf({"debugfs", "-R", "rdump /cut " + out.string(), disk}), 0);
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(out / "cut")) {
            files[entry.path().filename().string()] = readFile(entry.path());
        }
        return files;
    }

    // Every file back as it was, and nothing else in the folder.
    void expectEveryFileOld(const std::string& when) {
        const std::map<std::string, std::string> now = folderOnDisk();
        int wrong = 0;
        for (const auto& [name, bytes] : now) {
            EXPECT_FALSE(isTemporaryName(name)) << name << " left " << when;
            const auto it = before.find(name);
            // A name that was not in the staging set counts as wrong as well.
            if (it == before.end() || it->second != bytes) ++wrong;
        }
        EXPECT_EQ(now.size(), before.size()) << when;
        EXPECT_EQ(wrong, 0) << "files not back to their old bytes " << when;
    }

    // With -fy, e2fsck checks even a clean file system and answers yes to every repair. Exit 0
    // means nothing was changed and 1 means errors were corrected.
    int repair() { return exitStatusOf({"e2fsck", "-fy", disk}); }

    // The seed drives both the generated files and the cut moments, and is printed when the case
    // starts.
    const unsigned seed = std::random_device()();
    TempFolder scratch;
    std::map<std::string, std::string> before;
    std::string pristine, disk, writeJob, undoJob;
};

TEST_F(JournalPowerCut, AnUndoAfterACutDuringAWriteOrAnUndoBringsBackEveryFile) {
    std::cout << "seed " << seed << "\n";
    // Uncut, to learn how long each step takes.
    fs::copy_file(pristine, disk, fs::copy_options::overwrite_existing);
    // An uncut write gives the write step's time, which bounds the random cut moments below.
    const Boot write = boot(disk, writeJob);
    ASSERT_TRUE(write.ended) << write.console;
    // Without a change, an undo check would pass without proving anything.
    ASSERT_NE(folderOnDisk(), before);
    // The image after a whole write is the starting point for cuts during the undo.
    const std::string written = scratch / "written.img";
    fs::copy_file(disk, written, fs::copy_options::overwrite_existing);
    const Boot undo = boot(disk, undoJob);
    ASSERT_TRUE(undo.ended) << undo.console;
    expectEveryFileOld("after an uncut undo");

    std::mt19937 random(seed);
    // A uniform draw in [0, step] microseconds, where the +1 keeps a zero-length step from
    // dividing by zero. For example, a step of 2.5 ms gives us = 2500 and a draw between 0 and
    // 2500 µs.
    const auto cutWithin = [&](Clock::duration step) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(step).count();
        return std::chrono::microseconds(random() % (us + 1));
    };
    // Only a start is required of the cut boot, since it never reaches its end mark. A repair that
    // is clean or corrected, then an uncut undo, must bring every file back.
    const auto cutThenUndo = [&](const std::string& image, const std::string& job,
                                 Clock::duration at, const std::string& what) {
        fs::copy_file(image, disk, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(boot(disk, job, at).started);
        ASSERT_LE(repair(), 1);
        const Boot after = boot(disk, undoJob);
        ASSERT_TRUE(after.ended) << after.console;
        expectEveryFileOld(
            "after a cut " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at).count()) +
            " ms into " + what);
    };
    const int cuts = cutsFromEnvironment();
    // The rounds stop at the first failure so that its messages are not buried under later rounds.
    for (int k = 0; k < cuts && !HasFailure(); ++k) {
        // Cut during the write, then an undo; cut during the undo of a whole write, then the
        // undo again.
        const auto at = cutWithin(write.stepTime);
        cutThenUndo(pristine, writeJob, at, "the write");
        const auto undoAt = cutWithin(undo.stepTime);
        cutThenUndo(written, undoJob, undoAt, "the undo");
        // Dividing the microsecond counts by 1000 gives the milliseconds shown.
        std::cout << "cut " << at.count() / 1000 << " ms into the write and "
                  << undoAt.count() / 1000 << " ms into the undo: every file back\n";
    }
}

}  // namespace
}  // namespace pelloran::testing
