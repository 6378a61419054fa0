#pragma once

// The file layer as the rest of the engine sees it: whole-file reads, crash-safe writes in
// steps, the folder search and the removal of leftovers. No operating-system type appears
// here; each platform implements this header in files/<platform>/.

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

/// Which file: wide enough for a Windows file ID (volume serial and 128-bit file ID); on POSIX
/// the device and the inode.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::array<std::uint64_t, 2> file{};

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// Identity and state of a file as it was read: which file (the final target of any links)
/// and whether it has changed since.
struct FileState {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::string resolvedPath;  // on-disk name of the final target, absolute

    friend bool operator==(const FileState&, const FileState&) = default;
};

/// Why a read failed. badName: the path names no file this layer may open (a listed name that
/// stood for characters GBK cannot hold, where a file literally so named exists).
enum class ReadFailure { none, missing, notRegularFile, locked, noPermission, ioError, badName };

struct FileRead {
    ByteBuffer bytes;
    FileState state;
    ReadFailure failure = ReadFailure::none;
    bool ok() const noexcept { return failure == ReadFailure::none; }
};

class FindSearch;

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

private:
    friend class FileAccess;
    std::unique_ptr<PendingWriteData> data_;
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
/// Paths are GBK texts; each component is mapped to the on-disk name it was listed from.
class FileAccess {
public:
    explicit FileAccess(SystemCalls& calls = realSystemCalls());
    ~FileAccess();
    FileAccess(FileAccess&&) noexcept;
    FileAccess& operator=(FileAccess&&) noexcept;
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    /// The whole file, or the empty buffer and the reason. `reuse` lends its storage.
    FileRead read(const Text& path, std::string reuse = {});
    /// Replaces the file's content safely (temporary file, flush, rename, folder flush);
    /// creates a missing file.
    bool write(const Text& path, std::span<const ByteBuffer> buffers);
    /// As write, but only while the file is still as `expected`; never creates a file.
    bool writeIfUnchanged(const Text& path, const FileState& expected,
                          std::span<const ByteBuffer> buffers);

    // The steps of a write, kept apart so that a run can flush many files at once.
    /// Checks the target may be written and writes the temporary file (no flush yet).
    /// With `expected`, the target must still be in that state and is never created.
    PendingWrite prepare(const Text& path, const FileState* expected,
                         std::span<const ByteBuffer> buffers);
    /// Hands each piece of new content to the temporary file; false if one cannot be written.
    using ContentSink = std::function<bool(std::string_view piece)>;
    /// Produces new content piece by piece into the sink; false when it cannot go on.
    using ContentSource = std::function<bool(const ContentSink& sink)>;
    /// As above, with content made piece by piece, so that it never has to be held whole.
    PendingWrite prepare(const Text& path, const FileState* expected, const ContentSource& content);
    /// Flushes the temporary file's data to disk.
    bool flush(PendingWrite& pending);
    /// Flushes the whole file system the temporary file lives on (one call for many files).
    /// False when that cannot be known to have worked: then flush each file on its own.
    bool flushFileSystem(PendingWrite& pending);
    /// As above, once per file system that the pending writes live on; marks them all flushed.
    bool flushFileSystem(std::span<PendingWrite> pendings);
    /// Renames the flushed temporary file over its target, once the target is checked to be
    /// still the file that was prepared (and, with `expected`, still in that state).
    bool publish(PendingWrite& pending);
    /// Flushes the folder that holds the target, so the rename itself is durable.
    bool flushFolder(PendingWrite& pending);

    /// Removes the temporary files that writes which died (a crash, a kill) left in the
    /// folder; returns how many. Those of writes still in progress are kept.
    std::size_t removeLeftovers(const Text& folder);

    /// Next accepted entry name of the search, or the empty text at the end.
    Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state);
    void closeFind(FindState& state);

private:
    SystemCalls* calls_;
    std::unique_ptr<FolderCache> folders_;
};

/// The plain operations, on the real system calls.
ByteBuffer readWholeFile(const Text& path);
bool writeWholeFile(const Text& path, std::span<const ByteBuffer> buffers);
template <typename... More>
bool writeWholeFile(const Text& path, const ByteBuffer& first, const More&... more) {
    if constexpr (sizeof...(More) == 0) {
        return writeWholeFile(path, std::span<const ByteBuffer>(&first, 1));
    } else {
        const ByteBuffer* parts[] = {&first, &more...};
        std::vector<ByteBuffer> buffers;
        for (const ByteBuffer* part : parts) buffers.push_back(*part);
        return writeWholeFile(path, std::span<const ByteBuffer>(buffers));
    }
}
Text findFile(const Text& pattern, std::optional<std::uint32_t> filter, FindState& state);
void closeFind(FindState& state);

}  // namespace pelloran
