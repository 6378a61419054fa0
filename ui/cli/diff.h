#pragma once

#include <string>
#include <string_view>

namespace pelloran::cli {

/// A unified diff of the changed lines of `before` and `after` (three lines of context),
/// headed by `path`; empty when they are the same.
std::string unifiedDiff(std::string_view path, std::string_view before, std::string_view after);

}  // namespace pelloran::cli
