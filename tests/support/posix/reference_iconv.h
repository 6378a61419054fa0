#pragma once

// GBK of code points as the system's converter (iconv) gives it, apart from the engine's own
// wrapper, for checking the engine's handling of byte-order marks and dropped characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelloran::reference {

/// GBK of the code points, or nothing when one has no GBK code (the euro sign among them).
/// Tag characters are dropped, as the engine's conversion does.
std::optional<std::string> iconvGbkOf(const std::u32string& codePoints);

/// GBK of "UTF-16" (`unit` 2) or "UTF-32" (`unit` 4) text read as decodeUnits reads it.
std::optional<std::string> iconvGbkOfUnits(std::string_view bytes, std::size_t unit,
                                           bool littleEndian = false);

}  // namespace pelloran::reference
