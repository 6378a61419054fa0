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

#include "charsets/encoding.h"
#include "charsets/wide.h"
#include "files/windows/failures.h"
#include "files/windows/handles.h"
#include "files/windows/paths.h"
#include "journal/journal_files.h"
#include "journal/windows/folder_access.h"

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
// folder holds; freed with LocalFree. Nothing when the user cannot be told.
PSECURITY_DESCRIPTOR ownerOnlyDescriptor(PSID user) {
    LPWSTR sid = nullptr;
    if (!user || !::ConvertSidToStringSidW(user, &sid)) return nullptr;
    const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        return nullptr;
    }
    return descriptor;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE kind) {
    unsigned char known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return ::CreateWellKnownSid(kind, nullptr, known, &size) && ::EqualSid(sid, known);
}

// The system, administrators and the installer may do anything anyway.
bool isSystemSid(PSID sid) {
    if (isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid)) {
        return true;
    }
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return false;
    const bool installer =
        std::wstring_view(text) == L"S-1-5-80-956008885-3425701886-2138245330-4222050-3225093008";
    ::LocalFree(text);
    return installer;
}

}  // namespace

AccessByOthers accessByOthers(PACL acl, PSID user, PSID owner, bool heldFolder) {
    // No access list: everyone may do anything.
    if (!acl) return {true, true, true};
    constexpr ACCESS_MASK kReads =
        FILE_LIST_DIRECTORY | FILE_TRAVERSE | GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL;
    constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                    DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    // Whoever may remove or rename what a folder holds, or the folder itself, or change who may.
    constexpr ACCESS_MASK kRenames =
        FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
    AccessByOthers found;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(acl, i, &entry)) return {true, true, true};
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // An entry only handed down applies to what the folder will hold: for the journal's own
        // folder that is the old bytes, for a folder on the way only other folders.
        if ((header->AceFlags & INHERIT_ONLY_ACE) && !heldFolder) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((user && ::EqualSid(sid, user)) || (owner && ::EqualSid(sid, owner)) ||
            isWellKnown(sid, WinCreatorOwnerSid) || isSystemSid(sid)) {
            continue;
        }
        found.read = found.read || (allowed->Mask & kReads) != 0;
        found.write = found.write || (allowed->Mask & kWrites) != 0;
        found.rename = found.rename || (allowed->Mask & kRenames) != 0;
    }
    return found;
}

namespace {

// Each folder on the way to `folder` (not the drive's root, nor `folder` itself): one another
// user owns, or whose list lets others rename or remove what it holds.
std::optional<std::filesystem::path> unsafeOnPath(const std::filesystem::path& folder, PSID user,
                                                  PSID owner) {
    std::filesystem::path sofar;
    for (const std::filesystem::path& part : folder.parent_path()) {
        sofar /= part;
        if (sofar == sofar.root_path() || sofar == sofar.root_name()) continue;
        PSID folderOwner = nullptr;
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR security = nullptr;
        if (::GetNamedSecurityInfoW(sofar.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &folderOwner, nullptr, &acl, nullptr,
                                    &security) != ERROR_SUCCESS) {
            return sofar;
        }
        const bool owned =
            folderOwner && ((user && ::EqualSid(folderOwner, user)) ||
                            (owner && ::EqualSid(folderOwner, owner)) || isSystemSid(folderOwner));
        const bool unsafe = !owned || accessByOthers(acl, user, owner, false).rename;
        ::LocalFree(security);
        if (unsafe) return sofar;
    }
    return std::nullopt;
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

Text ownerOnlyAdvice() {
    return gbkLiteral(
        "请在文件夹的“属性 → 安全 → 高级”中禁用继承，只留下自己、SYSTEM 和 "
        "Administrators");
}

FolderCheck secureFolder(SystemCalls&, const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return {FolderProblem::cannotCreate, FileFailure::missing, {}};
    std::vector<unsigned char> user = tokenInformation(TokenUser);
    std::vector<unsigned char> owner = tokenInformation(TokenOwner);
    PSECURITY_DESCRIPTOR descriptor = ownerOnlyDescriptor(userOf(user));
    if (!descriptor) return {FolderProblem::cannotCreate, lastFailure(), {}};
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
    } else {
        const AccessByOthers others = accessByOthers(acl, userOf(user), ownerOf(owner), true);
        if (others.write) {
            check = {FolderProblem::openToOthers, FileFailure::none, {}};
        } else if (others.read) {
            check = {FolderProblem::readableByOthers, FileFailure::none, {}};
        }
    }
    ::LocalFree(security);
    if (check.problem != FolderProblem::none) return check;
    if (std::optional<std::filesystem::path> unsafe =
            unsafeOnPath(absolute, userOf(user), ownerOf(owner))) {
        return {FolderProblem::unsafeParent, FileFailure::none, *unsafe};
    }
    return check;
}

OpenedFile openFile(SystemCalls& calls, const std::filesystem::path& path, Creation how) {
    // Shared for deleting too, so that a run that has ended can be dropped while another
    // process still reads its index.
    const HANDLE handle = ::CreateFileW(
        path.c_str(), how == Creation::readExisting ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        how == Creation::createNew ? CREATE_NEW : OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {JournalFile(), lastFailure()};
    JournalFile file(reinterpret_cast<std::intptr_t>(handle), calls);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return {JournalFile(), lastFailure()};
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        return {JournalFile(), FileFailure::notRegularFile};
    }
    return {std::move(file), FileFailure::none};
}

namespace {

HANDLE opened(SystemCalls& calls, const std::wstring& path, DWORD access, DWORD share,
              DWORD flags) {
    return calls.createFile(path.c_str(), access, share, OPEN_EXISTING, flags);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether two final paths name the same place: Windows matches names whatever their case.
bool samePath(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::optional<std::wstring> finalWidePath(SystemCalls& calls, HANDLE handle) {
    const std::optional<std::string> path = finalPathOf(calls, handle);
    return path ? wideFromUtf8(*path) : std::nullopt;
}

// How much of a final path is the drive's root ("\\?\C:\") or the share ("\\?\UNC\host\share\").
std::size_t rootLength(const std::wstring& path) {
    constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
    if (path.starts_with(kUnc)) {
        std::size_t end = path.find(L'\\', kUnc.size());
        if (end != std::wstring::npos) end = path.find(L'\\', end + 1);
        return end == std::wstring::npos ? path.size() : end + 1;
    }
    const std::size_t end = path.find(L'\\', 4);
    return end == std::wstring::npos ? path.size() : end + 1;
}

// Whether an entry opened without following reparse points is a link of some kind (a symbolic
// link, a junction, a mounted volume). Other reparse points, such as a cloud drive's files and
// folders, stand for themselves.
bool leadsElsewhere(HANDLE handle, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return true;
    return IsReparseTagNameSurrogate(tag.ReparseTag);
}

std::wstring joined(std::wstring folder, std::wstring_view name) {
    if (!folder.ends_with(L'\\')) folder.push_back(L'\\');
    return folder.append(name);
}

}  // namespace

// A second name is a hard link: the write puts a new file in place by a rename and never
// writes into the old one, so the name keeps the old bytes.
std::optional<JournalFile> linkFile(SystemCalls& calls, PathView path, std::uint64_t size,
                                    const std::filesystem::path& folder, const std::string& name,
                                    std::uint32_t& mode) {
    const std::optional<std::wstring> target = absolutePath(calls, path);
    if (!target) return std::nullopt;
    std::optional<OpenFileFacts> facts;
    std::optional<std::wstring> finalPath;
    {
        // Where any link leads, as the write reads it.
        const Handle original(calls, opened(calls, *target, FILE_READ_ATTRIBUTES, kShareAll, 0));
        if (!original.valid()) return std::nullopt;
        BY_HANDLE_FILE_INFORMATION information{};
        if (!calls.getFileInformationByHandle(original.get(), &information) ||
            information.nNumberOfLinks != 1) {
            return std::nullopt;
        }
        facts = factsOf(calls, original.get());
        finalPath = finalWidePath(calls, original.get());
    }
    // A read-only file is not written, and a name of it could not be removed again.
    if (!facts || !finalPath ||
        (facts->attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ||
        static_cast<std::uint64_t>(facts->size) != size) {
        return std::nullopt;
    }
    const std::filesystem::path linked = folder / name;
    if (!calls.createHardLink(linked.c_str(), finalPath->c_str())) return std::nullopt;
    // Its data goes to disk now: the name is not held (a file open anywhere cannot be replaced),
    // so the journal's flush cannot reach it.
    const Handle written(calls, opened(calls, linked.native(), GENERIC_WRITE, kShareAll,
                                       FILE_FLAG_OPEN_REPARSE_POINT));
    BY_HANDLE_FILE_INFORMATION information{};
    const std::optional<OpenFileFacts> now =
        written.valid() ? factsOf(calls, written.get()) : std::nullopt;
    // Still the file looked at, and no one else linked it meanwhile.
    if (!now || now->identity != facts->identity ||
        !calls.getFileInformationByHandle(written.get(), &information) ||
        information.nNumberOfLinks != 2 || !calls.flushFileBuffers(written.get())) {
        calls.deleteFile(linked.c_str());
        return std::nullopt;
    }
    // The access list goes back from the file in place at undo; this only tells that the name
    // was made.
    mode = information.dwFileAttributes | FILE_ATTRIBUTE_ARCHIVE;
    return JournalFile(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE), calls);
}

std::optional<FolderPlace> folderOf(SystemCalls& calls, PathView path) {
    const std::optional<std::wstring> target = absolutePath(calls, path);
    if (!target) return std::nullopt;
    const Handle folder(calls, opened(calls, splitPath(*target).first, FILE_READ_ATTRIBUTES,
                                      kShareAll, FILE_FLAG_BACKUP_SEMANTICS));
    if (!folder.valid()) return std::nullopt;
    const std::optional<OpenFileFacts> facts = factsOf(calls, folder.get());
    std::optional<std::string> realPath = finalPathOf(calls, folder.get());
    if (!facts || !realPath || !(facts->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return FolderPlace{facts->identity, std::move(*realPath)};
}

ReachedFile reachFile(SystemCalls& calls, const FolderPlace& folder, PathView path) {
    ReachedFile reached;
    using Outcome = ReachedFile::Outcome;
    const auto fail = [&](Outcome outcome, DWORD error = 0) {
        reached.outcome = outcome;
        if (error != 0) reached.failure = failureOf(error);
        return std::move(reached);
    };
    const std::optional<std::wstring> target = absolutePath(calls, path);
    const std::optional<std::wstring> recorded = wideFromUtf8(folder.realPath);
    if (!target || !recorded) return fail(Outcome::missing);
    const std::wstring name = splitPath(*target).second;
    reached.name = utf8FromWide(name);
    // From the drive's root, one folder at a time, none of them a link. Each is checked by
    // its attributes and, as Wine opens what a link leads to, by where it really lies. The
    // last is held without sharing its deletion, so that it cannot be renamed meanwhile.
    const std::size_t root = rootLength(*recorded);
    std::wstring sofar = recorded->substr(0, root);
    std::wstring_view rest = std::wstring_view(*recorded).substr(root);
    bool any = false;
    while (!rest.empty()) {
        const std::size_t separator = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, separator);
        rest =
            separator == std::wstring_view::npos ? std::wstring_view() : rest.substr(separator + 1);
        if (part.empty()) continue;
        sofar = joined(std::move(sofar), part);
        const HANDLE handle =
            opened(calls, sofar, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                return fail(Outcome::folderReplaced);
            }
            return fail(Outcome::failed, error);
        }
        reached.folder = JournalFile(reinterpret_cast<std::intptr_t>(handle), calls);
        const std::optional<OpenFileFacts> facts = factsOf(calls, handle);
        if (!facts) return fail(Outcome::failed, ::GetLastError());
        if (leadsElsewhere(handle, facts->attributes)) return fail(Outcome::throughLink);
        if (!(facts->attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(Outcome::folderReplaced);
        const std::optional<std::wstring> real = finalWidePath(calls, handle);
        if (!real) return fail(Outcome::failed, ::GetLastError());
        if (!samePath(*real, sofar)) return fail(Outcome::throughLink);
        any = true;
    }
    if (!any) {
        // A file at the drive's root: the root is no link of the user's.
        const HANDLE handle =
            opened(calls, sofar, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
        if (handle == INVALID_HANDLE_VALUE) return fail(Outcome::failed, ::GetLastError());
        reached.folder = JournalFile(reinterpret_cast<std::intptr_t>(handle), calls);
    }
    const std::optional<OpenFileFacts> here = factsOf(calls, handleOf(reached.folder));
    if (!here || here->identity != folder.identity) return fail(Outcome::folderReplaced);

    const std::wstring filePath = joined(sofar, name);
    const Handle file(calls, opened(calls, filePath, FILE_READ_ATTRIBUTES, kShareAll,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return fail(Outcome::missing);
        return fail(Outcome::failed, error);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const std::optional<OpenFileFacts> facts = factsOf(calls, file.get());
    if (!facts || !calls.getFileInformationByHandle(file.get(), &information)) {
        return fail(Outcome::failed, ::GetLastError());
    }
    if (leadsElsewhere(file.get(), facts->attributes)) return fail(Outcome::isLink);
    if (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(Outcome::notRegular);
    if (calls.getFileType(file.get()) != FILE_TYPE_DISK) return fail(Outcome::notRegular);
    const std::optional<std::wstring> real = finalWidePath(calls, file.get());
    if (!real || !samePath(*real, filePath)) return fail(Outcome::isLink);
    // The run left the file with one name; another since would keep the run's bytes.
    if (information.nNumberOfLinks != 1) return fail(Outcome::otherNames);
    reached.identity = facts->identity;
    reached.outcome = Outcome::reached;
    return reached;
}

// The kept file goes back by a rename. Its access list was made its owner's alone once it was
// replaced; the file in its place took the old one's at the write, so it gives it back.
FileFailure putBack(const std::filesystem::path& kept, std::uint32_t, ReachedFile& target) {
    SystemCalls& calls = target.folder.calls();
    const std::optional<std::wstring> folder = finalWidePath(calls, handleOf(target.folder));
    const std::optional<std::wstring> name = wideFromUtf8(target.name);
    if (!folder || !name) return lastFailure();
    const std::wstring destination = joined(*folder, *name);
    {
        const Handle now(calls, opened(calls, destination, READ_CONTROL, kShareAll,
                                       FILE_FLAG_OPEN_REPARSE_POINT));
        const Handle old(calls, opened(calls, kept.native(), READ_CONTROL | WRITE_DAC, kShareAll,
                                       FILE_FLAG_OPEN_REPARSE_POINT));
        if (!now.valid() || !old.valid()) return lastFailure();
        if (!calls.copySecurity(now.get(), old.get())) return lastFailure();
    }
    return calls.moveFileEx(kept.c_str(), destination.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? FileFailure::none
               : lastFailure();
}

// The mode is not kept here: a killed run's names are always settled again.
std::optional<LinkState> linkStateOf(JournalFile& file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.calls().getFileInformationByHandle(handleOf(file), &information)) {
        return std::nullopt;
    }
    return LinkState{information.nNumberOfLinks, 0};
}

bool stillAt(PathView path, const std::filesystem::path& kept, JournalFile& file) {
    SystemCalls& calls = file.calls();
    const std::optional<std::wstring> target = absolutePath(calls, path);
    if (!target) return false;
    const Handle there(calls, opened(calls, *target, FILE_READ_ATTRIBUTES, kShareAll, 0));
    const Handle second(calls, opened(calls, kept.native(), FILE_READ_ATTRIBUTES, kShareAll,
                                      FILE_FLAG_OPEN_REPARSE_POINT));
    if (!there.valid() || !second.valid()) return false;
    const std::optional<OpenFileFacts> a = factsOf(calls, there.get());
    const std::optional<OpenFileFacts> b = factsOf(calls, second.get());
    return a && b && a->identity == b->identity;
}

std::optional<std::uint64_t> volumeOf(JournalFile&) { return std::nullopt; }

FileFailure ownerOnly(const std::filesystem::path& kept, JournalFile&) {
    std::vector<unsigned char> user = tokenInformation(TokenUser);
    PSECURITY_DESCRIPTOR descriptor = ownerOnlyDescriptor(userOf(user));
    if (!descriptor) return lastFailure();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    DWORD result = ERROR_INVALID_SECURITY_DESCR;
    if (::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) {
        result =
            ::SetNamedSecurityInfoW(const_cast<wchar_t*>(kept.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, acl, nullptr);
    }
    ::LocalFree(descriptor);
    return result == ERROR_SUCCESS ? FileFailure::none : failureOf(result);
}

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
    // A second name is not held; linkFile flushed it.
    if (!file) return FileFailure::none;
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
