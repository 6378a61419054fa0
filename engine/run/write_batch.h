#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_access.h"
#include "run/replace_in_files.h"
#include "values/text.h"

namespace pelloran {

/// The writes of one run, gathered so that one flush of the file system covers many files.
/// Every item's outcome comes out in the order the items came in, written or not, and a
/// written file's only once its new name is durable: mostly by the next batch's flush, which
/// covers the renames made before it, so that a batch needs no flush of its folders.
class WriteBatch {
public:
    using Deliver = std::function<void(FileOutcome&&)>;

    /// `journal`, when given, is told of every file before it is put in place.
    WriteBatch(FileAccess& files, Deliver deliver, WriteJournal* journal = nullptr);
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    /// Delivers `outcome` once everything added before it is done.
    void report(FileOutcome outcome);
    /// The size and digest of the content a write gave.
    struct Written {
        std::uint64_t size = 0;
        std::uint64_t digest = 0;
    };
    /// Writes content made piece by piece over the file at `outcome.path`, provided it is
    /// still as `expected`; `size` tells about how large it is. `complete`, called once the
    /// content was handed over (or refused), finishes the outcome and tells the journal what
    /// replaces `oldBytes`, the file's content as read. With `name`, the file is the one of
    /// that native name.
    void write(FileOutcome outcome, const NativePath* name, const FileState& expected,
               const FileAccess::ContentSource& content, std::size_t size,
               std::string_view oldBytes, const std::function<Written(FileOutcome&)>& complete);
    /// Puts every pending file in place, makes the new names durable and delivers the
    /// outcomes still held back.
    void finish();
    /// Drops every pending file (each keeps its old content, with `reason`), makes the names
    /// already put in place durable and delivers.
    void drop(const Text& reason);
    /// True while a file waits to be put in place (and is locked against readers).
    bool holdsWrites() const noexcept { return !pending_.empty(); }

private:
    static constexpr std::size_t kNoWrite = static_cast<std::size_t>(-1);

    struct Item {
        FileOutcome outcome;
        std::size_t write = kNoWrite;  // index into pending_
    };

    void commit();
    void settle();
    void deliver(std::vector<Item>& items);
    bool flushJournal();
    void flushData();
    void publish();
    void giveUp(Item& item);
    void giveUp(Item& item, const Text& reason);

    FileAccess& files_;
    Deliver deliver_;
    WriteJournal* journal_;
    std::vector<Item> items_;    // the batch being gathered, and outcomes reported after it
    std::vector<Item> renamed_;  // the last batch, in place but its new names not yet durable
    std::vector<PendingWrite> pending_;  // contiguous, so one call can flush them all
    // The file system of every pending write, while they share one (the journal's, when it
    // is that one, needs no flush of its own).
    std::optional<std::uint64_t> volume_;
    bool oneVolume_ = true;
    std::size_t pendingBytes_ = 0;
};

}  // namespace pelloran
