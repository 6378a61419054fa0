#pragma once

// The names of the temporary files a write puts beside its target. The name alone marks a
// file as this tool's: it must hold on every file system (FAT keeps no extended attributes,
// FUSE drivers have no O_TMPFILE), and a name a person chose must never pass for one, since
// files that pass are deleted when their write has died.
//
// Form: "." + stem + ".pelloran-" + 8 random characters + 8 check characters, the last two
// from [0-9a-v]. The stem is the target's name, cut where needed to keep the whole within
// 255 bytes (and so within 255 UTF-16 units) without splitting a UTF-8 character. The check
// is a keyed hash of everything before it, ASCII letters lowered, so a file system that
// changes the case of a name does not break it.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelloran {

/// The temporary name for a write to the file named `target`; `random` picks among the many.
/// Never ends in ".txt", so no listing takes one for a file to process.
std::string temporaryName(std::string_view target, std::uint64_t random);

/// True only for a name temporaryName makes.
bool isTemporaryName(std::string_view name) noexcept;

/// Whether `name` may be the target the temporary file `temporary` (a name temporaryName
/// made) was made for: its stem, or a name that begins with it where the stem was cut.
/// ASCII letters compare in either case, as the check of the name does.
bool mayBeTargetOf(std::string_view temporary, std::string_view name) noexcept;

}  // namespace pelloran
