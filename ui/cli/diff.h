#pragma once

#include <string>
#include <string_view>

namespace pelloran::cli {

/// A unified diff of the changed lines of `before` and `after` (three lines of context),
/// headed by `path`; empty when they are the same. A carriage return shows as "^M", so that a
/// CRLF line reads as one; with `color`, in a terminal's colours.
std::string unifiedDiff(std::string_view path, std::string_view before, std::string_view after,
                        bool color = false);

}  // namespace pelloran::cli
