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
class JournalFile {
public:
    JournalFile() noexcept = default;
    explicit JournalFile(std::intptr_t handle) noexcept : handle_(handle) {}
    ~JournalFile();
    JournalFile(JournalFile&& other) noexcept : handle_(other.release()) {}
    JournalFile& operator=(JournalFile&& other) noexcept;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    explicit operator bool() const noexcept { return handle_ != kNone; }
    /// The descriptor or handle, for the platform's own file.
    std::intptr_t handle() const noexcept { return handle_; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t release() noexcept {
        const std::intptr_t handle = handle_;
        handle_ = kNone;
        return handle;
    }
    std::intptr_t handle_ = kNone;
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
    link,          // the folder is a link: it could lead anywhere
    otherOwner,    // another user could read or replace what is kept
    openToOthers,  // group or others may write in it
};

struct FolderCheck {
    FolderProblem problem = FolderProblem::none;
    FileFailure failure = FileFailure::none;
};

/// Creates the folder (and missing parents) for this user alone, then checks that it is a
/// folder of this user's, not a link, and that nobody else may write in it.
FolderCheck secureFolder(const std::filesystem::path& folder);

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
OpenedFile openFile(const std::filesystem::path& path, Creation how);

/// Gives the file at the GBK `path` (the final target of a link) a second name, `name` in the
/// journal's folder, and opens it there, so that old content needs no copy: a write puts new
/// content in place as a new file and leaves this one as it is. Nothing when that cannot be
/// done safely (another file system, a file with other names through which it could still
/// change, not `size` bytes long); the caller copies the bytes then.
std::optional<JournalFile> linkFile(const Text& path, std::uint64_t size,
                                    const std::filesystem::path& folder, const std::string& name);

FileFailure writeAt(JournalFile& file, std::uint64_t offset, std::string_view bytes);
/// Reads exactly `size` bytes; a file that ends before is an error.
FileFailure readAt(JournalFile& file, std::uint64_t offset, char* out, std::size_t size);
std::optional<std::uint64_t> sizeOf(JournalFile& file);
FileFailure truncateTo(JournalFile& file, std::uint64_t size);
/// Makes what was written to the file durable.
FileFailure sync(JournalFile& file);
/// Makes the folder's entries (a file created or removed) durable.
FileFailure syncFolder(const std::filesystem::path& folder);

enum class LockKind { shared, exclusive };
enum class Locking { locked, busy, failed };

/// Locks the file against other processes (and other opens in this one); `wait` waits for a
/// holder to let go, otherwise a held lock is `busy`.
Locking lock(JournalFile& file, LockKind kind, bool wait);
void unlock(JournalFile& file);

}  // namespace pelloran::journal
