#pragma once

// The journal's own files on the platform's calls: an owner-only folder, files written at an
// offset and flushed, and locks that other processes see. One implementation per platform
// (journal/posix, journal/windows); nothing above this header knows which.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_access.h"
#include "values/text.h"

namespace pelloran::journal {

/// An open file of the journal, read and written at offsets; closing it releases its locks.
/// Every call on it goes through the system calls it was opened with.
class JournalFile {
public:
    JournalFile() noexcept = default;
    explicit JournalFile(std::intptr_t handle) noexcept : handle_(handle) {}
    JournalFile(std::intptr_t handle, SystemCalls& calls) noexcept
        : handle_(handle), calls_(&calls) {}
    ~JournalFile();
    JournalFile(JournalFile&& other) noexcept : handle_(other.release()), calls_(other.calls_) {}
    JournalFile& operator=(JournalFile&& other) noexcept;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    explicit operator bool() const noexcept { return handle_ != kNone; }
    /// The descriptor or handle, for the platform's own file.
    std::intptr_t handle() const noexcept { return handle_; }
    SystemCalls& calls() const noexcept { return calls_ ? *calls_ : realSystemCalls(); }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t release() noexcept {
        const std::intptr_t handle = handle_;
        handle_ = kNone;
        return handle;
    }
    std::intptr_t handle_ = kNone;
    SystemCalls* calls_ = nullptr;
};

/// Where the journal lives unless told otherwise: $XDG_STATE_HOME/pelloran (by default
/// ~/.local/state/pelloran), or %LOCALAPPDATA%\Pelloran; nothing when neither can be found.
std::optional<std::filesystem::path> defaultJournalFolder();

/// The folder's name as the user's messages show it, in GBK.
Text shownPath(const std::filesystem::path& path);

enum class FolderProblem {
    none,
    cannotCreate,  // see the failure
    notFolder,
    link,              // the folder is a link: it could lead anywhere
    otherOwner,        // another user could read or replace what is kept
    openToOthers,      // group or others may write in it
    readableByOthers,  // group or others may enter or list it
    unsafeParent,      // another user may write in, or rename, a folder on its path
};

struct FolderCheck {
    FolderProblem problem = FolderProblem::none;
    FileFailure failure = FileFailure::none;
    std::filesystem::path where;  // the folder on its path that is unsafe
};

/// How to make a folder its user's alone, in the words of the platform's own tools, for a
/// message.
Text ownerOnlyAdvice();

/// Creates the folder (and missing parents) for this user alone, then checks that it is a
/// folder of this user's, not a link, that nobody else may enter it, and that no folder on
/// its path could be changed by another user.
FolderCheck secureFolder(SystemCalls& calls, const std::filesystem::path& folder);

enum class Creation {
    createNew,
    openExisting,
    readExisting,  // to read only: a file kept by linkFile keeps its owner's mode
};

struct OpenedFile {
    JournalFile file;
    FileFailure failure = FileFailure::none;
};

/// Opens a file of the journal to read and write, never through a link; a new one is
/// readable by its owner alone.
OpenedFile openFile(SystemCalls& calls, const std::filesystem::path& path, Creation how);

/// Gives the file at the GBK `path` (the final target of a link) a second name, `name` in the
/// journal's folder, and opens it there, so that old content needs no copy: a write puts new
/// content in place as a new file and leaves this one as it is. On Windows it is left closed
/// (an empty file): a file held open there cannot be replaced. Nothing when that cannot be
/// done safely (another file system, a file with other names through which it could still
/// change, not `size` bytes long); the caller copies the bytes then.
/// `mode` gets the file's own permission bits.
std::optional<JournalFile> linkFile(SystemCalls& calls, PathView path, std::uint64_t size,
                                    const std::filesystem::path& folder, const std::string& name,
                                    std::uint32_t& mode);

/// The folder a file of the user's lies in, as a run finds it (links followed): its identity
/// and its real on-disk path. Nothing where that cannot be told.
struct FolderPlace {
    FileIdentity identity;
    std::string realPath;  // on-disk bytes, absolute
};
std::optional<FolderPlace> folderOf(SystemCalls& calls, PathView path);

/// A file of the user's reached through its recorded folder without following any link.
struct ReachedFile {
    enum class Outcome {
        reached,
        throughLink,     // a component of the folder's path is a link now
        folderReplaced,  // another folder stands where the recorded one was
        isLink,          // the file itself is a link
        otherNames,      // the file has other names (hard links)
        missing,
        notRegular,
        failed,  // see failure
    };
    Outcome outcome = Outcome::failed;
    FileFailure failure = FileFailure::none;
    FileIdentity identity;  // the file's own
    JournalFile folder;     // the folder, open
    std::string name;       // the file's on-disk name in it
};
ReachedFile reachFile(SystemCalls& calls, const FolderPlace& folder, PathView path);

/// Puts the journal's second name `kept` back in place of the reached file, with `mode`.
FileFailure putBack(const std::filesystem::path& kept, std::uint32_t mode, ReachedFile& target);

/// What a file of the journal is now: its link count and identity.
struct LinkState {
    std::uint64_t links = 0;
    std::uint32_t mode = 0;
};
std::optional<LinkState> linkStateOf(JournalFile& file);
/// Whether `path` still names the journal's `file` (by its second name `kept`): a file kept by
/// a second name that the run never replaced.
bool stillAt(PathView path, const std::filesystem::path& kept, JournalFile& file);
/// The file system the file lives on (FileIdentity::volume), where the platform tells it.
std::optional<std::uint64_t> volumeOf(JournalFile& file);
/// Makes the file (by its name `kept`) readable and writable by its owner alone.
FileFailure ownerOnly(const std::filesystem::path& kept, JournalFile& file);

FileFailure writeAt(JournalFile& file, std::uint64_t offset, std::string_view bytes);
/// Reads exactly `size` bytes; a file that ends before is an error.
FileFailure readAt(JournalFile& file, std::uint64_t offset, char* out, std::size_t size);
std::optional<std::uint64_t> sizeOf(JournalFile& file);
FileFailure truncateTo(JournalFile& file, std::uint64_t size);
/// Makes what was written to the file durable.
FileFailure sync(JournalFile& file);
/// Makes the folder's entries (a file created or removed) durable.
FileFailure syncFolder(SystemCalls& calls, const std::filesystem::path& folder);

enum class LockKind { shared, exclusive };
enum class Locking { locked, busy, failed };

/// Locks the file against other processes (and other opens in this one); `wait` waits for a
/// holder to let go, otherwise a held lock is `busy`.
Locking lock(JournalFile& file, LockKind kind, bool wait);
void unlock(JournalFile& file);

}  // namespace pelloran::journal
