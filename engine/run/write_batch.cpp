#include "run/write_batch.h"

#include <span>
#include <utility>

#include "run/failure_messages.h"

namespace pelloran {

std::optional<Text> WriteJournal::keepNamed(const NativePath& /*name*/, const Text& /*listed*/,
                                            std::string_view /*oldBytes*/,
                                            std::uint64_t /*newSize*/,
                                            std::uint64_t /*newDigest*/) {
    return reasonOf(FileFailure::badName);
}

namespace {

// Each waiting file keeps descriptors open and its new data not yet known to be on disk, so a
// batch is bounded by both; past these bounds one flush per batch costs little anyway.
constexpr std::size_t kMaxFiles = 128;
constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

void markFailed(FileOutcome& outcome, Text reason) {
    outcome.action = FileAction::writeFailed;
    outcome.reason = std::move(reason);
}

}  // namespace

WriteBatch::WriteBatch(FileAccess& files, Deliver deliver, WriteJournal* journal)
    : files_(files), deliver_(std::move(deliver)), journal_(journal) {}

void WriteBatch::report(FileOutcome outcome) {
    if (pending_.empty() && renamed_.empty()) {
        deliver_(std::move(outcome));
        return;
    }
    items_.push_back(Item{std::move(outcome), kNoWrite});
    // Outcomes held behind a batch in place wait for at most a batch's number of others.
    if (pending_.empty() && items_.size() >= kMaxFiles) settle();
}

void WriteBatch::write(FileOutcome outcome, const NativePath* name, const FileState& expected,
                       const FileAccess::ContentSource& content, std::size_t size,
                       std::string_view oldBytes,
                       const std::function<Written(FileOutcome&)>& complete) {
    PendingWrite pending = name ? files_.prepare(*name, &expected, content)
                                : files_.prepare(outcome.path, &expected, content);
    const Written written = complete(outcome);
    if (!pending) {
        markFailed(outcome, reasonOf(pending.failure()));
        report(std::move(outcome));
        return;
    }
    if (journal_) {
        if (std::optional<Text> failure =
                name ? journal_->keepNamed(*name, outcome.path, oldBytes, written.size,
                                           written.digest)
                     : journal_->keep(outcome.path, oldBytes, written.size, written.digest)) {
            // Dropping the pending write removes its temporary file.
            pending = PendingWrite();
            markFailed(outcome, std::move(*failure));
            report(std::move(outcome));
            return;
        }
    }
    items_.push_back(Item{std::move(outcome), pending_.size()});
    pending_.push_back(std::move(pending));
    if (!volume_) volume_ = expected.identity.volume;
    oneVolume_ = oneVolume_ && *volume_ == expected.identity.volume;
    pendingBytes_ += size;
    if (pending_.size() >= kMaxFiles || pendingBytes_ >= kMaxBytes) commit();
}

void WriteBatch::finish() {
    commit();
    settle();
}

void WriteBatch::drop(const Text& reason) {
    for (Item& item : items_) {
        if (item.write != kNoWrite) giveUp(item, reason);
    }
    pending_.clear();
    pendingBytes_ = 0;
    volume_.reset();
    oneVolume_ = true;
    settle();
}

void WriteBatch::commit() {
    bool publishing = !pending_.empty();
    // One syncfs for the files and a journal on their file system alike; where it cannot be
    // had, the journal first, then the files.
    if (publishing && journal_ && pending_.size() > 1 && oneVolume_ &&
        journal_->volume() == volume_ && files_.flushFileSystem(pending_)) {
        journal_->flushedWithFileSystem();
    } else {
        publishing = publishing && flushJournal();
        if (publishing) flushData();
    }
    volume_.reset();
    oneVolume_ = true;
    // The last batch's renames are durable once this batch's syncfs worked; where it did not
    // (or there is none), its folders are flushed now, before any rename of this batch.
    files_.flushFolders();
    if (publishing) publish();
    // Every descriptor is let go before an outcome is delivered: the window shows a message
    // box for some, which waits for the user. Replaced files may still be closing meanwhile,
    // unlocked and no longer reachable by name.
    for (PendingWrite& pending : pending_) files_.release(std::move(pending));
    pending_.clear();
    pendingBytes_ = 0;
    deliver(renamed_);
    renamed_ = std::exchange(items_, {});
}

void WriteBatch::settle() {
    // A failed folder flush is not reported: the new content is in place and its data is on
    // disk; only a crash right now could still bring back the old content, which is whole.
    files_.flushFolders();
    deliver(renamed_);
    deliver(items_);
}

void WriteBatch::deliver(std::vector<Item>& items) {
    std::vector<Item> done = std::exchange(items, {});
    for (Item& item : done) deliver_(std::move(item.outcome));
}

bool WriteBatch::flushJournal() {
    if (!journal_) return true;
    const std::optional<Text> failure = journal_->flush();
    if (!failure) return true;
    for (Item& item : items_) {
        if (item.write != kNoWrite) giveUp(item, *failure);
    }
    return false;
}

void WriteBatch::giveUp(Item& item) { giveUp(item, reasonOf(pending_[item.write].failure())); }

void WriteBatch::giveUp(Item& item, const Text& reason) {
    markFailed(item.outcome, reason);
    // Dropping a pending write removes its temporary file; the target keeps its content.
    pending_[item.write] = PendingWrite();
    item.write = kNoWrite;
}

void WriteBatch::flushData() {
    // One syncfs per file system replaces an fsync per file. It cannot tell which file it
    // failed for, so then each file is flushed on its own and only those that fail are given
    // up. A file alone is flushed alone: syncfs would also flush everyone else's data.
    if (pending_.size() > 1 && files_.flushFileSystem(pending_)) return;
    for (Item& item : items_) {
        if (item.write == kNoWrite) continue;
        PendingWrite& pending = pending_[item.write];
        if (!pending.isFlushed() && !files_.flush(pending)) giveUp(item);
    }
}

void WriteBatch::publish() {
    for (Item& item : items_) {
        if (item.write != kNoWrite && !files_.publish(pending_[item.write])) giveUp(item);
    }
}

}  // namespace pelloran
