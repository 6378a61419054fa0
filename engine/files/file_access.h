#pragma once

// The file layer as the rest of the engine sees it: whole-file reads, crash-safe writes in
// steps, the folder search and the removal of leftovers. No operating-system type appears
// here; the steps alike on every platform are in files/, each platform's own calls under them
// in files/<platform>/ (files/platform.h).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "values/text.h"

namespace pelloran {

// Attribute bits as the listing reports them. Their values are the ones Windows gives its own
// file attributes, so a filter means the same on every platform: a directory (or a link to one)
// carries kDirectory, a regular file kArchive, a file its owner may not write kReadOnly, a name
// starting with a dot kHidden, anything that is neither a regular file nor a directory (a FIFO,
// socket, device or dangling link) kSystem.
inline constexpr std::uint32_t kReadOnly = 0x01;
inline constexpr std::uint32_t kHidden = 0x02;
inline constexpr std::uint32_t kSystem = 0x04;
inline constexpr std::uint32_t kDirectory = 0x10;
inline constexpr std::uint32_t kArchive = 0x20;

/// Whether a search's `filter` takes an entry with `attributes`: one with none of the bits
/// above takes only entries with no attribute at all, any other the entries with one of its bits.
constexpr bool passesFilter(std::uint32_t filter, std::uint32_t attributes) noexcept {
    const std::uint32_t mask = filter & (kReadOnly | kHidden | kSystem | kDirectory | kArchive);
    return mask == 0 ? attributes == 0 : (attributes & mask) != 0;
}

/// Which file: wide enough for a Windows file ID (volume serial and 128-bit file ID); on POSIX
/// the device and the inode.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::array<std::uint64_t, 2> file{};

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// Where a file lies, as one look at it tells: its identity (all zero when unknown or when the
/// platform does not tell) and its size. Visiting files in ascending order of identity touches
/// neighbouring metadata on file systems that number files by where they lie.
struct DiskPlace {
    FileIdentity identity;
    std::uint64_t size = 0;

    bool known() const noexcept { return identity != FileIdentity{}; }
    friend bool operator<(const DiskPlace& a, const DiskPlace& b) noexcept {
        return a.identity.volume != b.identity.volume ? a.identity.volume < b.identity.volume
                                                      : a.identity.file < b.identity.file;
    }
};

/// What a path is, as one look at it tells (links followed). `attributes` holds kDirectory
/// for a folder, kArchive for a regular file, kSystem for anything else, and kReadOnly for a
/// file marked so that this tool does not write it. `finalPath` is the absolute path with
/// every link resolved (UTF-8 on Windows, the on-disk bytes on POSIX); empty when the system
/// cannot tell.
struct PathFacts {
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    FileIdentity identity;
    std::string finalPath;
};

/// Identity and state of a file as it was read: which file (the final target of any links)
/// and whether it has changed since.
struct FileState {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::string resolvedPath;  // on-disk name of the final target, absolute
    /// The digest of the bytes read (files/content_digest.h), kept only when the file's
    /// modification time was too close to the read for a later change to move it: such a
    /// file must still hold these bytes when it is replaced.
    std::optional<std::uint64_t> contentDigest;

    friend bool operator==(const FileState&, const FileState&) = default;
};

/// Why a read or a write failed, as far as the file layer can tell: each is a different thing
/// for the user to do. badName: the path names no file this layer may open (a listed name that
/// stood for characters GBK cannot hold).
enum class FileFailure {
    none,
    missing,          // no longer there
    notRegularFile,   // a folder, FIFO, socket, device or dangling link
    locked,           // in use by another program
    noPermission,     // this user may not read, or may not write in the folder
    readOnly,         // the file is marked read-only (or immutable)
    readOnlyMedium,   // the whole file system is read-only
    diskFull,         // no space left (or over quota)
    tooLarge,         // larger than this file system holds
    outOfMemory,      // too large to be read into memory
    changed,          // changed by another program since it was read
    badName,          // a name GBK cannot hold
    outsideFolder,    // a link that leads out of the folder
    metadataNotKept,  // its mode, owner or extended attributes could not be kept
    ioError,          // an error of the device
};
using ReadFailure = FileFailure;

struct FileRead {
    ByteBuffer bytes;
    FileState state;
    ReadFailure failure = ReadFailure::none;
    bool ok() const noexcept { return failure == ReadFailure::none; }
};

/// A path as the system spells it: its bytes on POSIX, its UTF-16 in UTF-8 on Windows. Opened
/// as it is, so it reaches names the GBK listing cannot hold.
struct NativePath {
    std::string name;

    friend bool operator==(const NativePath&, const NativePath&) = default;
};

/// Which file a call means: a GBK path, each component mapped to the on-disk name it was
/// listed from, or a native path. It refers to the caller's path, as a string_view does.
class PathView {
public:
    PathView(const Text& listed) noexcept : listed_(&listed) {}
    PathView(const NativePath& native) noexcept : native_(&native) {}

    const Text* listed() const noexcept { return listed_; }
    const NativePath* native() const noexcept { return native_; }
    bool empty() const noexcept { return native_ ? native_->name.empty() : listed_->empty(); }

private:
    const Text* listed_ = nullptr;
    const NativePath* native_ = nullptr;
};

class FindSearch;

/// One entry of a folder search: the GBK text it lists as (empty at the end), and its name as
/// the system gave it: its bytes on POSIX, its UTF-16 name in UTF-8 on Windows.
struct FoundEntry {
    Text listed;
    std::string onDisk;
    bool lossy = false;  // some character showed as '?': the text opens nothing
};

/// The place of one directory search between findFile calls: a search or nothing.
class FindState {
public:
    FindState() noexcept;
    ~FindState();
    FindState(FindState&&) noexcept;
    FindState& operator=(FindState&&) noexcept;
    FindState(const FindState&) = delete;
    FindState& operator=(const FindState&) = delete;

    bool isOpen() const noexcept { return search_ != nullptr; }

private:
    friend class FileAccess;
    std::unique_ptr<FindSearch> search_;
};

class PendingWriteData;

/// New content written to a temporary file beside its target, not yet put in place. Until it
/// is published, destroying it removes the temporary file and the target keeps its content.
class PendingWrite {
public:
    PendingWrite() noexcept;
    ~PendingWrite();
    PendingWrite(PendingWrite&&) noexcept;
    PendingWrite& operator=(PendingWrite&&) noexcept;
    PendingWrite(const PendingWrite&) = delete;
    PendingWrite& operator=(const PendingWrite&) = delete;

    explicit operator bool() const noexcept { return data_ != nullptr; }
    /// True once the new content is known to be on disk (flush or flushFileSystem).
    bool isFlushed() const noexcept;
    /// Why the step that last failed on this write failed (none while nothing has).
    FileFailure failure() const noexcept { return failure_; }

private:
    friend class FileAccess;
    std::unique_ptr<PendingWriteData> data_;
    FileFailure failure_ = FileFailure::none;
};

/// What joins a folder and a name in the paths this layer takes: '/' on POSIX, '\\' on Windows
/// (which takes '/' too).
extern const char kPathSeparator;

/// The platform's system-call seam (files/<platform>/system_calls.h): tests give their own to
/// make a call fail or come up short.
class SystemCalls;
/// What the platform keeps from call to call: the last folder mapped and resolved.
class FolderCache;
/// The real system calls, shared by every FileAccess that is not given others.
SystemCalls& realSystemCalls() noexcept;

/// Whole-file access through a set of system calls (the real ones unless a test gives others).
/// Paths are GBK texts, each component mapped to the on-disk name it was listed from, or
/// native paths.
class FileAccess {
public:
    explicit FileAccess(SystemCalls& calls = realSystemCalls());
    ~FileAccess();
    FileAccess(FileAccess&&) noexcept;
    FileAccess& operator=(FileAccess&&) noexcept;
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    /// What a read is for. A file only looked at is never written back, so it needs no digest
    /// to catch a change before its replacement.
    enum class ReadFor { replacing, looking };
    /// The whole file, or the empty buffer and the reason. `reuse` lends its storage.
    FileRead read(PathView path, std::string reuse = {}, ReadFor purpose = ReadFor::replacing);
    // The steps of a write, kept apart so that a run can flush many files at once.
    /// Checks the target may be written and writes the temporary file (no flush yet).
    /// With `expected`, the target must still be in that state and is never created.
    PendingWrite prepare(PathView path, const FileState* expected,
                         std::span<const ByteBuffer> buffers);
    /// Hands each piece of new content to the temporary file; false if one cannot be written.
    using ContentSink = std::function<bool(std::string_view piece)>;
    /// Produces new content piece by piece into the sink; false when it cannot go on.
    using ContentSource = std::function<bool(const ContentSink& sink)>;
    /// As above, with content made piece by piece, so that it never has to be held whole.
    PendingWrite prepare(PathView path, const FileState* expected, const ContentSource& content);
    /// Flushes the temporary file's data to disk.
    bool flush(PendingWrite& pending);
    /// Flushes the whole file system the temporary file lives on (one call for many files).
    /// False when that cannot be known to have worked: then flush each file on its own.
    bool flushFileSystem(PendingWrite& pending);
    /// As above, once per file system that the pending writes live on; marks them all flushed.
    bool flushFileSystem(std::span<PendingWrite> pendings);
    /// Renames the flushed temporary file over its target, once the target is checked to be
    /// still the file that was prepared (and, with `expected`, still in that state). The new
    /// name is durable only after flushFolders or the next flushFileSystem of its file system.
    bool publish(PendingWrite& pending);
    /// Flushes every folder that got a new name since its file system was last flushed, so
    /// that those renames are durable; true when they are known to be.
    bool flushFolders();
    /// Lets go of a write once it is done with. A replaced file's last descriptor may be
    /// closed on another thread: closing it frees the old content, which some file
    /// systems do slowly (a discard per file). At most a batch of writes waits at a time.
    void release(PendingWrite pending);
    /// Returns once everything released is closed, so that no replaced file stays open.
    void finishReleases();

    /// Where each file lies (links followed): one look per path, no file opened. A hint for
    /// the order of a run; the read still decides what each file is.
    std::vector<DiskPlace> diskPlaces(std::span<const Text> paths);
    std::vector<DiskPlace> diskPlaces(std::span<const NativePath> paths);

    /// What one look at a path tells, links followed, no content read: nothing when it names
    /// nothing. For the questions a caller asks before a run (is it a folder, is it marked
    /// read-only, where does a link lead), on the name the run itself opens.
    std::optional<PathFacts> look(PathView path);

    /// Removes the temporary files that writes which died (a crash, a kill) left in the
    /// folder; returns how many. Those of writes still in progress are kept.
    std::size_t removeLeftovers(const Text& folder);

    /// Next accepted entry name of the search, or the empty text at the end.
    Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state);
    /// As findFile, with the entry's name as the system gave it.
    FoundEntry findEntry(const Text& pattern, std::optional<std::uint32_t> filter,
                         FindState& state);
    void closeFind(FindState& state);

private:
    SystemCalls* calls_;
    std::unique_ptr<FolderCache> folders_;
};

}  // namespace pelloran
