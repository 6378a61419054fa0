#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "files/file_access.h"
#include "values/text.h"

namespace pelloran {

/// Keeps what a run replaces, so that the run can be undone.
class WriteJournal {
public:
    virtual ~WriteJournal() = default;
    /// Keeps the bytes `path` held when read, before content of `newSize` bytes with digest
    /// `newDigest` (ContentDigest of engine/files/content_digest.h) replaces them.
    /// A failure reason leaves that file unwritten (outcome write-failed with that reason).
    virtual std::optional<Text> keep(const Text& path, std::string_view oldBytes,
                                     std::uint64_t newSize, std::uint64_t newDigest) = 0;
    /// As keep, for a file the run opens by its native name; `listed` is its GBK text, which
    /// may stand for no file. A journal that keeps only GBK paths cannot keep it.
    virtual std::optional<Text> keepNamed(const NativePath& name, const Text& listed,
                                          std::string_view oldBytes, std::uint64_t newSize,
                                          std::uint64_t newDigest);
    /// Makes everything kept so far durable. Called before any kept file is put in place;
    /// a failure leaves every file kept since the last flush unwritten, with that reason.
    virtual std::optional<Text> flush() = 0;
    /// The file system the journal lives on (FileIdentity::volume), when known: a run that
    /// flushes that whole file system before it puts any kept file in place has flushed the
    /// journal too, and says so by flushedWithFileSystem() instead of calling flush().
    virtual std::optional<std::uint64_t> volume() const { return std::nullopt; }
    virtual void flushedWithFileSystem() {}
};

}  // namespace pelloran
