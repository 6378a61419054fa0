// Files the run may not write, or may not even read: read-only ones, other users' ones,
// immutable ones and ones another process has locked. Each is left untouched and reported;
// the files around it are done.

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "child_processes.h"
#include "fault_support.h"
#include "file_system_states.h"

namespace pelloran::testing {
namespace {

struct AccessCase {
    const char* what;
    bool unprivileged;  // the run as the user nobody, in a folder nobody may write
    // Makes x.txt what the case is about; what it returns lives through the run (nothing
    // when the case cannot be arranged here).
    std::function<std::shared_ptr<void>(const std::string& path)> arrange;
    const char* message;
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.what; }

std::shared_ptr<void> nothingToHold() { return std::make_shared<int>(0); }

std::shared_ptr<void> withMode(const std::string& path, uid_t owner, mode_t mode) {
    if (::chown(path.c_str(), owner, owner) != 0 || ::chmod(path.c_str(), mode) != 0) {
        return nullptr;
    }
    return nothingToHold();
}

std::shared_ptr<void> withInodeFlag(const std::string& path, int flag) {
    auto set = std::make_shared<InodeFlag>(path, flag);
    return set->set() ? set : nullptr;
}

std::shared_ptr<void> lockedByAnotherProcess(const std::string& path, int operation) {
    auto holder = std::make_shared<LockHolder>(path, operation);
    return holder->locked() ? holder : nullptr;
}

class Access : public ::testing::TestWithParam<AccessCase> {};

TEST_P(Access, TheFileIsLeftUntouchedAndReported) {
    const AccessCase& c = GetParam();
    if (c.unprivileged && ::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to become nobody";
    FaultFolder folder;
    folder.add("a.txt", Form::utf8, U"a 中文");
    folder.add("x.txt", Form::gbk, U"x 中文", c.message);
    folder.add("z.txt", Form::utf16le, U"z 中文");
    if (c.unprivileged) {
        ASSERT_EQ(::chmod(folder.scratch.path().c_str(), 0755), 0);
        for (const char* name : {"", "/a.txt", "/z.txt"}) {
            ASSERT_EQ(::chown((folder.folder() + name).c_str(), kNobody, kNobody), 0);
        }
    }
    const std::shared_ptr<void> held = c.arrange(folder.path("x.txt"));
    if (!held) GTEST_SKIP() << "skipped: " << c.what << " cannot be arranged here";
    Listed listed = folder.list();

    const ChildRun run = runInChild(listed, [&] { return !c.unprivileged || becomeNobody(); });
    ASSERT_TRUE(run.ended);
    const Verdict verdict = folder.judge(run.messages);
    expectOracleHeld(folder, verdict, run.messages);
    EXPECT_EQ(verdict.done, 2);
    EXPECT_EQ(run.messages.size(), 2u) << describeMessages(run.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Access,
    ::testing::Values(
        // Read-only means the owner's write bit is clear, for root too (the tests run as
        // root in CI).
        AccessCase{"ReadOnly", false, [](auto& p) { return withMode(p, ::geteuid(), 0444); },
                   "写入失败：文件为只读"},
        AccessCase{"ReadOnlyUnprivileged", true, [](auto& p) { return withMode(p, kNobody, 0444); },
                   "写入失败：文件为只读"},
        // The folder would let the rename through; the file itself may not be written.
        AccessCase{"AnotherUsersFileUnprivileged", true,
                   [](auto& p) { return withMode(p, 0, 0644); }, "写入失败：没有权限"},
        AccessCase{"UnreadableUnprivileged", true, [](auto& p) { return withMode(p, 0, 0600); },
                   "读取失败：没有权限"},
        AccessCase{"Immutable", false, [](auto& p) { return withInodeFlag(p, FS_IMMUTABLE_FL); },
                   "写入失败：文件为只读"},
        AccessCase{"AppendOnly", false, [](auto& p) { return withInodeFlag(p, FS_APPEND_FL); },
                   "写入失败：文件为只读"},
        AccessCase{"LockedByAnotherProcess", false,
                   [](auto& p) { return lockedByAnotherProcess(p, LOCK_EX); },
                   "读取失败：文件正被其他程序使用"},
        // Another reader may go on reading, but the file may not change under it.
        AccessCase{"BeingReadByAnotherProcess", false,
                   [](auto& p) { return lockedByAnotherProcess(p, LOCK_SH); },
                   "写入失败：文件正被其他程序使用"}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return info.param.what; });

}  // namespace
}  // namespace pelloran::testing
