#pragma once

// The log dm-log-writes keeps of every write that reached a device, and the states a power cut
// can leave on that device. The log: block 0 holds its header (magic, version, entry count,
// block size); each entry then fills one block (sector, sector count, flags, data length, and
// for a mark its name) followed, unless it is a discard, by the written blocks. Sectors and
// counts are in the log's block size. Writes are logged in the order the device completed
// them, and those not yet flushed only at the next flush: so a flush entry stands after every
// write it made durable.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelloran::crash {

inline constexpr std::uint64_t kFlush = 1u << 0;
inline constexpr std::uint64_t kFua = 1u << 1;
inline constexpr std::uint64_t kDiscard = 1u << 2;
inline constexpr std::uint64_t kMark = 1u << 3;

struct LogEntry {
    std::uint64_t sector = 0;   ///< on the logged device, in blocks
    std::uint64_t sectors = 0;  ///< blocks written (or discarded)
    std::uint64_t flags = 0;
    std::uint64_t dataOffset = 0;  ///< in the log, in bytes, of the written blocks
    std::string mark;              ///< the mark's name, for a mark

    bool writes() const { return sectors > 0 && !(flags & kMark); }
};

struct WriteLog {
    std::uint32_t blockSize = 512;
    std::vector<LogEntry> entries;

    /// The index of the mark named `name`, if the log has one.
    std::optional<std::size_t> markIndex(const std::string& name) const;
};

/// Reads the header and entries of the log at `path`; nullopt with `error` set when it is not
/// such a log or ends before its last entry.
std::optional<WriteLog> readWriteLog(const std::string& path, std::string& error);

/// One state of the device after a power cut: every entry before `durable` reached it, and of
/// the later ones just those in `extra` (indices, ascending).
struct CrashState {
    std::size_t durable = 0;
    std::vector<std::size_t> extra;
    std::string name;  ///< "flush", "prefix", "subset" and where: see parseCrashState
};

/// The states a power cut between entries `from` and `to` can leave (`to` itself included):
///  - each prefix of the log ending at a flush, at a write with FUA, or at `to`: what a drive
///    that honours flushes holds;
///  - each other prefix ending at a write: a drive that writes its cache in order;
///  - per stretch of two or more writes between flushes, `subsets` random subsets of it
///    (writes with FUA always in): a drive that writes its cache in any order.
/// Ordered by `durable`, so that a replayer moves its copy of the device forward only.
std::vector<CrashState> crashStates(const WriteLog& log, std::size_t from, std::size_t to,
                                    unsigned subsets, std::uint64_t seed);

/// A state's name as crashStates writes it back to the state ("subset 12 13,15"), so that one
/// that showed a fault can be checked again alone.
std::optional<CrashState> parseCrashState(const std::string& name);

/// Applies entries [begin, end) of `log` (or only `only`, when given) to the image open as
/// `imageFd`, reading their blocks from the log open as `logFd`. Discards write zeros. False
/// with `error` set when a read or write fails.
bool applyEntries(const WriteLog& log, int logFd, int imageFd, const std::vector<std::size_t>& only,
                  std::string& error);

}  // namespace pelloran::crash
