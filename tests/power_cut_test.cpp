// The machine loses power in the middle of a run. A Debian 12 kernel (tests/guest) runs the run on
// a disk image and is killed at random moments, losing whatever it had not yet written to the
// image, as a power cut does. After the file system's own check, every file holds its old or its
// new bytes, and the next run leaves no temporary file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fault_support.h"
#include "filesystem_images.h"
#include "guest_boot.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

struct CutFileSystem {
    const char* name;
    const char* checker;  // repairs the image as the system does at boot after a power cut
    // More than one batch of writes where the run is quick, so that cuts land between renames;
    // fewer on FAT mounted with `flush`, which takes about 100 ms a file here.
    int files;
};

void PrintTo(const CutFileSystem& kind, std::ostream* out) { *out << kind.name; }

constexpr CutFileSystem kCutVfat{"vfat", "fsck.fat", 60};
constexpr CutFileSystem kCutExt4{"ext4", "e2fsck", 300};

int cutsFromEnvironment() {
    const char* cuts = std::getenv("PELLORAN_POWER_CUTS");
    return cuts ? std::max(1, std::atoi(cuts)) : 6;
}

/// Boots the guest on `image` to run `job`; cuts the power `cutAfter` into the run.
Boot boot(const std::string& image, const std::string& job,
          std::optional<GuestClock::duration> cutAfter = {}) {
    return bootGuest(PELLORAN_GUEST_SCRIPT, image, job, cutAfter);
}

class PowerCut : public ::testing::TestWithParam<CutFileSystem> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount in the guest";
        for (const char* program : {"mkfs.vfat", "mcopy", "fsck.fat", "mkfs.ext4", "e2fsck",
                                    "debugfs", "qemu-system-x86_64"}) {
            if (!haveProgram(program)) GTEST_SKIP() << "missing " << program;
        }
        if (exitStatusOf({PELLORAN_GUEST_SCRIPT, "--check"}) != 0) {
            GTEST_SKIP() << "no guest kernel (scripts/deps.sh installs one)";
        }
        plan();
        pristine = scratch / "pristine.img";
        disk = scratch / "disk.img";
        ASSERT_TRUE(makeImage()) << "cannot make the " << GetParam().name << " image";
        ASSERT_TRUE(extract(pristine, "before"));
        before = snapshot(scratch / "before/cut");
        ASSERT_EQ(before.size(), expectations.size());

        const std::string options =
            std::string(GetParam().name) == "vfat" ? desktopMountOptions("vfat") : "";
        job = scratch / "job.sh";
        std::ofstream(job) << "exec '" << PELLORAN_POWER_CUT_GUEST << "' /dev/vda "
                           << GetParam().name << " '" << options << "' cut\n";
    }

    // Small files of every form, two large ones so that a cut can land mid-write, Chinese names.
    void plan() {
        std::mt19937 random(seed);
        static constexpr Form kForms[] = {Form::utf8,    Form::gbk,     Form::utf16le, Form::utf8,
                                          Form::utf16be, Form::utf32le, Form::gbk,     Form::utf8};
        fs::create_directories(scratch / "staging/cut");
        for (int i = 0; i < GetParam().files; ++i) {
            const std::size_t length = i % 29 == 5 ? 120000 : 40 + random() % 400;
            const PlannedFile file =
                planFile(kForms[static_cast<std::size_t>(i) % std::size(kForms)],
                         randomText(random, length));
            char name[32];
            std::snprintf(name, sizeof name, i % 3 == 0 ? "中文%03d.txt" : "f%03d.txt", i);
            writeFile(scratch / ("staging/cut/" + std::string(name)), file.before);
            expectations.push_back({{}, name, file.before, file.after, {}});
        }
    }

    bool makeImage() {
        const std::string staging = scratch / "staging";
        if (std::string(GetParam().name) == "ext4") {
            return exitStatusOf({"mkfs.ext4", "-q", "-d", staging, pristine, "128M"}) == 0;
        }
        return exitStatusOf({"truncate", "-s", "64M", pristine}) == 0 &&
               exitStatusOf({"mkfs.vfat", "-F", "32", pristine}) == 0 &&
               exitStatusOf({"env", "MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8", "mcopy", "-s", "-i",
                             pristine, staging + "/cut", "::"}) == 0;
    }

    // Copies the folder off the image, with the image's own tools: this kernel has no FAT.
    bool extract(const std::string& image, const std::string& to) {
        const fs::path out = scratch / to;
        std::error_code ignored;
        fs::remove_all(out, ignored);
        fs::create_directory(out);
        if (std::string(GetParam().name) == "ext4") {
            return exitStatusOf({"debugfs", "-R", "rdump /cut " + out.string(), image}) == 0;
        }
        return exitStatusOf({"env", "MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8", "mcopy", "-s", "-n",
                             "-i", image, "::/cut", out.string()}) == 0;
    }

    // The check the system runs at the next boot: 0 clean, 1 repaired; more is a failure.
    int repair() {
        if (std::string(GetParam().name) == "ext4") return exitStatusOf({"e2fsck", "-fy", disk});
        return exitStatusOf({"fsck.fat", "-a", "-w", disk});
    }

    Verdict judgeDisk(const std::optional<std::vector<Text>>& messages = {}) {
        if (!extract(disk, "after")) return {{"cannot copy the folder off the image"}};
        return judge(before, snapshot(scratch / "after/cut"), expectations, messages);
    }

    const unsigned seed = std::random_device()();
    TempFolder scratch;
    std::vector<Expectation> expectations;
    Tree before;
    std::string pristine;
    std::string disk;
    std::string job;
};

TEST_P(PowerCut, EveryFileHoldsItsOldOrItsNewBytesAfterTheCheck) {
    std::cout << "seed " << seed << "\n";
    int changing = 0;
    for (const Expectation& e : expectations) changing += e.after != e.before;

    // A run left alone does every file, and tells how long a run takes.
    fs::copy_file(pristine, disk, fs::copy_options::overwrite_existing);
    const Boot whole = boot(disk, job);
    ASSERT_TRUE(whole.ended) << whole.console;
    EXPECT_LE(repair(), 1);
    Verdict verdict = judgeDisk();
    EXPECT_TRUE(verdict.faults.empty()) << describeFaults(verdict.faults);
    EXPECT_EQ(verdict.done, changing);
    EXPECT_EQ(verdict.temporaries, 0);

    std::mt19937 random(seed);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(whole.stepTime);
    int cutMidRun = 0;
    int repaired = 0;
    int temporaries = 0;
    const int cuts = cutsFromEnvironment();
    for (int k = 0; k < cuts && !HasFailure(); ++k) {
        fs::copy_file(pristine, disk, fs::copy_options::overwrite_existing);
        const auto at = std::chrono::microseconds(random() % (runTime.count() + 1));
        const Boot cut = boot(disk, job, at);
        ASSERT_TRUE(cut.started) << cut.console;
        const int check = repair();
        ASSERT_LE(check, 1) << "the image could not be repaired after a cut at " << at.count()
                            << " µs";
        repaired += check == 1;
        verdict = judgeDisk();
        EXPECT_TRUE(verdict.faults.empty()) << "cut " << at.count() / 1000 << " ms into the run:\n"
                                            << describeFaults(verdict.faults);
        std::cout << "cut " << at.count() / 1000 << " ms into the run: " << verdict.done
                  << " done, " << verdict.kept << " kept, " << verdict.temporaries
                  << " temporary files\n";
        cutMidRun += cut.cut && verdict.done > 0 && verdict.done < changing;
        temporaries += verdict.temporaries;
    }

    // The next run, on what the last cut left, clears the temporary files that cut left. (It
    // does the files done before the cut once more: the user asked for that.)
    const Boot after = boot(disk, job);
    ASSERT_TRUE(after.ended) << after.console;
    ASSERT_TRUE(extract(disk, "after"));
    for (const auto& [path, entry] : snapshot(scratch / "after/cut")) {
        EXPECT_FALSE(isTemporaryName(path)) << path << " left after the next run";
    }

    std::cout << "outcome " << GetParam().name << ": a whole run " << runTime.count() / 1000
              << " ms; " << cuts << " cuts, " << cutMidRun << " with some files done and some "
              << "not, " << repaired << " repaired by " << GetParam().checker << ", " << temporaries
              << " temporary files left; none torn\n";
}

INSTANTIATE_TEST_SUITE_P(Guest, PowerCut, ::testing::Values(kCutVfat, kCutExt4),
                         [](const ::testing::TestParamInfo<CutFileSystem>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelloran::testing
