// Reading a whole file: the same steps on every platform, on each platform's own calls.

#include <string>
#include <utility>

#include "files/content_digest.h"
#include "files/file_access.h"
#include "files/platform.h"
#include "files/read_to_end.h"

namespace pelloran {

FileRead FileAccess::read(PathView path, std::string reuse, ReadFor purpose) {
    FileRead result;
    const auto fail = [&](ReadFailure failure) {
        result.failure = failure;
        reuse.clear();
        result.bytes = ByteBuffer(std::move(reuse));  // hands the storage back for reuse
        return std::move(result);
    };
    if (path.empty()) return fail(ReadFailure::missing);
    ReadSource source;
    if (const FileFailure failure = openToRead(*calls_, *folders_, path, source);
        failure != FileFailure::none) {
        return fail(failure);
    }
    if (const FileFailure failure = readToEnd(
            reuse, source.size,
            [&](char* data, std::size_t room) { return readSome(*calls_, source, data, room); });
        failure != FileFailure::none) {
        return fail(failure);
    }
    std::optional<FileState> state = stateOf(*calls_, *folders_, source);
    if (!state) return fail(ReadFailure::ioError);
    // The state is the one from before the read, so a change while reading shows as a change.
    if (purpose == ReadFor::replacing && isRacy(state->modifiedNs, source.readAtNs)) {
        state->contentDigest = digestOf(reuse);
    }
    result.state = std::move(*state);
    result.bytes = ByteBuffer(std::move(reuse));
    return result;
}

}  // namespace pelloran
