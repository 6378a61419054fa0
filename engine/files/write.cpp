// The crash-safe write: new content goes to a temporary file beside the target, is written
// whole and flushed, and then takes the target's place in one step, so a crash at any moment
// leaves the old or the new file. The steps are the same everywhere; each platform takes them
// on its own calls.

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "files/file_access.h"
#include "files/platform.h"

namespace pelloran {

PendingWrite::PendingWrite() noexcept = default;
PendingWrite::~PendingWrite() = default;
PendingWrite::PendingWrite(PendingWrite&&) noexcept = default;
PendingWrite& PendingWrite::operator=(PendingWrite&&) noexcept = default;
bool PendingWrite::isFlushed() const noexcept { return data_ && data_->flushed; }

PendingWrite FileAccess::prepare(PathView path, const FileState* expected,
                                 std::span<const ByteBuffer> buffers) {
    return prepare(path, expected, [buffers](const ContentSink& sink) {
        return std::all_of(buffers.begin(), buffers.end(),
                           [&](const ByteBuffer& buffer) { return sink(buffer.bytes()); });
    });
}

// Each step gives up, saying why, where writing would risk the user's file or write somewhere
// the user did not mean.
PendingWrite FileAccess::prepare(PathView path, const FileState* expected,
                                 const ContentSource& content) {
    PendingWrite pending;
    const auto fail = [&](FileFailure failure) {
        pending.failure_ = failure;
        return std::move(pending);
    };
    if (path.empty()) return fail(FileFailure::missing);
    auto data = std::make_unique<PendingWriteData>(*calls_);
    FileFailure failure = findTarget(*calls_, *folders_, path, expected, *data);
    if (failure == FileFailure::none) failure = claimTarget(*calls_, *data, expected);
    if (expected) data->expectedDigest = expected->contentDigest;
    if (failure == FileFailure::none) failure = createTemporary(*calls_, *data);
    if (failure != FileFailure::none) return fail(failure);
    // The reason is taken when a piece cannot be written: the source may make calls of its
    // own before it gives up.
    FileFailure written = FileFailure::none;
    if (!content([&](std::string_view piece) {
            written = writeAll(*calls_, *data, piece);
            return written == FileFailure::none;
        })) {
        return fail(written != FileFailure::none ? written : FileFailure::ioError);
    }
    if (failure = finishTemporary(*calls_, *data); failure != FileFailure::none) {
        return fail(failure);
    }
    pending.data_ = std::move(data);
    return pending;
}

bool FileAccess::flush(PendingWrite& pending) {
    if (!pending || pending.data_->published) return false;
    if (const FileFailure failure = flushTemporary(*calls_, *pending.data_);
        failure != FileFailure::none) {
        pending.failure_ = failure;
        return false;
    }
    pending.data_->flushed = true;
    return true;
}

bool FileAccess::flushFileSystem(PendingWrite& pending) {
    return flushFileSystem(std::span<PendingWrite>(&pending, 1));
}

bool FileAccess::publish(PendingWrite& pending) {
    if (!pending || pending.data_->published || !pending.data_->flushed) return false;
    if (const FileFailure failure = putInPlace(*calls_, *pending.data_);
        failure != FileFailure::none) {
        pending.failure_ = failure;
        return false;
    }
    noteNewName(*folders_, *pending.data_);
    return true;
}

bool FileAccess::flushFolders() { return flushNotedFolders(*calls_, *folders_); }

}  // namespace pelloran
