// What a rewritten file keeps besides its content, judged by the outcome: a file system that
// refuses to set a mode, an owner or an extended attribute stops the write only when the new
// file does not end up as the original was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "fault_support.h"
#include "file_system_states.h"
#include "files/file_access.h"
#include "files/testing.h"
#include "recording_calls.h"

namespace pelloran::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr std::uint32_t kAnyone = 0xFFFFFFFF;

// Owner rw, user 1000 r, group r, mask r, others nothing: mode 0640.
const std::string kReaderAcl = accessControlList({{0x01, 6, kAnyone},
                                                  {0x02, 4, 1000},
                                                  {0x04, 4, kAnyone},
                                                  {0x10, 4, kAnyone},
                                                  {0x20, 0, kAnyone}});
// A folder's default ACL that gives every new file one of its own.
const std::string kFolderDefault = accessControlList({{0x01, 7, kAnyone},
                                                      {0x02, 7, 1000},
                                                      {0x04, 7, kAnyone},
                                                      {0x10, 7, kAnyone},
                                                      {0x20, 0, kAnyone}});

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

struct MetadataCase {
    const char* what;
    // Lays out the folder and its file x.txt ("old"); false when this system cannot.
    std::function<bool(const TempFolder& folder, const std::string& file)> lay;
    std::function<void(RecordingCalls&)> refuse;
    bool written;
};

void PrintTo(const MetadataCase& c, std::ostream* out) { *out << c.what; }

// The temporary file of x.txt.
const char* const kTemp = "/.x.txt.pelloran-";

bool createFile(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "old", 3) == 3;
    return ::close(fd) == 0 && ok && ::chmod(path.c_str(), mode) == 0;
}

class RefusedMetadata : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(RefusedMetadata, StopsTheWriteOnlyWhenTheNewFileWouldDiffer) {
    const MetadataCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "x.txt";
    if (!c.lay(folder, path)) {
        GTEST_SKIP() << "cannot lay out the case here: it needs root (another user's file) or "
                        "ACLs and user attributes in /tmp";
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string aclBefore = attribute(path, "system.posix_acl_access");
    const std::string noteBefore = attribute(path, "user.note");

    RecordingCalls calls;
    c.refuse(calls);
    FileAccess files(calls);
    const ByteBuffer content(std::string_view("new"));
    EXPECT_EQ(write(files, Text(path), std::span<const ByteBuffer>(&content, 1)), c.written);

    EXPECT_EQ(readFile(path), c.written ? "new" : "old");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(attribute(path, "user.note"), noteBefore);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"x.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Properties, RefusedMetadata,
    ::testing::Values(
        // Mode. The temporary file starts as 0600: a refusal matters only for another mode.
        MetadataCase{
            "ModeRefusedYetAlreadyTheSame",
            [](const TempFolder&, const std::string& file) { return createFile(file, 0600); },
            [](RecordingCalls& c) { c.fail("fchmod", ENOSYS, 0, kTemp); }, true},
        MetadataCase{
            "ModeRefusedAndDifferent",
            [](const TempFolder&, const std::string& file) { return createFile(file, 0644); },
            [](RecordingCalls& c) { c.fail("fchmod", ENOSYS, 0, kTemp); }, false},
        // Owner and group: where they cannot be set, the file belongs to whoever runs the tool.
        MetadataCase{"OwnerRefused",
                     [](const TempFolder&, const std::string& file) {
                         return createFile(file, 0644) &&
                                ::chown(file.c_str(), kNobody, kNobody) == 0;
                     },
                     [](RecordingCalls& c) { c.fail("fchown", ENOSYS, 0, kTemp); }, true},
        // Extended attributes.
        MetadataCase{
            "AttributesKeptNowhere",
            [](const TempFolder&, const std::string& file) { return createFile(file, 0600); },
            [](RecordingCalls& c) { c.fail("flistxattr", ENOTSUP); }, true},
        MetadataCase{
            "AttributesUnreadable",
            [](const TempFolder&, const std::string& file) { return createFile(file, 0600); },
            [](RecordingCalls& c) { c.fail("flistxattr", EIO, 0, "/x.txt"); }, false},
        MetadataCase{"AttributeRefused",
                     [](const TempFolder&, const std::string& file) {
                         return createFile(file, 0600) &&
                                ::setxattr(file.c_str(), "user.note", "kept", 4, 0) == 0;
                     },
                     [](RecordingCalls& c) { c.fail("fsetxattr", ENOTSUP, 0, kTemp); }, false},
        // ACLs. A folder's default ACL gives the new file the same ACL as the original, which
        // was created there alike: a refusal to set it again loses nothing.
        MetadataCase{"AclRefusedYetInheritedAlike",
                     [](const TempFolder& folder, const std::string& file) {
                         return ::setxattr(folder.path().c_str(), "system.posix_acl_default",
                                           kFolderDefault.data(), kFolderDefault.size(), 0) == 0 &&
                                createFile(file, 0600) &&
                                !attribute(file, "system.posix_acl_access").empty();
                     },
                     [](RecordingCalls& c) { c.fail("fsetxattr", ENOTSUP, 0, kTemp); }, true},
        MetadataCase{"AclRefusedAndDifferent",
                     [](const TempFolder&, const std::string& file) {
                         return createFile(file, 0640) &&
                                ::setxattr(file.c_str(), "system.posix_acl_access",
                                           kReaderAcl.data(), kReaderAcl.size(), 0) == 0;
                     },
                     [](RecordingCalls& c) { c.fail("fsetxattr", ENOTSUP, 0, kTemp); }, false},
        // An ACL the folder gives new files, which the original (older than it) lacks.
        MetadataCase{"InheritedAclCannotBeRemoved",
                     [](const TempFolder& folder, const std::string& file) {
                         return createFile(file, 0600) &&
                                ::setxattr(folder.path().c_str(), "system.posix_acl_default",
                                           kFolderDefault.data(), kFolderDefault.size(), 0) == 0;
                     },
                     [](RecordingCalls& c) { c.fail("fremovexattr", ENOTSUP, 0, kTemp); }, false}),
    [](const ::testing::TestParamInfo<MetadataCase>& info) { return info.param.what; });

}  // namespace
}  // namespace pelloran::testing
