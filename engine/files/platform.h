#pragma once

// The small steps each platform gives the file layer's shared ones (read.cpp, search.cpp,
// write.cpp), declared once: files/<platform>/primitives.h defines the types they work on and
// files/<platform>/ the steps themselves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_access.h"
#include "files/read_to_end.h"
#include "files/wildcard.h"

#ifdef _WIN32
#include "files/windows/primitives.h"
#else
#include "files/posix/primitives.h"
#endif

namespace pelloran {

// Reading. `ReadSource` is the file open for reading, with `size` (what it held when opened)
// and `readAtNs` (the clock just before its state was taken).

/// Opens the path's file if it is a regular file, and takes its state.
FileFailure openToRead(SystemCalls& calls, FolderCache& folders, PathView path, ReadSource& source);
/// One read call.
ReadChunk readSome(SystemCalls& calls, ReadSource& source, char* data, std::size_t room);
/// The state of the file as it was opened, with the final path it has; nothing when that
/// cannot be told.
std::optional<FileState> stateOf(SystemCalls& calls, FolderCache& folders, ReadSource& source);

// The folder search. `SearchedFolder` is what stays open while a search is taken entry by entry;
// `ListedEntry` one entry, with the text it lists as in `listed`.

SearchPattern splitPattern(std::string_view pattern);
bool openFolder(SystemCalls& calls, const std::optional<Text>& folder, SearchedFolder& listed);
/// Every entry whose listed text `wanted` takes, with its order key; false when the folder
/// could not be read to its end.
bool listFolder(SystemCalls& calls, SearchedFolder& folder,
                const std::function<bool(const Text& listed)>& wanted,
                std::vector<std::pair<OrderKey, ListedEntry>>& entries);
/// The listing's order: each platform's own case folding and tie-break.
bool listedBefore(const OrderKey& keyA, const ListedEntry& a, const OrderKey& keyB,
                  const ListedEntry& b) noexcept;
bool isFolder(SystemCalls& calls, const SearchedFolder& folder, const ListedEntry& entry);
/// The entry's attributes (kDirectory and the others); nothing when it has gone since.
std::optional<std::uint32_t> attributesOf(SystemCalls& calls, const SearchedFolder& folder,
                                          const ListedEntry& entry);

// Writing. `PendingWriteData` has `expectedDigest`, `flushed` and `published`; the steps come
// in this order, and each says why it failed (none when it worked).

/// Finds the file to write, without opening it; a file that vanished since it was read
/// (`expected`) is not created again.
FileFailure findTarget(SystemCalls& calls, FolderCache& folders, PathView path,
                       const FileState* expected, PendingWriteData& data);
/// Opens an existing target and holds it until it is replaced, once it is checked to be the
/// file found (and, with `expected`, still as it was read) and writable by this user.
FileFailure claimTarget(SystemCalls& calls, PendingWriteData& data, const FileState* expected);
/// Creates the temporary file beside the target under a fresh name.
FileFailure createTemporary(SystemCalls& calls, PendingWriteData& data);
/// Writes every byte to the temporary file.
FileFailure writeAll(SystemCalls& calls, PendingWriteData& data, std::string_view bytes);
/// What the temporary file takes over from the target once its content is written.
FileFailure finishTemporary(SystemCalls& calls, PendingWriteData& data);
FileFailure flushTemporary(SystemCalls& calls, PendingWriteData& data);
/// Checks the target is still the file claimed and puts the temporary file in its place;
/// sets `published` once it is there.
FileFailure putInPlace(SystemCalls& calls, PendingWriteData& data);
/// Notes the folder of a file just put in place, whose new name is not yet durable.
void noteNewName(FolderCache& folders, const PendingWriteData& data);
/// Makes every noted new name durable and forgets them; true when they are known to be.
bool flushNotedFolders(SystemCalls& calls, FolderCache& folders);

}  // namespace pelloran
