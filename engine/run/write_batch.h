#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "run/window.h"
#include "values/text.h"

namespace pelloran {

/// The writes of one run, gathered so that one flush of the file system covers many files.
/// Every item's message comes out in the order the items came in, written or not.
class WriteBatch {
public:
    WriteBatch(FileAccess& files, Dialogs& dialogs);
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    /// Shows `message` once everything added before it is done.
    void report(Text message);
    /// Writes content made piece by piece over the file at `path`, provided it is still as
    /// `expected`; `size` tells about how large it is.
    void write(const Text& path, const FileState& expected,
               const FileAccess::ContentSource& content, std::size_t size);
    /// Puts every pending file in place and shows the messages still held back.
    void finish();
    /// True while a file waits to be put in place (and is locked against readers).
    bool holdsWrites() const noexcept { return !pending_.empty(); }

private:
    static constexpr std::size_t kNoWrite = static_cast<std::size_t>(-1);

    struct Item {
        Text message;  // shown when the item's turn comes, unless empty
        Text path;
        std::string folder;            // where the rename happens, to flush it afterwards
        std::size_t write = kNoWrite;  // index into pending_
    };

    void commit();
    void flushData();
    void publishAndFlushFolders();
    void giveUp(Item& item);

    FileAccess& files_;
    Dialogs& dialogs_;
    std::vector<Item> items_;
    std::vector<PendingWrite> pending_;  // contiguous, so one call can flush them all
    std::size_t pendingBytes_ = 0;
};

}  // namespace pelloran
