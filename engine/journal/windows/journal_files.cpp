// The journal's files on Windows: a folder whose access list lets in this user alone, and
// byte-range locks far past the content, so that a lock never bars reading the file.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "charsets/wide.h"
#include "files/windows/failures.h"
#include "journal/journal_files.h"

namespace pelloran::journal {

namespace {

HANDLE handleOf(const JournalFile& file) noexcept {
    return reinterpret_cast<HANDLE>(file.handle());
}

// What the process token says of its user (TokenUser) or of the owner it gives new objects
// (TokenOwner); empty when it cannot be asked.
std::vector<unsigned char> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> information(size);
    if (size == 0 || !::GetTokenInformation(token, kind, information.data(), size, &size)) {
        information.clear();
    }
    ::CloseHandle(token);
    return information;
}

PSID userOf(std::vector<unsigned char>& user) {
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

PSID ownerOf(std::vector<unsigned char>& owner) {
    return owner.empty() ? nullptr : reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner;
}

// A protected access list with one entry, full control for the user, inherited by what the
// folder holds.
std::wstring ownerOnlyDescriptor(PSID user) {
    LPWSTR sid = nullptr;
    if (!user || !::ConvertSidToStringSidW(user, &sid)) return {};
    std::wstring descriptor = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    return descriptor;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE kind) {
    unsigned char known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return ::CreateWellKnownSid(kind, nullptr, known, &size) && ::EqualSid(sid, known);
}

// Whether the access list lets anyone but the user (and the system and administrators, who
// may do anything anyway) add, change or remove what the folder holds.
bool writableByOthers(PACL acl, PSID user, PSID owner) {
    if (!acl) return true;  // no access list: everyone may do anything
    constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                    DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(acl, i, &entry)) return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Entries only handed down to what the folder will hold do not apply to it.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kWrites) == 0) continue;
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((user && ::EqualSid(sid, user)) || (owner && ::EqualSid(sid, owner)) ||
            isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid)) {
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

JournalFile::~JournalFile() {
    if (handle_ != kNone) ::CloseHandle(handleOf(*this));
}

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNone) ::CloseHandle(handleOf(*this));
        handle_ = other.release();
        calls_ = other.calls_;
    }
    return *this;
}

std::optional<std::filesystem::path> defaultJournalFolder() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (!local || !*local) return std::nullopt;
    return std::filesystem::path(local) / L"Pelloran";
}

Text shownPath(const std::filesystem::path& path) {
    bool lossy = false;
    return gbkFromWideLossy(path.native(), lossy);
}

FolderCheck secureFolder(SystemCalls&, const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return {FolderProblem::cannotCreate, FileFailure::missing, {}};
    std::vector<unsigned char> user = tokenInformation(TokenUser);
    std::vector<unsigned char> owner = tokenInformation(TokenOwner);
    const std::wstring descriptorText = ownerOnlyDescriptor(userOf(user));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (descriptorText.empty() ||
        !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            descriptorText.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return {FolderProblem::cannotCreate, lastFailure(), {}};
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::filesystem::path sofar;
    FolderCheck check;
    for (const std::filesystem::path& part : absolute) {
        sofar /= part;
        if (sofar == sofar.root_path() || sofar == sofar.root_name()) continue;
        if (!::CreateDirectoryW(sofar.c_str(), &attributes) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            check = {FolderProblem::cannotCreate, lastFailure(), {}};
            break;
        }
    }
    ::LocalFree(descriptor);
    if (check.problem != FolderProblem::none) return check;

    const DWORD found = ::GetFileAttributesW(absolute.c_str());
    if (found == INVALID_FILE_ATTRIBUTES) return {FolderProblem::cannotCreate, lastFailure(), {}};
    if (found & FILE_ATTRIBUTE_REPARSE_POINT) return {FolderProblem::link, FileFailure::none, {}};
    if (!(found & FILE_ATTRIBUTE_DIRECTORY))
        return {FolderProblem::notFolder, FileFailure::none, {}};

    PSID folderOwner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    const DWORD asked = ::GetNamedSecurityInfoW(
        absolute.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &folderOwner, nullptr, &acl, nullptr, &security);
    if (asked != ERROR_SUCCESS) return {FolderProblem::cannotCreate, failureOf(asked), {}};
    // An elevated process gives what it creates to the Administrators group: that owner is
    // this user's too.
    const auto owns = [&](PSID sid) { return sid && folderOwner && ::EqualSid(sid, folderOwner); };
    if (!owns(userOf(user)) && !owns(ownerOf(owner))) {
        check = {FolderProblem::otherOwner, FileFailure::none, {}};
    } else if (writableByOthers(acl, userOf(user), ownerOf(owner))) {
        check = {FolderProblem::openToOthers, FileFailure::none, {}};
    }
    ::LocalFree(security);
    return check;
}

OpenedFile openFile(SystemCalls&, const std::filesystem::path& path, Creation how) {
    // Shared for deleting too, so that a run that has ended can be dropped while another
    // process still reads its index.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      how == Creation::createNew ? CREATE_NEW : OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {JournalFile(), lastFailure()};
    JournalFile file(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return {JournalFile(), lastFailure()};
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        return {JournalFile(), FileFailure::notRegularFile};
    }
    return {std::move(file), FileFailure::none};
}

// Not done here: a write on Windows may keep the target's identity, so a second name could
// come to hold the new content. The bytes are copied.
std::optional<JournalFile> linkFile(SystemCalls&, PathView, std::uint64_t,
                                    const std::filesystem::path&, const std::string&,
                                    std::uint32_t&) {
    return std::nullopt;
}

// Not recorded here yet: undo goes by the path alone, as the file layer reaches it.
std::optional<FolderPlace> folderOf(SystemCalls&, PathView) { return std::nullopt; }

ReachedFile reachFile(SystemCalls&, const FolderPlace&, PathView) { return {}; }

FileFailure putBack(const std::filesystem::path&, std::uint32_t, ReachedFile&) {
    return FileFailure::notRegularFile;
}

std::optional<LinkState> linkStateOf(JournalFile&) { return std::nullopt; }

bool stillAt(PathView, JournalFile&) { return false; }

std::optional<std::uint64_t> volumeOf(JournalFile&) { return std::nullopt; }

FileFailure ownerOnly(JournalFile&) { return FileFailure::none; }

namespace {

OVERLAPPED at(std::uint64_t offset) noexcept {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

}  // namespace

FileFailure writeAt(JournalFile& file, std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        OVERLAPPED place = at(offset);
        DWORD wrote = 0;
        const auto size = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
        if (!::WriteFile(handleOf(file), bytes.data(), size, &wrote, &place)) return lastFailure();
        if (wrote == 0) return FileFailure::ioError;
        bytes.remove_prefix(wrote);
        offset += wrote;
    }
    return FileFailure::none;
}

FileFailure readAt(JournalFile& file, std::uint64_t offset, char* out, std::size_t size) {
    while (size > 0) {
        OVERLAPPED place = at(offset);
        DWORD got = 0;
        const auto ask = static_cast<DWORD>(std::min(size, kMostPerCall));
        if (!::ReadFile(handleOf(file), out, ask, &got, &place)) {
            return ::GetLastError() == ERROR_HANDLE_EOF ? FileFailure::ioError : lastFailure();
        }
        if (got == 0) return FileFailure::ioError;
        out += got;
        size -= got;
        offset += got;
    }
    return FileFailure::none;
}

std::optional<std::uint64_t> sizeOf(JournalFile& file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(file), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

FileFailure truncateTo(JournalFile& file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)
               ? FileFailure::none
               : lastFailure();
}

FileFailure sync(JournalFile& file) {
    return ::FlushFileBuffers(handleOf(file)) ? FileFailure::none : lastFailure();
}

// NTFS logs its own entries; flushing a folder's handle needs rights a user lacks.
FileFailure syncFolder(SystemCalls&, const std::filesystem::path&) { return FileFailure::none; }

namespace {

// Locks are on one byte far past any content: a locked range cannot be read by others.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

}  // namespace

Locking lock(JournalFile& file, LockKind kind, bool wait) {
    OVERLAPPED place = at(kLockOffset);
    DWORD flags = kind == LockKind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (!wait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    if (::LockFileEx(handleOf(file), flags, 0, 1, 0, &place)) return Locking::locked;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Locking::busy
                                                                      : Locking::failed;
}

void unlock(JournalFile& file) {
    OVERLAPPED place = at(kLockOffset);
    ::UnlockFileEx(handleOf(file), 0, 1, 0, &place);
}

}  // namespace pelloran::journal
