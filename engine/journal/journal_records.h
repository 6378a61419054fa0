#pragma once

// The records of a run's index file. Each is a mark, the payload's length, the payload and a
// check over all three, so that a record cut short by a crash, or damaged, is never taken for
// a whole one. Reading skips what does not check to the next record that does: one damaged
// record never hides the ones after it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_access.h"
#include "journal/journal.h"
#include "values/text.h"

namespace pelloran::journal {

/// The first record of every run.
struct RunHeader {
    std::int64_t startedNs = 0;
    std::uint64_t reservedBytes = 0;  // the old bytes the run said it would keep at most
    RunDescription description;
};

/// One file the run was about to write.
struct KeptFile {
    Text path;
    /// Where its old bytes begin in the run's data file, or, when `linked`, the number of the
    /// journal's second name of the replaced file itself.
    std::uint64_t dataOffset = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t oldDigest = 0;
    std::uint64_t newSize = 0;
    std::uint64_t newDigest = 0;
    bool linked = false;
    /// The folder it lay in, as the run found it (all zero when not known): undo reaches the
    /// file through that very folder or not at all.
    FileIdentity folder;
    Text folderPath;         // its real on-disk path, when `folder` is known
    std::uint32_t mode = 0;  // a linked file's own mode, given back when it is put back
    /// The name the run opened it by, when a native one: undo opens that name, and `path`
    /// is only its GBK text.
    std::optional<NativePath> name;
};

/// Bytes of an index that no record accounts for.
struct Unreadable {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

/// What an index holds, as far as its records check.
struct ParsedIndex {
    std::optional<RunHeader> header;
    std::vector<KeptFile> files;
    bool ended = false;        // the run closed its journal: it was not killed
    int undoMarks = 0;         // undos that wrote
    bool undoneWhole = false;  // the last of them put back or found every file
    std::vector<Unreadable> unreadable;
    std::uint64_t recordsEnd = 0;  // where the last record the run itself wrote ends
    Text notKept;                  // why the run went ahead without keeping its files
};

std::string headerRecord(const RunHeader& header);
std::string keptRecord(const KeptFile& file);
std::string endedRecord();
std::string notKeptRecord(const Text& why);
std::string undoneRecord(std::int64_t whenNs, bool whole);

ParsedIndex parseIndex(std::string_view bytes);

}  // namespace pelloran::journal
