#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "text.h"
#include "window.h"

namespace pelloran {

/// The writes of one run, gathered so that one flush of the file system covers many files.
/// Every item's message comes out in the order the items came in, written or not.
class WriteBatch {
public:
    /// `writeFailed` is appended to a file's path when its write fails.
    WriteBatch(FileAccess& files, Dialogs& dialogs, Text writeFailed);
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    /// Shows `message` once everything added before it is done.
    void report(Text message);
    /// Writes `content` over the file at `path`, provided it is still as `expected`.
    void write(const Text& path, const FileState& expected, const ByteBuffer& content);
    /// Puts every pending file in place and shows the messages still held back.
    void finish();

private:
    struct Item {
        Text message;          // shown when the item's turn comes, unless empty
        PendingWrite pending;  // a file waiting for its flush and rename
        Text path;
        std::uint64_t device = 0;
        std::string folder;  // where the rename happens, to flush it afterwards
    };

    void commit();
    void flushData();
    void publishAndFlushFolders();

    FileAccess& files_;
    Dialogs& dialogs_;
    Text writeFailed_;
    std::vector<Item> items_;
    std::size_t pendingCount_ = 0;
    std::size_t pendingBytes_ = 0;
};

}  // namespace pelloran
