#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/text.h"

namespace pelloran {

/// Replaces `search` left to right, without overlap, only where a two-byte-aware scan stands.
Text replaceSubtext(const Text& text, const Text& search, const Text& replacement = {},
                    std::optional<std::int32_t> startPosition = std::nullopt,
                    std::optional<std::int32_t> count = std::nullopt, bool caseSensitive = true);

/// replaceSubtext with its defaults, into the reusable `out`; returns the number of matches.
std::size_t replaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       std::string& out);

/// replaceAll on the start of `text` only: stops right behind the first match that brings `out`
/// to `least` bytes, or at the end of the text. `consumed` tells how much of the text was taken;
/// the rest scans as a text of its own, as the scan starts afresh behind a match.
std::size_t replaceLeading(std::string_view text, std::string_view search,
                           std::string_view replacement, std::size_t least, std::string& out,
                           std::size_t& consumed);

}  // namespace pelloran
