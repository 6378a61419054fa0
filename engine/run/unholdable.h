#pragma once

#include <string>
#include <string_view>

#include "run/reading_choice.h"

namespace pelloran {

/// Reads all of the bytes as `kind` (a leading byte-order mark is not text) and fills in
/// `refusal` with the first character GBK cannot hold, or the first U+0000, its line, column
/// and byte offset. False, leaving `refusal` alone, when the bytes do not decode as `kind` or
/// hold no such character.
bool findUnholdable(std::string_view bytes, ReadingKind kind, Refusal& refusal);

/// The UTF-8 bytes of a code point.
std::string utf8Of(char32_t c);

}  // namespace pelloran
