// The journal is its user's alone: no other local user can read the old bytes it keeps, nor
// take away or replace the folder it lives in.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "file_helpers.h"
#include "journal/journal_files.h"
#include "journal_support.h"
#include "temp_folder.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

// A local user made for the case and removed after it; only root can make one.
class OtherUser {
public:
    OtherUser() : name_("pelloran-t" + std::to_string(::getpid())) {
        if (::geteuid() != 0) return;
        const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin " +
                                name_ + " >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) return;
        if (const struct passwd* user = ::getpwnam(name_.c_str())) {
            uid_ = user->pw_uid;
            gid_ = user->pw_gid;
            made_ = true;
        }
    }
    ~OtherUser() {
        if (made_) std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool made() const { return made_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // `step` run in a child process as this user alone.
    bool runs(const std::function<bool()>& step) const {
        const pid_t child = ::fork();
        if (child == 0) {
            const bool became = ::setgroups(0, nullptr) == 0 &&
                                ::setresgid(gid_, gid_, gid_) == 0 &&
                                ::setresuid(uid_, uid_, uid_) == 0;
            ::_exit(became && step() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

Text refusal(const fs::path& folder, const fs::path& where) {
    return concat(
        gbkLiteral("撤销记录文件夹"), journal::shownPath(folder), gbkLiteral("所在的文件夹"),
        journal::shownPath(where),
        gbkLiteral("允许其他用户写入或改名，不能使用：请换一个只有自己和系统可以写入的位置"));
}

std::optional<Text> openFailure(const fs::path& folder) {
    JournalSettings settings;
    settings.folder = folder;
    Text failure;
    if (Journal::open(settings, failure)) return std::nullopt;
    return failure;
}

TEST(JournalPrivacy, AJournalFolderOthersCanListIsRefused) {
    TempFolder root;
    const fs::path folder = root / "journal";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);  // as a plain mkdir makes it
    EXPECT_EQ(openFailure(folder),
              concat(gbkLiteral("撤销记录文件夹"), journal::shownPath(folder),
                     gbkLiteral(
                         "允许其他用户进入或列出，不能使用：请改为只有自己可以访问（chmod 700）")));
}

// Cases with another user, skipped only where none can be made.
class WithOtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!other.made()) GTEST_SKIP() << "no other local user can be made here";
    }
    const OtherUser other;
    TempFolder root;
};

TEST_F(WithOtherUser, AFolderTheyCanChangeOnTheWayIsRefused) {
    const fs::path theirs = root / "theirs";
    const fs::path open = root / "open";
    const fs::path sticky = root / "sticky";
    const fs::path theirSticky = root / "their-sticky";
    for (const fs::path& made : {theirs, open, sticky, theirSticky}) fs::create_directory(made);
    ASSERT_EQ(::chown(theirs.c_str(), other.uid(), other.gid()), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);  // as /tmp
    ASSERT_EQ(::chown(theirSticky.c_str(), other.uid(), other.gid()), 0);
    ASSERT_EQ(::chmod(theirSticky.c_str(), 01777), 0);
    // A link on the way is as safe as its own folder and the path it leads to.
    fs::create_directory_symlink(theirs, root / "to-theirs");
    fs::create_directory_symlink(sticky, root / "to-sticky");

    const struct {
        fs::path folder;
        std::optional<fs::path> unsafe;  // the folder named in the refusal
    } kCases[] = {
        {theirs / "journal", theirs},
        {theirs / "deeper" / "journal", theirs},
        {open / "journal", open},
        {theirSticky / "journal", theirSticky},
        {fs::path(root / "to-theirs") / "journal", theirs},
        {sticky / "journal", std::nullopt},
        {fs::path(root / "to-sticky") / "journal", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.folder.string());
        const std::optional<Text> failure = openFailure(c.folder);
        if (c.unsafe) {
            EXPECT_EQ(failure, refusal(c.folder, *c.unsafe));
        } else {
            EXPECT_EQ(failure, std::nullopt);
        }
    }
}

TEST_F(WithOtherUser, TheyCannotReadTheOldBytesEvenWhereTheFolderIsOpenedLater) {
    const fs::path folder = root / "files";
    const fs::path journalFolder = root / "journal";
    fs::create_directory(folder);
    const std::string small = folder / "small.txt";
    const std::string large = folder / "large.txt";
    ASSERT_TRUE(writeFile(small, "secret"));
    ASSERT_TRUE(writeFile(large, std::string(300000, 's')));
    for (const std::string& path : {small, large}) ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    std::string id;
    {
        std::optional<Journal> journal = openJournal(journalFolder);
        ASSERT_TRUE(journal);
        StartedRun run = journal->startRun(describedRun(folder), 300006);
        ASSERT_TRUE(run.journal);
        FileAccess files;
        for (const std::string& path : {small, large}) {
            ASSERT_EQ(journaledWrite(files, *run.journal, gbkPath(path), "new"), std::nullopt);
        }
        id = run.journal->id();
    }
    // Even with every folder on the way opened to others, what is kept is not theirs to read.
    for (const fs::path& opened : {fs::path(root.path()), journalFolder}) {
        ASSERT_EQ(::chmod(opened.c_str(), 0755), 0);
    }
    for (const char* kept : {".old0", ".data", ".index"}) {
        const fs::path path = journalFolder / (id + kept);
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(other.runs([&] {
            return ::access(path.c_str(), R_OK) != 0 && errno == EACCES;
        })) << path;
    }
}

}  // namespace
}  // namespace pelloran::testing
