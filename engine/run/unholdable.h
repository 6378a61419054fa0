#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "run/replace_in_files.h"

namespace pelloran {

/// For a file no reading takes: the first reading that decodes all of it (UTF-8, UTF-32,
/// UTF-16, in the order the run tries them) and where its first character that GBK cannot
/// hold stands. Nothing when no reading decodes the whole file.
std::optional<UnholdableCharacter> findUnholdable(std::string_view bytes);

/// The byte order the run reads UTF-16 and UTF-32 in: a leading mark decides; without one
/// UTF-32 is big-endian, and UTF-16 little-endian when its zero bytes are all high bytes of ASCII
/// characters in that order (as Windows writes it without a mark).
bool readsUtf16LittleEndian(std::string_view bytes) noexcept;
bool readsUtf32LittleEndian(std::string_view bytes) noexcept;

/// The UTF-8 bytes of a code point.
std::string utf8Of(char32_t c);

}  // namespace pelloran
