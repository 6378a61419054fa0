// The Windows steps of the crash-safe write (files/write.cpp): the temporary file is created
// hidden beside the target, flushed with FlushFileBuffers, and moved over the target.

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <utility>

#include "charsets/wide.h"
#include "files/content_digest.h"
#include "files/platform.h"
#include "files/temporary_names.h"
#include "files/windows/failures.h"
#include "files/windows/sharing.h"

namespace pelloran {

PendingWriteData::~PendingWriteData() {
    temp.reset();
    if (!published && !tempPath.empty()) calls->deleteFile(tempPath.c_str());
}

namespace {

// What the temporary file takes over from its target, so that whichever step puts it in place
// the file keeps them; read-only never gets here.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The shared naming scheme (files/temporary_names.h) works on UTF-8 names.
std::wstring temporaryName(std::wstring_view target) {
    thread_local std::mt19937_64 random(static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::GetCurrentProcessId()));
    return wideFromUtf8(pelloran::temporaryName(utf8FromWide(target), random()))
        .value_or(std::wstring());
}

bool isTemporaryName(std::wstring_view name) {
    return pelloran::isTemporaryName(utf8FromWide(name));
}

bool writeEvery(SystemCalls& calls, HANDLE file, std::string_view bytes) {
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const DWORD ask = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
        DWORD wrote = 0;
        if (!calls.writeFile(file, bytes.data(), ask, &wrote) || wrote == 0) return false;
        bytes.remove_prefix(wrote);
    }
    return true;
}

// The digest of what the held target holds now, read through its handle (never read before, so
// at the start of the file); nothing when it cannot be read.
std::optional<std::uint64_t> digestOfTarget(SystemCalls& calls, HANDLE target) {
    return digestOfReads([&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        DWORD got = 0;
        if (!calls.readFile(target, buffer, static_cast<DWORD>(size), &got)) return std::nullopt;
        return got;
    });
}

// Puts the flushed temporary file in place of an existing target in one rename, which keeps
// what the temporary file took over from the target (attributes, access list). ReplaceFileW is
// not used: Wine's moves the target out of the way first, so a kill between its steps left no
// file under the name (seen in the kill test). A rename over a file still open is refused, so
// the hold on the target ends just before.
bool replaceTarget(SystemCalls& calls, PendingWriteData& data) {
    data.target.reset();
    return retryingSharingViolations(calls, [&] {
        return calls.moveFileEx(data.tempPath.c_str(), data.targetPath.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    });
}

}  // namespace

// The absolute path of the target, which must name a file in a folder.
FileFailure findTarget(SystemCalls& calls, FolderCache& /*folders*/, PathView path,
                       const FileState* /*expected*/, PendingWriteData& data) {
    std::optional<std::wstring> targetPath = absolutePath(calls, path);
    if (!targetPath) return FileFailure::badName;
    data.targetPath = std::move(*targetPath);
    const std::wstring name = splitPath(data.targetPath).second;
    if (name.empty() || name == L"." || name == L"..") return FileFailure::notRegularFile;
    return FileFailure::none;
}

// Opens the target for as long as the write is on: nobody else may open it meanwhile, but it
// may still be replaced. Asking for write access is also what refuses the read-only attribute
// and a security descriptor that denies this user. A missing target is fine only when the
// write may create it.
FileFailure claimTarget(SystemCalls& calls, PendingWriteData& data, const FileState* expected) {
    data.target =
        Handle(calls, openRetrying(calls, data.targetPath, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!data.target.valid()) {
        const DWORD error = ::GetLastError();
        if (!expected && error == ERROR_FILE_NOT_FOUND) return FileFailure::none;
        // Opening for writing is refused for the read-only attribute as for a denying list.
        const DWORD attributes = calls.getFileAttributes(data.targetPath.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_READONLY) return FileFailure::readOnly;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileFailure::notRegularFile;
        }
        return error == ERROR_FILE_NOT_FOUND ? FileFailure::changed : failureOf(error);
    }
    data.targetExisted = true;
    if (calls.getFileType(data.target.get()) != FILE_TYPE_DISK) return FileFailure::notRegularFile;
    const std::optional<OpenFileFacts> facts = factsOf(calls, data.target.get());
    // A link is not written through: replacing it would turn it into a file.
    if (!facts ||
        (facts->attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return FileFailure::notRegularFile;
    }
    if (facts->attributes & FILE_ATTRIBUTE_READONLY) return FileFailure::readOnly;
    if (expected && !sameState(*facts, *expected)) return FileFailure::changed;
    data.targetFacts = *facts;
    return FileFailure::none;
}

// Creates the temporary file under a fresh name, open to no one else: one that can be deleted
// was left by a write that died. It is hidden while it exists: a leading dot hides nothing in
// Explorer, and one left by a kill stays until the next run in its folder. Whoever may read or
// change the target keeps that right: the new file takes its access list.
FileFailure createTemporary(SystemCalls& calls, PendingWriteData& data) {
    const auto [folder, name] = splitPath(data.targetPath);
    // Archive, as Windows gives every file that is written.
    data.attributes = (data.targetExisted ? data.targetFacts.attributes & kKeptAttributes : 0) |
                      FILE_ATTRIBUTE_ARCHIVE;
    const DWORD attributes = data.attributes | FILE_ATTRIBUTE_HIDDEN;
    std::wstring prefix = folder;
    if (!prefix.ends_with(L'\\')) prefix.push_back(L'\\');
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring tempName = temporaryName(name);
        if (tempName.empty()) break;
        std::wstring tempPath = prefix + tempName;
        data.temp =
            Handle(calls, calls.createFile(tempPath.c_str(), GENERIC_WRITE | DELETE | WRITE_DAC, 0,
                                           CREATE_NEW, attributes));
        if (data.temp.valid()) {
            data.tempPath = std::move(tempPath);
            // Set again on the handle: Wine records no hidden bit at creation for a name that
            // starts with a dot (hidden by its name alone), and the name changes on the move.
            calls.setFileAttributesByHandle(data.temp.get(), attributes);
            if (data.targetExisted && !calls.copySecurity(data.target.get(), data.temp.get())) {
                return FileFailure::metadataNotKept;
            }
            return FileFailure::none;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return writeFailureOf(::GetLastError());
}

FileFailure writeAll(SystemCalls& calls, PendingWriteData& data, std::string_view bytes) {
    return writeEvery(calls, data.temp.get(), bytes) ? FileFailure::none
                                                     : writeFailureOf(::GetLastError());
}

// The temporary file took over the target's attributes and access list when it was created.
FileFailure finishTemporary(SystemCalls& /*calls*/, PendingWriteData& /*data*/) {
    return FileFailure::none;
}

FileFailure flushTemporary(SystemCalls& calls, PendingWriteData& data) {
    return calls.flushFileBuffers(data.temp.get()) ? FileFailure::none
                                                   : writeFailureOf(::GetLastError());
}

// Flushing a whole volume takes administrator rights on Windows: each file is flushed alone.
bool FileAccess::flushFileSystem(std::span<PendingWrite>) { return false; }

FileFailure putInPlace(SystemCalls& calls, PendingWriteData& data) {
    // Shown as the file it becomes just before it is put in place: a kill in between leaves a
    // visible temporary file, never a hidden target. Checked again once it is in place.
    calls.setFileAttributesByHandle(data.temp.get(), data.attributes);
    // Held with no sharing until now; the steps below open it by name.
    data.temp.reset();
    bool placed = false;
    if (data.targetExisted) {
        // The held target cannot have been written since it was checked, only renamed away:
        // the name must still lead to it.
        std::optional<OpenFileFacts> facts;
        {
            const Handle now(
                calls, calls.createFile(data.targetPath.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
            if (now.valid()) facts = factsOf(calls, now.get());
        }  // closed: a rename over an open file is refused
        // A file changed in the tick it was read in shows it only in its content. Checked as
        // late as can be: the hold keeps out Windows programs, not those of Wine's host.
        if (!facts || facts->identity != data.targetFacts.identity ||
            (data.expectedDigest &&
             digestOfTarget(calls, data.target.get()) != data.expectedDigest)) {
            return FileFailure::changed;
        }
        placed = replaceTarget(calls, data);
    } else {
        // Never over a file that appeared since: that one was not checked.
        placed = calls.moveFileEx(data.tempPath.c_str(), data.targetPath.c_str(),
                                  MOVEFILE_WRITE_THROUGH) != FALSE;
    }
    if (!placed) return placementFailureOf(::GetLastError());
    data.published = true;
    data.target.reset();
    // Should the file not have taken its attributes (or kept the temporary file's hidden one),
    // they are put right now.
    const DWORD wanted = data.attributes & kKeptAttributes;
    const DWORD now = calls.getFileAttributes(data.targetPath.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != wanted) {
        calls.setFileAttributes(data.targetPath.c_str(),
                                (now & ~kKeptAttributes) | wanted | FILE_ATTRIBUTE_ARCHIVE);
    }
    return FileFailure::none;
}

// The move that put the file in place was written through (MOVEFILE_WRITE_THROUGH); Windows
// offers no flush of a folder to a user.
void noteNewName(FolderCache& /*folders*/, const PendingWriteData& /*data*/) {}
bool flushNotedFolders(SystemCalls& /*calls*/, FolderCache& /*folders*/) { return true; }

std::size_t FileAccess::removeLeftovers(const Text& folder) {
    const std::optional<std::wstring> onDisk = absolutePath(*calls_, folder);
    if (!onDisk) return 0;
    std::wstring prefix = *onDisk;
    if (!prefix.ends_with(L'\\')) prefix.push_back(L'\\');
    WIN32_FIND_DATAW data{};
    const HANDLE search = calls_->findFirstFile((prefix + L"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::wstring> candidates;
    std::vector<std::string> others;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            isTemporaryName(data.cFileName)) {
            candidates.push_back(data.cFileName);
        } else {
            others.push_back(utf8FromWide(data.cFileName));
        }
    } while (calls_->findNextFile(search, &data));
    calls_->findClose(search);
    std::size_t removed = 0;
    for (const std::wstring& name : candidates) {
        const std::string utf8 = utf8FromWide(name);
        // Where a rename is not atomic (FAT, exFAT), a power cut in the middle of one can leave
        // the target gone and its new bytes only here: such a file is kept, never removed.
        const bool targetExists = std::any_of(others.begin(), others.end(), [&](const auto& other) {
            return mayBeTargetOf(utf8, other);
        });
        // A write in progress, in this process or another, holds its temporary file open to no
        // one else, so deleting it fails.
        if (targetExists && calls_->deleteFile((prefix + name).c_str())) ++removed;
    }
    return removed;
}

}  // namespace pelloran
