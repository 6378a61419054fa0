#pragma once

// How a GBK path becomes the on-disk path it was listed from, component by component.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/posix/system_calls.h"
#include "values/text.h"

namespace pelloran {

/// Appends the on-disk spelling of one component of a path to `mapped`, which holds the
/// spelling of the folder so far (ending in '/' unless empty). False when the component names
/// nothing that may be opened or created.
bool mapComponent(SystemCalls& calls, std::string& mapped, std::string_view component,
                  bool mayCreate);

/// The on-disk spelling of a GBK path; nothing when a component names nothing that may be
/// opened (or, with `mayCreate`, created as the last component).
std::optional<std::string> mapPath(SystemCalls& calls, const Text& path, bool mayCreate = false);

/// Splits an on-disk path into its folder ("." for none) and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path);

/// The absolute path with every link resolved; nothing when some part is missing.
std::optional<std::string> resolvedPath(SystemCalls& calls, const char* path);

}  // namespace pelloran
