#pragma once

#include <optional>
#include <string_view>

#include "values/text.h"

namespace pelloran {

/// A search's pattern split into the folder it searches (none: the current folder) and the
/// wildcard its names must match.
struct SearchPattern {
    std::optional<Text> folder;
    std::string_view wildcard;
};

/// True when the name matches the pattern: '*' any run of characters, '?' one character,
/// ASCII letters without regard to case; both are GBK, compared character by character.
bool matchesWildcard(std::string_view pattern, std::string_view name) noexcept;

}  // namespace pelloran
