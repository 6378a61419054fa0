// Opening, reading and naming a file to read it whole, with others allowed to read it
// meanwhile but not to write it.

#include <algorithm>
#include <cstdint>
#include <string>

#include "charsets/wide.h"
#include "files/platform.h"
#include "files/windows/failures.h"
#include "files/windows/sharing.h"

namespace pelloran {

FileFailure openToRead(SystemCalls& calls, FolderCache& /*folders*/, PathView path,
                       ReadSource& source) {
    std::optional<std::wstring> wide = absolutePath(calls, path);
    if (!wide) return FileFailure::badName;
    source.path = std::move(*wide);

    // A folder opens only with backup semantics, so it fails here as access denied: look first.
    const DWORD attributes = calls.getFileAttributes(source.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastFailure();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileFailure::notRegularFile;
    source.file = Handle(calls, openRetrying(calls, source.path, GENERIC_READ, FILE_SHARE_READ,
                                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
    if (!source.file.valid()) return lastFailure();
    // A device or a pipe under a file's name is not read.
    if (calls.getFileType(source.file.get()) != FILE_TYPE_DISK) return FileFailure::notRegularFile;
    // The clock is read before the state, so that any change after the state was taken
    // comes later than this moment. NTFS stamps files from a clock that moves in steps of
    // about 15 ms, and FAT keeps 2 s.
    FILETIME now{};
    calls.getSystemTime(&now);
    source.readAtNs = nanosecondsOf(now);
    const std::optional<OpenFileFacts> facts = factsOf(calls, source.file.get());
    if (!facts) return FileFailure::ioError;
    if (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) return FileFailure::notRegularFile;
    source.facts = *facts;
    source.size = static_cast<std::size_t>(facts->size);
    return FileFailure::none;
}

// One ReadFile call, which takes at most 4 GiB - 1 bytes.
ReadChunk readSome(SystemCalls& calls, ReadSource& source, char* data, std::size_t room) {
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    DWORD got = 0;
    if (!calls.readFile(source.file.get(), data, static_cast<DWORD>(std::min(room, kMostPerCall)),
                        &got)) {
        return {0, lastFailure()};
    }
    return {got, FileFailure::none};
}

std::optional<FileState> stateOf(SystemCalls& calls, FolderCache& /*folders*/, ReadSource& source) {
    // Wine cannot name the final path of some files (past MAX_PATH among them): the path
    // opened then stands for it, which only misses that two links lead to one file.
    std::optional<std::string> resolved = finalPathOf(calls, source.file.get());
    if (!resolved) resolved = utf8FromWide(source.path);
    const OpenFileFacts& facts = source.facts;
    return FileState{facts.identity, facts.size, facts.modifiedNs, std::move(*resolved),
                     std::nullopt};
}

}  // namespace pelloran
