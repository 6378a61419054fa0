/*
 * Parses a dm-log-writes log file into entries, lists the crash states a power cut between two of
 * its entries could leave, turns a state's name back into the state, and replays chosen entries
 * onto a device image. readWriteLog walks the log block by block and records, for each entry,
 * where its data blocks lie, so that applyEntries can later read them straight from the log
 * descriptor. crashStates works only on the parsed flags and indices. All file I/O goes through
 * positioned reads and writes, so neither descriptor's own offset is moved.
 */
#include "write_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

namespace pelloran::crash {
namespace {

// The header's first two 64-bit words must equal these exactly, or the file is rejected as not a
// log.
constexpr std::uint64_t kMagic = 0x6a736677736872;
constexpr std::uint64_t kVersion = 1;

// Decodes 8 bytes as little-endian by folding from the highest byte down: bytes 01 02 00 00 00 00
// 00 00 give 0x0201.
std::uint64_t little64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// All of `size` bytes, whatever pieces the system reads or writes them in.
template <typename Byte, typename Call>
bool whole(Call call, int fd, Byte* bytes, std::size_t size, std::uint64_t offset) {
    // Each partial transfer advances the buffer, the remaining size and the file offset together.
    // A return of 0 (end of file) or -1 fails the whole call, so a log cut short yields false
    // rather than a half-filled block.
    while (size > 0) {
        const ssize_t done = call(fd, bytes, size, static_cast<off_t>(offset));
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool readAll(int fd, void* out, std::size_t size, std::uint64_t offset) {
    return whole(::pread, fd, static_cast<unsigned char*>(out), size, offset);
}

bool writeAll(int fd, const void* in, std::size_t size, std::uint64_t offset) {
    return whole(::pwrite, fd, static_cast<const unsigned char*>(in), size, offset);
}

// Decimal indices joined by commas with no spaces, e.g. {13, 15} gives "13,15", the form
// parseCrashState splits back apart.
std::string joined(const std::vector<std::size_t>& indices) {
    std::string text;
    for (std::size_t index : indices) {
        if (!text.empty()) text += ',';
        text += std::to_string(index);
    }
    return text;
}

}  // namespace

// Linear scan: the first mark entry with that name wins, and entries without the mark flag are
// never matched.
std::optional<std::size_t> WriteLog::markIndex(const std::string& name) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if ((entries[i].flags & kMark) && entries[i].mark == name) return i;
    }
    return std::nullopt;
}

std::optional<WriteLog> readWriteLog(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Header bytes: magic at 0, version at 8, entry count at 16, and a 32-bit little-endian block
    // size at 24.
    unsigned char header[28];
    WriteLog log;
    std::uint64_t count = 0;
    if (!readAll(fd, header, sizeof header, 0) || little64(header) != kMagic ||
        little64(header + 8) != kVersion) {
        error = path + ": not a dm-log-writes log";
    } else {
        count = little64(header + 16);
        log.blockSize = static_cast<std::uint32_t>(header[24] | header[25] << 8 | header[26] << 16 |
                                                   header[27] << 24);
        // The block size must be a whole multiple of 512: 4096 passes, while 256 and 1000 fail.
        if (log.blockSize < 512 || log.blockSize % 512 != 0) error = path + ": bad block size";
    }
    // One block's worth of buffer, or none when the header already failed; in that case the loop
    // below never runs.
    std::vector<unsigned char> block(error.empty() ? log.blockSize : 0);
    std::uint64_t at = 1;  // in blocks: the header fills block 0
    for (std::uint64_t i = 0; error.empty() && i < count; ++i) {
        if (!readAll(fd, block.data(), block.size(), at * log.blockSize)) {
            error = path + ": ends at entry " + std::to_string(i) + " of " + std::to_string(count);
            break;
        }
        LogEntry entry;
        entry.sector = little64(block.data());
        entry.sectors = little64(block.data() + 8);
        entry.flags = little64(block.data() + 16);
        const std::uint64_t dataLength = little64(block.data() + 24);
        if (entry.flags & kMark) {
            // The name follows the 32 bytes of entry fields in the same block, so with 512-byte
            // blocks a name can take at most 480 bytes.
            if (dataLength > block.size() - 32) {
                error = path + ": a mark longer than its block at entry " + std::to_string(i);
                break;
            }
            entry.mark.assign(reinterpret_cast<const char*>(block.data() + 32), dataLength);
        }
        // Steps past the entry's own block, to where its data blocks begin.
        ++at;
        entry.dataOffset = at * log.blockSize;
        // Discards and marks carry no data blocks. Example: an 8-block write whose entry sits in
        // block 5 has its data in blocks 6 to 13, and the next entry is read from block 14.
        if (!(entry.flags & (kDiscard | kMark))) at += entry.sectors;
        log.entries.push_back(std::move(entry));
    }
    ::close(fd);
    // On any error the entries read so far are dropped along with the log.
    if (!error.empty()) return std::nullopt;
    return log;
}

std::vector<CrashState> crashStates(const WriteLog& log, std::size_t from, std::size_t to,
                                    unsigned subsets, std::uint64_t seed) {
    std::vector<CrashState> states;
    // Seeded, so the same seed draws the same subsets and the same list of states comes out again.
    std::mt19937_64 random(seed);
    // Each stretch of writes no flush orders among themselves: `since` is the first entry
    // after the last flush (a write carrying a flush starts its own stretch).
    std::size_t since = from + 1;
    // Indices of the writes in the current stretch, in log order and therefore ascending.
    std::vector<std::size_t> pending;
    std::set<std::vector<std::size_t>> seen;
    // Draws nothing when fewer than two writes in the stretch lack FUA. Otherwise each draw keeps
    // every FUA write and each other write on a coin toss.
    auto addSubsets = [&] {
        std::vector<std::size_t> loose;
        for (std::size_t index : pending) {
            if (!(log.entries[index].flags & kFua)) loose.push_back(index);
        }
        if (loose.size() < 2) return;
        for (unsigned n = 0; n < subsets; ++n) {
            std::vector<std::size_t> extra;
            for (std::size_t index : pending) {
                if ((log.entries[index].flags & kFua) || random() % 2 == 0) extra.push_back(index);
            }
            // A subset that is a prefix of the stretch is a prefix state already.
            const bool prefix = std::equal(extra.begin(), extra.end(), pending.begin());
            // Prefixes and repeats are dropped, but each one still uses up a draw, so a stretch
            // can yield fewer than `subsets` states.
            if (prefix || !seen.insert(extra).second) continue;
            states.push_back(
                {since, extra, "subset " + std::to_string(since) + " " + joined(extra)});
        }
    };
    // Entries past the end of the log are never reached, even when `to` lies beyond it.
    for (std::size_t i = from + 1; i <= to && i < log.entries.size(); ++i) {
        const LogEntry& entry = log.entries[i];
        // A flush ends the stretch. Subsets are drawn for the writes before it, and the flush
        // entry then opens the next stretch, so its own write, if it has one, falls there.
        if (entry.flags & kFlush) {
            addSubsets();
            pending.clear();
            since = i;
            states.push_back({i, {}, "flush " + std::to_string(i)});
        }
        if (entry.writes()) {
            pending.push_back(i);
            // The state with this write included is named "flush" when it is durable anyway (it
            // carries FUA, or it is the last entry asked for) and "prefix" otherwise.
            const bool durable = (entry.flags & kFua) || i == to;
            states.push_back({i + 1, {}, (durable ? "flush " : "prefix ") + std::to_string(i + 1)});
        } else if (i == to) {
            states.push_back({i + 1, {}, "flush " + std::to_string(i + 1)});
        }
    }
    // The writes after the last flush, up to `to`, get their subsets too.
    addSubsets();
    // A flush right after a write names the same state twice.
    std::stable_sort(states.begin(), states.end(), [](const CrashState& a, const CrashState& b) {
        return a.durable < b.durable;
    });
    std::vector<CrashState> unique;
    // Neighbouring states with the same `durable` and no extra merge into one, and the name
    // "flush" wins. Example: a write at 5 gives "prefix 6", and a flush at 6 gives "flush 6"; one
    // state, "flush 6", remains.
    for (CrashState& state : states) {
        if (!unique.empty() && unique.back().durable == state.durable && state.extra.empty() &&
            unique.back().extra.empty()) {
            if (state.name.rfind("flush", 0) == 0) unique.back().name = state.name;
            continue;
        }
        unique.push_back(std::move(state));
    }
    return unique;
}

// "flush 7" and "prefix 7" take nothing after the number. "subset 12 13,15" gives durable 12 and
// extra {13, 15}, and the list must be ascending.
std::optional<CrashState> parseCrashState(const std::string& name) {
    std::istringstream in(name);
    std::string kind;
    CrashState state;
    if (!(in >> kind >> state.durable)) return std::nullopt;
    if (kind == "flush" || kind == "prefix") {
        std::string rest;
        if (in >> rest) return std::nullopt;
    } else if (kind == "subset") {
        std::string list;
        if (!(in >> list)) return std::nullopt;
        std::istringstream items(list);
        std::string item;
        while (std::getline(items, item, ',')) {
            // Rejects empty items such as "13,,15" and anything that is not plain digits, signs
            // included.
            if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) {
                return std::nullopt;
            }
            state.extra.push_back(std::stoull(item));
        }
        if (!std::is_sorted(state.extra.begin(), state.extra.end())) return std::nullopt;
    } else {
        return std::nullopt;
    }
    state.name = name;
    return state;
}

// Applies the entries in the order `only` lists them and skips those that write nothing. It stops
// at the first failure, leaving the entries before it already written to the image.
bool applyEntries(const WriteLog& log, int logFd, int imageFd, const std::vector<std::size_t>& only,
                  std::string& error) {
    std::vector<unsigned char> buffer;
    for (std::size_t index : only) {
        if (index >= log.entries.size()) {
            error = "no entry " + std::to_string(index);
            return false;
        }
        const LogEntry& entry = log.entries[index];
        if (!entry.writes()) continue;
        // Byte counts come from blocks: 8 blocks at a block size of 512 make 4096 bytes, written
        // at byte sector × blockSize of the image.
        const std::uint64_t size = entry.sectors * log.blockSize;
        buffer.resize(size);
        // A discard has no data in the log, so zeros take its place.
        if (entry.flags & kDiscard) {
            std::fill(buffer.begin(), buffer.end(), 0);
        } else if (!readAll(logFd, buffer.data(), size, entry.dataOffset)) {
            error = "cannot read entry " + std::to_string(index) + " from the log";
            return false;
        }
        if (!writeAll(imageFd, buffer.data(), size, entry.sector * log.blockSize)) {
            error = "cannot write entry " + std::to_string(index) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace pelloran::crash
