#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text.h"

namespace pelloran {

/// Replaces occurrences of `search` by `replacement`, left to right, without overlap, starting
/// only where a character starts (a byte >= 0x80 begins a two-byte character). `startPosition`
/// is 1-based (omitted: 1); `count` limits the replacements (omitted or negative: no limit).
Text replaceSubtext(const Text& text, const Text& search, const Text& replacement = {},
                    std::optional<std::int32_t> startPosition = std::nullopt,
                    std::optional<std::int32_t> count = std::nullopt, bool caseSensitive = true);

/// The same scan over raw bytes for the run's hot path: every match from the start, case
/// sensitive; appends the result to `out` (cleared first) and returns the number of matches.
std::size_t replaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       std::string& out);

}  // namespace pelloran
