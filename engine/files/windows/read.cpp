// Reading a whole file, with others allowed to read it meanwhile but not to write it.

#include <algorithm>
#include <cstdint>
#include <string>

#include "charsets/wide.h"
#include "files/content_digest.h"
#include "files/file_access.h"
#include "files/read_to_end.h"
#include "files/windows/handles.h"
#include "files/windows/paths.h"
#include "files/windows/sharing.h"

namespace pelloran {

ReadFailure readFailureOf(DWORD error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return ReadFailure::missing;
        case ERROR_INVALID_NAME:
            return ReadFailure::badName;
        case ERROR_ACCESS_DENIED:
            return ReadFailure::noPermission;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return ReadFailure::locked;
        case ERROR_WRITE_PROTECT:
            return ReadFailure::readOnlyMedium;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ReadFailure::diskFull;
        case ERROR_FILE_TOO_LARGE:
            return ReadFailure::tooLarge;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ReadFailure::outOfMemory;
        default:
            return ReadFailure::ioError;
    }
}

namespace {

// One ReadFile call, which takes at most 4 GiB - 1 bytes.
ReadChunk readSome(SystemCalls& calls, HANDLE file, char* data, std::size_t room) {
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    DWORD got = 0;
    if (!calls.readFile(file, data, static_cast<DWORD>(std::min(room, kMostPerCall)), &got)) {
        return {0, readFailureOf(::GetLastError())};
    }
    return {got, FileFailure::none};
}

}  // namespace

FileRead FileAccess::read(const Text& path, std::string reuse) {
    FileRead result;
    const auto fail = [&](ReadFailure failure) {
        result.failure = failure;
        reuse.clear();
        result.bytes = ByteBuffer(std::move(reuse));
        return std::move(result);
    };
    if (path.empty()) return fail(ReadFailure::missing);
    const std::optional<std::wstring> wide = absolutePath(*calls_, path);
    if (!wide) return fail(ReadFailure::badName);

    // A folder opens only with backup semantics, so it fails here as access denied: look first.
    const DWORD attributes = calls_->getFileAttributes(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(readFailureOf(::GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(ReadFailure::notRegularFile);
    const Handle file(*calls_, openRetrying(*calls_, *wide, GENERIC_READ, FILE_SHARE_READ,
                                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
    if (!file.valid()) return fail(readFailureOf(::GetLastError()));
    // A device or a pipe under a file's name is not read.
    if (calls_->getFileType(file.get()) != FILE_TYPE_DISK) return fail(ReadFailure::notRegularFile);
    // The clock is read before the state, so that any change after the state was taken
    // comes later than this moment.
    FILETIME now{};
    calls_->getSystemTime(&now);
    const std::optional<OpenFileFacts> facts = factsOf(*calls_, file.get());
    if (!facts) return fail(ReadFailure::ioError);
    if (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(ReadFailure::notRegularFile);
    if (const FileFailure failure = readToEnd(reuse, static_cast<std::size_t>(facts->size),
                                              [&](char* data, std::size_t room) {
                                                  return readSome(*calls_, file.get(), data, room);
                                              });
        failure != FileFailure::none) {
        return fail(failure);
    }
    // Wine cannot name the final path of some files (past MAX_PATH among them): the path
    // opened then stands for it, which only misses that two links lead to one file.
    std::optional<std::string> resolved = finalPathOf(*calls_, file.get());
    if (!resolved) resolved = utf8FromWide(*wide);

    // The state is the one from before the read, so a change while reading shows as a change.
    // NTFS stamps files from a clock that moves in steps of about 15 ms, and FAT keeps 2 s.
    std::optional<std::uint64_t> digest;
    if (isRacy(facts->modifiedNs, nanosecondsOf(now))) digest = digestOf(reuse);
    result.state =
        FileState{facts->identity, facts->size, facts->modifiedNs, std::move(*resolved), digest};
    result.bytes = ByteBuffer(std::move(reuse));
    return result;
}

}  // namespace pelloran
