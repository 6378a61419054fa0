#pragma once

// The records of a run's index file. Each is a mark, the payload's length, the payload and a
// check over all three, so that a record cut short by a crash, or damaged, is never taken for
// a whole one: reading stops at the first record that does not check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

/// What an index holds, as far as its records check.
struct ParsedIndex {
    std::optional<RunHeader> header;
    std::vector<KeptFile> files;
    bool undone = false;
    std::uint64_t validEnd = 0;  // where the last whole record ends
};

std::string headerRecord(const RunHeader& header);
std::string keptRecord(const KeptFile& file);
std::string undoneRecord(std::int64_t whenNs);

ParsedIndex parseIndex(std::string_view bytes);

}  // namespace pelloran::journal
