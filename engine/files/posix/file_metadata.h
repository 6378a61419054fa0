#pragma once

// What a rewritten file keeps of the original besides its content.

#include <sys/stat.h>

#include "files/posix/system_calls.h"

namespace pelloran {

/// Gives the new file `to` the owner, group, mode and extended attributes (ACLs among them)
/// of `original`, open as `from`. False when `to` does not end up with the original's mode and
/// extended attributes; the owner is kept where the process may set it.
bool copyMetadata(SystemCalls& calls, int from, const struct stat& original, int to);

}  // namespace pelloran
