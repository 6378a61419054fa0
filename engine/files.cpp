#include "files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "names.h"
#include "run_memory.h"

namespace pelloran {

namespace {

// An open descriptor, closed through the same calls that opened it.
class Descriptor {
public:
    Descriptor() noexcept = default;
    Descriptor(SystemCalls& calls, int fd) noexcept : calls_(&calls), fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : calls_(other.calls_), fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            calls_ = other.calls_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0) calls_->close(fd_);
        fd_ = -1;
    }

private:
    SystemCalls* calls_ = nullptr;
    int fd_ = -1;
};

// An open directory stream; closing it also closes its descriptor.
class Directory {
public:
    Directory(SystemCalls& calls, const char* path) noexcept : calls_(&calls) {
        const int fd = calls.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        dir_ = calls.fdopendir(fd);
        if (!dir_) calls.close(fd);
    }
    ~Directory() {
        if (dir_) calls_->closedir(dir_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool isOpen() const noexcept { return dir_ != nullptr; }
    int fd() const noexcept { return ::dirfd(dir_); }

    // Calls `visit` with every name the folder holds; false when the folder could not be read
    // to its end.
    template <typename Visit>
    bool forEachName(Visit&& visit) {
        for (;;) {
            errno = 0;
            const struct dirent* entry = calls_->readdir(dir_);
            if (!entry) return errno == 0;
            visit(std::string_view(entry->d_name), entry->d_type);
        }
    }

private:
    SystemCalls* calls_;
    DIR* dir_ = nullptr;
};

std::int64_t modifiedNs(const struct stat& status) noexcept {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
           status.st_mtim.tv_nsec;
}

bool sameState(const struct stat& status, const FileState& state) noexcept {
    return status.st_dev == state.device && status.st_ino == state.inode &&
           status.st_size == state.size && modifiedNs(status) == state.modifiedNs;
}

bool sameState(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           modifiedNs(a) == modifiedNs(b);
}

ReadFailure failureOf(int error) noexcept {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return ReadFailure::missing;
        case EACCES:
        case EPERM:
            return ReadFailure::noPermission;
        case EWOULDBLOCK:
            return ReadFailure::locked;
        default:
            return ReadFailure::ioError;
    }
}

bool isAsciiWithoutQuestionMark(std::string_view bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '?'; });
}

// True when some entry of the folder is listed as `component` only because characters of its
// name showed as '?': that text stands for a name that cannot be spelt, so it opens nothing,
// even where a file is literally named so. Every lossy name holds a '?', so only components
// with one come here, and only when a file so named exists or is to be created: opening
// ordinary names never scans a folder.
bool producedLossily(SystemCalls& calls, const std::string& folder, const Text& component) {
    Directory directory(calls, folder.empty() ? "." : folder.c_str());
    if (!directory.isOpen()) return false;
    bool found = false;
    directory.forEachName([&](std::string_view name, unsigned char) {
        // A listed name is never longer than the name it comes from.
        if (found || name.size() < component.size()) return;
        const ListedName listed = listedName(name);
        found = listed.lossy && listed.text == component;
    });
    return found;
}

// Appends the on-disk spelling of one component of a path to `mapped`, which holds the
// spelling of the folder so far (ending in '/' unless empty). False when the component names
// nothing that may be opened or created.
bool mapComponent(SystemCalls& calls, std::string& mapped, std::string_view component,
                  bool mayCreate) {
    if (component.empty() || component == "." || component == ".." ||
        isAsciiWithoutQuestionMark(component)) {
        mapped.append(component);
        return true;
    }
    const Text text(component);
    const std::vector<std::string> spellings = spellingsOf(text);
    if (spellings.empty()) return false;
    const auto exists = [&](const std::string& spelling) {
        struct stat status {};
        return calls.fstatat(AT_FDCWD, (mapped + spelling).c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
               0;
    };
    const std::string* chosen = &spellings.front();
    if (spellings.size() == 2) {
        // A folder may hold both the UTF-8 and the GBK spelling of one name; the text stands
        // for the one listed first. They are one name in Unicode, so their bytes decide the
        // order. With neither there, the UTF-8 one is the name to create.
        const std::string& utf8 = spellings[0];
        const std::string& gbk = spellings[1];
        if (gbk < utf8 ? exists(gbk) : !exists(utf8) && exists(gbk)) chosen = &gbk;
    }
    if (component.find('?') != std::string_view::npos && (mayCreate || exists(*chosen)) &&
        producedLossily(calls, mapped, text)) {
        return false;
    }
    mapped.append(*chosen);
    return true;
}

// The on-disk spelling of a GBK path, component by component; nothing when a component names
// nothing that may be opened (or, with `mayCreate`, created as the last component).
std::optional<std::string> mapPath(SystemCalls& calls, const Text& path, bool mayCreate = false) {
    const std::string_view bytes = path.bytes();
    std::string mapped;
    mapped.reserve(bytes.size() + bytes.size() / 2);
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = bytes.find('/', start);
        const bool last = slash == std::string_view::npos;
        if (!mapComponent(calls, mapped, bytes.substr(start, slash - start), mayCreate && last)) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) return mapped;
        mapped.push_back('/');
        start = slash + 1;
    }
}

// Splits an on-disk path into its folder ("." for none) and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<std::string> resolvedPath(SystemCalls& calls, const char* path) {
    char resolved[PATH_MAX];
    if (!calls.realpath(path, resolved)) return std::nullopt;
    return std::string(resolved);
}

// Reads to the end of the file: one read call may return less than asked (and never more than
// about 2 GiB), so a single call could silently cut the file.
bool readToEnd(SystemCalls& calls, int fd, std::string& buffer, std::size_t expectedSize) {
    // A file larger than memory gives the empty buffer, not the end of the process that a
    // failed allocation otherwise means: ask malloc, which does not end it, before the string.
    constexpr std::size_t kProbeFrom = std::size_t{64} << 20;
    if (expectedSize >= kProbeFrom && expectedSize >= buffer.capacity()) {
        void* probe = expectedSize < SIZE_MAX ? std::malloc(expectedSize + 1) : nullptr;
        if (!probe) return false;
        std::free(probe);
    }
    try {
        // The spare byte lets the read that meets the end of the file go without growing.
        // Growing a string zero-fills the new part only: a reused buffer that held a file of
        // about this size is not written twice.
        reserveLarge(buffer, expectedSize + 1);
        buffer.resize(expectedSize + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == buffer.size()) buffer.resize(filled + filled / 2 + 4096);
            const ssize_t got = calls.read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                buffer.clear();
                return false;
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        buffer.resize(filled);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    buffer.clear();
    return false;
}

// Writes every byte; a short write is retried for the rest, so that the call that cannot go
// on reports why (ENOSPC, EFBIG) instead of the file being cut short silently.
bool writeAll(SystemCalls& calls, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = calls.write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Temporary names never end in ".txt", so no listing picks one up as a file to process.
constexpr std::string_view kTemporaryMarker = ".pelloran-";
constexpr std::size_t kTemporarySuffixLength = 6;

bool isTemporaryName(std::string_view name) noexcept {
    if (name.size() < 1 + kTemporaryMarker.size() + kTemporarySuffixLength || name[0] != '.') {
        return false;
    }
    const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
    name.remove_suffix(kTemporarySuffixLength);
    return name.ends_with(kTemporaryMarker) &&
           std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string temporaryName(const std::string& target) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
    // Long names are cut so that the temporary name stays within NAME_MAX.
    std::string name(1, '.');
    name.append(target, 0, 200).append(kTemporaryMarker);
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    return name;
}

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

// Gives `to` exactly the extended attributes of `from`: user attributes and ACLs (which live
// in system.posix_acl_access) among them; a default ACL of the folder may have given the new
// file one that the original does not have.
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
        if (size < 0 || calls.fsetxattr(to, name.c_str(), value.data(),
                                        static_cast<std::size_t>(size), 0) != 0) {
            if (!mayBeLeftBehind(name)) return false;
        }
    }
    const std::vector<std::string> inherited = extendedAttributeNames(calls, to, ok);
    if (!ok) return false;
    for (const std::string& name : inherited) {
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        if (calls.fremovexattr(to, name.c_str()) != 0 && !mayBeLeftBehind(name)) return false;
    }
    return true;
}

// Kernels before 5.8 let syncfs report success even when writing back failed.
bool syncfsReportsErrors(SystemCalls& calls) {
    struct utsname name {};
    if (calls.uname(&name) != 0) return false;
    int major = 0;
    int minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
}

}  // namespace

class PendingWriteData {
public:
    explicit PendingWriteData(SystemCalls& calls) noexcept : calls(&calls) {}
    ~PendingWriteData() {
        temp.reset();
        if (!published && !tempName.empty()) calls->unlinkat(folder.get(), tempName.c_str(), 0);
    }
    PendingWriteData(const PendingWriteData&) = delete;
    PendingWriteData& operator=(const PendingWriteData&) = delete;

    SystemCalls* calls;
    Descriptor folder;  // the folder of the target, where the temporary file lives
    Descriptor target;  // the target opened to hold its lock while the write is on
    Descriptor temp;
    std::string targetName;
    std::string tempName;
    bool targetExisted = false;
    struct stat targetState {};  // as it was when the write was prepared
    dev_t device = 0;            // of the temporary file, to flush each file system once
    bool flushed = false;
    bool published = false;
};

class FindSearch {
public:
    struct Entry {
        std::string onDisk;
        Text listed;
        unsigned char type;
    };

    FindSearch(SystemCalls& calls, const char* folder) : directory(calls, folder) {}

    Directory directory;
    std::vector<Entry> entries;
    std::size_t next = 0;
};

FindState::FindState() noexcept = default;
FindState::~FindState() = default;
FindState::FindState(FindState&&) noexcept = default;
FindState& FindState::operator=(FindState&&) noexcept = default;

PendingWrite::PendingWrite() noexcept = default;
PendingWrite::~PendingWrite() = default;
PendingWrite::PendingWrite(PendingWrite&&) noexcept = default;
PendingWrite& PendingWrite::operator=(PendingWrite&&) noexcept = default;
bool PendingWrite::isFlushed() const noexcept { return data_ && data_->flushed; }

std::optional<std::string> FileAccess::onDiskPath(const Text& path, bool mayCreate) {
    const std::string_view bytes = path.bytes();
    const std::size_t slash = bytes.rfind('/');
    if (slash == std::string_view::npos) return mapPath(*calls_, path, mayCreate);
    const std::string_view folder = bytes.substr(0, slash);
    if (!mappedFolderText_ || *mappedFolderText_ != folder) {
        std::optional<std::string> mapped = mapPath(*calls_, Text(folder));
        if (!mapped) return std::nullopt;
        mappedFolderText_ = std::string(folder);
        mappedFolder_ = std::move(*mapped);
    }
    std::string onDisk = mappedFolder_ + '/';
    if (!mapComponent(*calls_, onDisk, bytes.substr(slash + 1), mayCreate)) return std::nullopt;
    return onDisk;
}

std::optional<std::string> FileAccess::resolvedFolder(const std::string& folder) {
    // Checked each time by identity: a folder has one real path, so a folder that is still
    // the same inode still resolves as before.
    struct stat status {};
    if (calls_->fstatat(AT_FDCWD, folder.c_str(), &status, 0) != 0) return std::nullopt;
    if (folder != resolvedFolderKey_ || status.st_dev != resolvedFolderDevice_ ||
        status.st_ino != resolvedFolderInode_) {
        std::optional<std::string> resolved = resolvedPath(*calls_, folder.c_str());
        if (!resolved) return std::nullopt;
        resolvedFolderKey_ = folder;
        resolvedFolder_ = std::move(*resolved);
        resolvedFolderDevice_ = status.st_dev;
        resolvedFolderInode_ = status.st_ino;
    }
    return resolvedFolder_;
}

FileRead FileAccess::read(const Text& path, std::string reuse) {
    FileRead result;
    const auto fail = [&](ReadFailure failure) {
        result.failure = failure;
        reuse.clear();
        result.bytes = ByteBuffer(std::move(reuse));  // hands the storage back for reuse
        return std::move(result);
    };
    if (path.empty()) return fail(ReadFailure::missing);
    const std::optional<std::string> onDisk = onDiskPath(path, false);
    if (!onDisk) return fail(ReadFailure::badName);

    // Only regular files are opened: opening a FIFO could block and opening a device could
    // act on it. O_NONBLOCK covers what is swapped in between the two looks.
    struct stat status {};
    if (calls_->fstatat(AT_FDCWD, onDisk->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(failureOf(errno));
    }
    const bool throughLink = S_ISLNK(status.st_mode);
    if (throughLink && calls_->fstatat(AT_FDCWD, onDisk->c_str(), &status, 0) != 0) {
        return fail(failureOf(errno));
    }
    if (!S_ISREG(status.st_mode)) return fail(ReadFailure::notRegularFile);
    Descriptor file(*calls_,
                    calls_->open(onDisk->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) return fail(failureOf(errno));
    struct stat opened {};
    if (calls_->fstat(file.get(), &opened) != 0) return fail(ReadFailure::ioError);
    if (!S_ISREG(opened.st_mode)) return fail(ReadFailure::notRegularFile);
    // Others may read meanwhile but not write. The lock is advisory: it keeps out writers
    // that take one (this tool, flock(1)), not a plain open. File systems without flock are
    // read unlocked.
    if (calls_->flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return fail(ReadFailure::locked);
    }
    if (!readToEnd(*calls_, file.get(), reuse, static_cast<std::size_t>(opened.st_size))) {
        return fail(ReadFailure::ioError);
    }

    std::optional<std::string> resolved;
    if (!throughLink && opened.st_dev == status.st_dev && opened.st_ino == status.st_ino) {
        const auto [folder, name] = splitPath(*onDisk);
        if (std::optional<std::string> real = resolvedFolder(folder)) {
            resolved = (*real == "/" ? "" : std::move(*real)) + "/" + name;
        }
    } else {
        resolved = resolvedPath(*calls_, onDisk->c_str());
    }
    if (!resolved) return fail(ReadFailure::ioError);

    // The state is the one from before the read, so a change while reading shows as a change.
    result.state = FileState{static_cast<std::uint64_t>(opened.st_dev),
                             static_cast<std::uint64_t>(opened.st_ino), opened.st_size,
                             modifiedNs(opened), std::move(*resolved)};
    result.bytes = ByteBuffer(std::move(reuse));
    return result;
}

PendingWrite FileAccess::prepare(const Text& path, const FileState* expected,
                                 std::span<const ByteBuffer> buffers) {
    return prepare(path, expected, [buffers](const ContentSink& sink) {
        return std::all_of(buffers.begin(), buffers.end(),
                           [&](const ByteBuffer& buffer) { return sink(buffer.bytes()); });
    });
}

PendingWrite FileAccess::prepare(const Text& path, const FileState* expected,
                                 const ContentSource& content) {
    PendingWrite pending;
    if (path.empty()) return pending;
    const std::optional<std::string> onDisk = onDiskPath(path, expected == nullptr);
    if (!onDisk) return pending;
    auto data = std::make_unique<PendingWriteData>(*calls_);
    auto [folderPath, name] = splitPath(*onDisk);
    if (name.empty() || name == "." || name == "..") return pending;
    data->folder =
        Descriptor(*calls_, calls_->open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data->folder.valid()) return pending;
    const int folder = data->folder.get();

    struct stat status {};
    if (calls_->fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        data->targetExisted = true;
        if (S_ISLNK(status.st_mode)) {
            // Written through only when the link leads to a file of the same folder, so that a
            // planted link cannot make the tool rewrite a file elsewhere. A dangling link fails
            // here too: it is never turned into a file.
            const std::optional<std::string> target = resolvedPath(*calls_, onDisk->c_str());
            const std::optional<std::string> realFolder = resolvedPath(*calls_, folderPath.c_str());
            if (!target || !realFolder) return pending;
            const auto [targetFolder, targetName] = splitPath(*target);
            if (targetFolder != *realFolder) return pending;
            name = targetName;
            if (calls_->fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                return pending;
            }
        }
        if (!S_ISREG(status.st_mode)) return pending;
    } else if (errno != ENOENT || expected) {
        return pending;  // a file that vanished since it was read is not created again
    }
    data->targetName = name;

    if (data->targetExisted) {
        data->target = Descriptor(
            *calls_, calls_->openat(folder, name.c_str(),
                                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (!data->target.valid() && errno == EACCES) {
            data->target = Descriptor(
                *calls_, calls_->openat(folder, name.c_str(),
                                        O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        }
        if (!data->target.valid()) return pending;
        const int target = data->target.get();
        if (calls_->fstat(target, &data->targetState) != 0 || !S_ISREG(data->targetState.st_mode) ||
            data->targetState.st_ino != status.st_ino ||
            data->targetState.st_dev != status.st_dev) {
            return pending;
        }
        if (expected && !sameState(data->targetState, *expected)) return pending;

        // Read-only as the owner's write bit says holds even for root, as the read-only
        // attribute does on Windows; beyond that, whatever keeps this process from writing.
        if ((data->targetState.st_mode & S_IWUSR) == 0) return pending;
        if (calls_->faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) return pending;
        int flags = 0;
        if (calls_->getInodeFlags(target, &flags) == 0 &&
            (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
            return pending;
        }
        // Nobody else may write while the new content is put in place. Advisory, like the
        // reader's lock: it excludes those who take one, not a plain open.
        if (calls_->flock(target, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return pending;
    }

    // An existing file's content is private until its permissions are copied; a new file gets
    // 0666 less the umask, as any newly created file.
    const mode_t createMode = data->targetExisted ? 0600 : 0666;
    for (int attempt = 0; attempt < 100 && !data->temp.valid(); ++attempt) {
        std::string tempName = temporaryName(name);
        data->temp = Descriptor(
            *calls_, calls_->openat(folder, tempName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (data->temp.valid()) {
            data->tempName = std::move(tempName);
        } else if (errno != EEXIST) {
            return pending;  // among others, a folder where no file may be created
        }
    }
    if (!data->temp.valid()) return pending;
    const int temp = data->temp.get();
    // Held while the temporary file lives: one left unlocked was left by a write that died.
    calls_->flock(temp, LOCK_EX | LOCK_NB);

    if (!content([&](std::string_view piece) { return writeAll(*calls_, temp, piece); })) {
        return pending;
    }

    if (data->targetExisted) {
        const struct stat& original = data->targetState;
        // Owner and group as before where the process may set them (root may; an owner may
        // keep the group when it belongs to it). Where it may not, the rewritten file belongs
        // to the user who ran the tool and to that user's group (or the folder's, when the
        // folder is set-group-ID), as with `sed -i`; it is still written.
        if (calls_->fchown(temp, original.st_uid, original.st_gid) != 0) {
            calls_->fchown(temp, static_cast<uid_t>(-1), original.st_gid);
        }
        // After fchown, which clears the set-ID bits.
        if (calls_->fchmod(temp, original.st_mode & 07777) != 0) return pending;
        if (!copyExtendedAttributes(*calls_, data->target.get(), temp)) return pending;
    }

    struct stat tempStatus {};
    if (calls_->fstat(temp, &tempStatus) != 0) return pending;
    data->device = tempStatus.st_dev;
    pending.data_ = std::move(data);
    return pending;
}

bool FileAccess::flush(PendingWrite& pending) {
    if (!pending || pending.data_->published) return false;
    PendingWriteData& data = *pending.data_;
    if (calls_->fsync(data.temp.get()) != 0) return false;
    data.flushed = true;
    return true;
}

bool FileAccess::flushFileSystem(PendingWrite& pending) {
    return flushFileSystem(std::span<PendingWrite>(&pending, 1));
}

bool FileAccess::flushFileSystem(std::span<PendingWrite> pendings) {
    if (!syncfsReportsErrors(*calls_)) return false;
    bool allFlushed = true;
    std::vector<dev_t> synced;
    std::vector<dev_t> failed;
    for (PendingWrite& pending : pendings) {
        if (!pending || pending.data_->published) {
            allFlushed = false;
            continue;
        }
        PendingWriteData& data = *pending.data_;
        const auto seen = [&](const std::vector<dev_t>& devices) {
            return std::find(devices.begin(), devices.end(), data.device) != devices.end();
        };
        if (!seen(synced) && !seen(failed)) {
            (calls_->syncfs(data.temp.get()) == 0 ? synced : failed).push_back(data.device);
        }
        if (seen(synced)) {
            data.flushed = true;
        } else {
            allFlushed = false;
        }
    }
    return allFlushed;
}

bool FileAccess::publish(PendingWrite& pending) {
    if (!pending || pending.data_->published || !pending.data_->flushed) return false;
    PendingWriteData& data = *pending.data_;
    const int folder = data.folder.get();
    // Only the file that was checked and locked is replaced, and a file that appeared since a
    // missing one was prepared is not overwritten unchecked.
    struct stat now {};
    const bool exists =
        calls_->fstatat(folder, data.targetName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (data.targetExisted) {
        if (!exists || !S_ISREG(now.st_mode) || !sameState(now, data.targetState)) return false;
    } else if (exists || errno != ENOENT) {
        return false;
    }
    // The rename gives the name a new inode: other hard links to the old one keep the old
    // content and become separate files (nothing is lost; the original is not written in
    // place because a failure half-way would cut it).
    if (calls_->renameat(folder, data.tempName.c_str(), folder, data.targetName.c_str()) != 0) {
        return false;
    }
    data.published = true;
    data.temp.reset();
    data.target.reset();
    return true;
}

bool FileAccess::flushFolder(PendingWrite& pending) {
    if (!pending || !pending.data_->published) return false;
    return calls_->fsync(pending.data_->folder.get()) == 0;
}

std::size_t FileAccess::removeLeftovers(const Text& folder) {
    const std::optional<std::string> onDisk = mapPath(*calls_, folder);
    if (!onDisk) return 0;
    Directory directory(*calls_, onDisk->c_str());
    if (!directory.isOpen()) return 0;
    std::vector<std::string> candidates;
    directory.forEachName([&](std::string_view name, unsigned char) {
        if (isTemporaryName(name)) candidates.emplace_back(name);
    });
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        const Descriptor temp(
            *calls_, calls_->openat(directory.fd(), name.c_str(),
                                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        struct stat status {};
        if (!temp.valid() || calls_->fstat(temp.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // A write in progress, in this process or another, holds the lock.
        if (calls_->flock(temp.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (calls_->unlinkat(directory.fd(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

bool FileAccess::write(const Text& path, std::span<const ByteBuffer> buffers) {
    PendingWrite pending = prepare(path, nullptr, buffers);
    // A failed folder flush is reported although the new content is in place: whether the
    // rename would survive a crash is then unknown.
    return pending && flush(pending) && publish(pending) && flushFolder(pending);
}

bool FileAccess::writeIfUnchanged(const Text& path, const FileState& expected,
                                  std::span<const ByteBuffer> buffers) {
    PendingWrite pending = prepare(path, &expected, buffers);
    return pending && flush(pending) && publish(pending) && flushFolder(pending);
}

namespace {

std::uint32_t attributesOf(const struct stat& status, std::string_view name) noexcept {
    std::uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= kDirectory;
    } else if (S_ISREG(status.st_mode)) {
        attributes |= kArchive;
    } else {
        attributes |= kSystem;
    }
    if ((status.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
    if (name.starts_with('.')) attributes |= kHidden;
    return attributes;
}

// The entry's attributes as its final target shows them (a link to a folder is a folder);
// nothing when the entry has gone since the folder was read.
std::optional<std::uint32_t> attributesOf(SystemCalls& calls, int folder, const std::string& name) {
    struct stat status {};
    if (calls.fstatat(folder, name.c_str(), &status, 0) == 0) return attributesOf(status, name);
    if (calls.fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return attributesOf(status, name);  // a dangling link
    }
    return std::nullopt;
}

bool isDirectory(SystemCalls& calls, int folder, const FindSearch::Entry& entry) {
    switch (entry.type) {
        case DT_DIR:
            return true;
        case DT_REG:
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            return false;
        default: {
            struct stat status {};
            return calls.fstatat(folder, entry.onDisk.c_str(), &status, 0) == 0 &&
                   S_ISDIR(status.st_mode);
        }
    }
}

// Reads the folder's matching names and puts them in the order the listing gives them. The
// names are held for the whole search because a folder's entries come in no useful order on
// Linux, and only a complete list can be sorted.
std::unique_ptr<FindSearch> startSearch(SystemCalls& calls, const Text& pattern) {
    const std::string_view bytes = pattern.bytes();
    const std::size_t slash = bytes.rfind('/');
    std::string folder = ".";
    std::string_view wildcard = bytes;
    if (slash != std::string_view::npos) {
        const std::optional<std::string> mapped =
            mapPath(calls, Text(bytes.substr(0, slash == 0 ? 1 : slash)));
        if (!mapped) return nullptr;
        folder = *mapped;
        wildcard = bytes.substr(slash + 1);
    }
    auto search = std::make_unique<FindSearch>(calls, folder.c_str());
    if (!search->directory.isOpen()) return nullptr;
    std::vector<std::pair<std::u16string, FindSearch::Entry>> matching;
    const bool complete =
        search->directory.forEachName([&](std::string_view name, unsigned char type) {
            ListedName listed = listedName(name);
            if (!matchesWildcard(wildcard, listed.text.bytes())) return;
            matching.emplace_back(
                orderKey(name), FindSearch::Entry{std::string(name), std::move(listed.text), type});
        });
    // A folder that cannot be read to its end lists nothing rather than a part of itself.
    if (!complete || matching.empty()) return nullptr;
    std::sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
        return listedBefore(a.first, a.second.onDisk, b.first, b.second.onDisk);
    });
    search->entries.reserve(matching.size());
    for (auto& [key, entry] : matching) search->entries.push_back(std::move(entry));
    return search;
}

}  // namespace

Text FileAccess::findFile(const Text& pattern, std::optional<std::uint32_t> filter,
                          FindState& state) {
    if (!pattern.empty()) {
        state.search_.reset();
        state.search_ = startSearch(*calls_, pattern);
    }
    FindSearch* search = state.search_.get();
    if (!search) return {};
    const int folder = search->directory.fd();
    while (search->next < search->entries.size()) {
        FindSearch::Entry& entry = search->entries[search->next++];
        bool accepted = false;
        if (!filter) {
            accepted = !isDirectory(*calls_, folder, entry);
        } else if (const std::optional<std::uint32_t> attributes =
                       attributesOf(*calls_, folder, entry.onDisk)) {
            const std::uint32_t mask =
                *filter & (kReadOnly | kHidden | kSystem | kDirectory | kArchive);
            accepted = mask == 0 ? *attributes == 0 : (*attributes & mask) != 0;
        }
        if (accepted) return std::move(entry.listed);
    }
    state.search_.reset();
    return {};
}

void FileAccess::closeFind(FindState& state) { state.search_.reset(); }

ByteBuffer readWholeFile(const Text& path) { return FileAccess().read(path).bytes; }

bool writeWholeFile(const Text& path, std::span<const ByteBuffer> buffers) {
    return FileAccess().write(path, buffers);
}

Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state) {
    return FileAccess().findFile(pattern, filter, state);
}

void closeFind(FindState& state) { FileAccess().closeFind(state); }

}  // namespace pelloran
