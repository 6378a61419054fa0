#pragma once

// How a GBK path becomes the absolute wide path Windows opens, and how names come back.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_access.h"
#include "files/windows/system_calls.h"
#include "values/text.h"

namespace pelloran {

/// The absolute wide path of a GBK path, with the "\\?\" prefix so that no length limit cuts
/// it; '/' counts as '\'. Nothing when the path is not GBK or names no place.
std::optional<std::wstring> absolutePath(SystemCalls& calls, const Text& path);
/// As above, for a GBK path or a native one (UTF-8).
std::optional<std::wstring> absolutePath(SystemCalls& calls, PathView path);

/// Splits an absolute wide path into its folder (with its trailing '\' for a drive's root)
/// and its last component.
std::pair<std::wstring, std::wstring> splitPath(const std::wstring& path);

/// The name with letters folded to upper case as Windows folds them: the key the listing is
/// ordered by. Like the Linux build's (UTF-16, upper case), except for letters the two fold
/// apart: 'ı' stays itself here (so Wine folds it) and folds to 'I' there.
std::wstring orderKey(std::wstring_view name);

/// Which file the handle is, how large, and when it was last written.
struct OpenFileFacts {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    DWORD attributes = 0;
};
std::optional<OpenFileFacts> factsOf(SystemCalls& calls, HANDLE file);

/// A file time (100 ns steps since 1601) in the nanoseconds OpenFileFacts counts in.
inline std::int64_t nanosecondsOf(const FILETIME& time) noexcept {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                     time.dwLowDateTime) *
           100;
}

inline bool sameState(const OpenFileFacts& facts, const FileState& state) noexcept {
    return facts.identity == state.identity && facts.size == state.size &&
           facts.modifiedNs == state.modifiedNs;
}

/// The final absolute path of an open file, as UTF-8; nothing when Windows cannot say.
std::optional<std::string> finalPathOf(SystemCalls& calls, HANDLE file);

}  // namespace pelloran
