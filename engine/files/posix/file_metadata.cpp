#include "files/posix/file_metadata.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace pelloran {

namespace {

std::vector<std::string> extendedAttributeNames(SystemCalls& calls, int fd, bool& ok) {
    ok = true;
    std::vector<std::string> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = calls.flistxattr(fd, nullptr, 0);
        if (size < 0) {
            ok = errno == ENOTSUP;  // a file system without them: nothing to keep
            return names;
        }
        if (size == 0) return names;  // the usual case: no second call needed
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = calls.flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue;  // grew in between
        if (got < 0) break;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t end = list.find('\0', at);
            names.emplace_back(list, at, end - at);
            at = end + 1;
        }
        return names;
    }
    ok = false;
    return names;
}

// Security labels are the system's to set on a new file; failing to copy one is no loss.
bool mayBeLeftBehind(const std::string& name) { return name.rfind("security.", 0) == 0; }

// Whether `fd` holds `name` with exactly `value`. One byte more is asked for, so that a longer
// value shows as different.
bool holdsAttribute(SystemCalls& calls, int fd, const std::string& name, const std::string& value) {
    std::string held(value.size() + 1, '\0');
    const ssize_t size = calls.fgetxattr(fd, name.c_str(), held.data(), held.size());
    return size >= 0 && static_cast<std::size_t>(size) == value.size() &&
           held.compare(0, value.size(), value) == 0;
}

// Whether `fd` is without `name`, on a file system that keeps it or one that keeps none.
bool lacksAttribute(SystemCalls& calls, int fd, const std::string& name) {
    return calls.fgetxattr(fd, name.c_str(), nullptr, 0) < 0 &&
           (errno == ENODATA || errno == ENOTSUP);
}

// Gives `to` exactly the extended attributes of `from`: user attributes and ACLs (which live
// in system.posix_acl_access) among them; a default ACL of the folder may have given the new
// file one that the original does not have. What counts is the outcome: a copy or removal
// the file system refuses is no loss when `to` already ends up as `from`.
bool copyExtendedAttributes(SystemCalls& calls, int from, int to) {
    bool ok = false;
    const std::vector<std::string> names = extendedAttributeNames(calls, from, ok);
    if (!ok) return false;
    std::string value;
    for (const std::string& name : names) {
        ssize_t size = calls.fgetxattr(from, name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = calls.fgetxattr(from, name.c_str(), value.data(), value.size());
        }
        if (size < 0) {
            if (!mayBeLeftBehind(name)) return false;
            continue;
        }
        value.resize(static_cast<std::size_t>(size));
        if (calls.fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 &&
            !mayBeLeftBehind(name) && !holdsAttribute(calls, to, name, value)) {
            return false;
        }
    }
    const std::vector<std::string> inherited = extendedAttributeNames(calls, to, ok);
    if (!ok) return false;
    for (const std::string& name : inherited) {
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        if (calls.fremovexattr(to, name.c_str()) != 0 && !mayBeLeftBehind(name) &&
            !lacksAttribute(calls, to, name)) {
            return false;
        }
    }
    return true;
}

// Whether `fd` has the permission bits of `mode`.
bool hasMode(SystemCalls& calls, int fd, mode_t mode) {
    struct stat status {};
    return calls.fstat(fd, &status) == 0 && (status.st_mode & 07777) == (mode & 07777);
}

}  // namespace

bool copyMetadata(SystemCalls& calls, int from, const struct stat& original, int to) {
    // Owner and group as before where the process may set them (root may; an owner may keep
    // the group when it belongs to it). Where it may not, the rewritten file belongs to the
    // user who ran the tool and to that user's group (or the folder's, when the folder is
    // set-group-ID), as with `sed -i`; it is still written.
    if (calls.fchown(to, original.st_uid, original.st_gid) != 0) {
        calls.fchown(to, static_cast<uid_t>(-1), original.st_gid);
    }
    // After fchown, which clears the set-ID bits. A file system that keeps no modes (FAT
    // through FUSE) refuses to set one and shows every file with the same: the original's,
    // since it lives there too. Judged by the outcome, so a mode that could be kept and was
    // not still stops the write.
    if (calls.fchmod(to, original.st_mode & 07777) != 0 && !hasMode(calls, to, original.st_mode)) {
        return false;
    }
    return copyExtendedAttributes(calls, from, to);
}

}  // namespace pelloran
