#include "run_batch.h"

#include <algorithm>
#include <span>
#include <utility>

namespace pelloran {

namespace {

// Each waiting file keeps descriptors open and its new data not yet known to be on disk, so a
// batch is bounded by both; past these bounds one flush per batch costs little anyway.
constexpr std::size_t kMaxFiles = 128;
constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

WriteBatch::WriteBatch(FileAccess& files, Dialogs& dialogs, Text writeFailed)
    : files_(files), dialogs_(dialogs), writeFailed_(std::move(writeFailed)) {}

void WriteBatch::report(Text message) {
    if (pendingCount_ == 0) {
        dialogs_.showMessage(message);
        return;
    }
    items_.push_back(Item{std::move(message), {}, {}, 0, {}});
}

void WriteBatch::write(const Text& path, const FileState& expected, const ByteBuffer& content) {
    PendingWrite pending = files_.prepare(path, &expected, std::span(&content, 1));
    if (!pending) {
        report(concat(path, writeFailed_));
        return;
    }
    items_.push_back(
        Item{{}, std::move(pending), path, expected.device, folderOf(expected.resolvedPath)});
    ++pendingCount_;
    pendingBytes_ += content.size();
    if (pendingCount_ >= kMaxFiles || pendingBytes_ >= kMaxBytes) commit();
}

void WriteBatch::finish() { commit(); }

void WriteBatch::commit() {
    if (pendingCount_ > 0) {
        flushData();
        publishAndFlushFolders();
    }
    for (const Item& item : items_) {
        if (!item.message.empty()) dialogs_.showMessage(item.message);
    }
    items_.clear();
    pendingCount_ = 0;
    pendingBytes_ = 0;
}

void WriteBatch::flushData() {
    // One syncfs per file system replaces an fsync per file. It cannot say which file it
    // failed for, so when it fails each file is flushed on its own and only the files whose
    // flush fails are given up.
    std::vector<std::uint64_t> flushedDevices;
    if (pendingCount_ > 1) {
        std::vector<std::uint64_t> triedDevices;
        for (Item& item : items_) {
            if (!item.pending) continue;
            if (std::find(triedDevices.begin(), triedDevices.end(), item.device) !=
                triedDevices.end()) {
                continue;
            }
            triedDevices.push_back(item.device);
            if (files_.flushFileSystem(item.pending)) flushedDevices.push_back(item.device);
        }
    }
    for (Item& item : items_) {
        if (!item.pending) continue;
        if (std::find(flushedDevices.begin(), flushedDevices.end(), item.device) !=
            flushedDevices.end()) {
            continue;
        }
        if (!files_.flush(item.pending)) {
            // Dropping the pending write removes its temporary file; the target is untouched.
            item.pending = PendingWrite();
            item.message = concat(item.path, writeFailed_);
        }
    }
}

void WriteBatch::publishAndFlushFolders() {
    std::vector<Item*> folderHolders;  // one published item per folder
    for (Item& item : items_) {
        if (!item.pending) continue;
        if (!files_.publish(item.pending)) {
            item.pending = PendingWrite();
            item.message = concat(item.path, writeFailed_);
            continue;
        }
        const bool folderKnown =
            std::any_of(folderHolders.begin(), folderHolders.end(),
                        [&](const Item* holder) { return holder->folder == item.folder; });
        if (!folderKnown) folderHolders.push_back(&item);
    }
    // A failed folder flush is not reported: the new content is in place and its data is on
    // disk; only a crash right now could still bring back the old content, which is whole.
    for (Item* holder : folderHolders) files_.flushFolder(holder->pending);
}

}  // namespace pelloran
