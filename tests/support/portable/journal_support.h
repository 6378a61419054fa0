#pragma once

// What the journal's tests share: a journal in a fresh folder, and a write made as a run
// makes it (old bytes kept and flushed before the new content is put in place).

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "charsets/encoding.h"
#include "files/content_digest.h"
#include "files/file_access.h"
#include "journal/journal.h"

namespace pelloran::testing {

inline std::optional<Journal> openJournal(const std::filesystem::path& folder,
                                          JournalSettings settings = {}) {
    settings.folder = folder;
    Text failure;
    std::optional<Journal> journal = Journal::open(std::move(settings), failure);
    EXPECT_TRUE(journal) << failure.bytes();
    return journal;
}

/// The GBK path the engine takes for an on-disk UTF-8 path.
inline Text gbkPath(const std::string& utf8) { return gbkLiteral(utf8); }

/// Replaces the file's content with `newBytes` as a journaled run does: nothing is written
/// unless its old bytes are kept and flushed first. The journal's reason, or nothing.
/// A native path is kept by that name, with no GBK text.
inline std::optional<Text> journaledWrite(FileAccess& files, WriteJournal& journal, PathView path,
                                          std::string_view newBytes) {
    FileRead read = files.read(path);
    if (!read.ok()) return Text("read failed");
    const std::string_view old = read.bytes.bytes();
    if (auto reason = path.native() ? journal.keepNamed(*path.native(), Text(), old,
                                                        newBytes.size(), digestOf(newBytes))
                                    : journal.keep(*path.listed(), old, newBytes.size(),
                                                   digestOf(newBytes))) {
        return reason;
    }
    if (auto reason = journal.flush()) return reason;
    const ByteBuffer content(newBytes);
    PendingWrite pending = files.prepare(path, &read.state, std::span(&content, 1));
    if (!pending || !files.flush(pending) || !files.publish(pending)) return Text("write failed");
    files.flushFolders();
    return std::nullopt;
}

inline RunDescription describedRun(const std::string& folder, std::string_view job = {}) {
    return RunDescription{
        {gbkPath(folder)}, gbkLiteral("中文"), gbkLiteral("《中文》"), gbkLiteral(job)};
}

}  // namespace pelloran::testing
