#pragma once

#include <string_view>

namespace pelloran {

/// True when the name matches the pattern: '*' any run of characters, '?' one character,
/// ASCII letters without regard to case; both are GBK, compared character by character.
bool matchesWildcard(std::string_view pattern, std::string_view name) noexcept;

}  // namespace pelloran
