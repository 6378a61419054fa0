#pragma once

// Text and its encodings worked out apart from the engine, from a table and the definitions of
// UTF-8, UTF-16 and UTF-32 alone, so that tests and the fuzzer check the engine's conversion
// against something independent of it and of the system's converter.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelloran::reference {

/// A Chinese character with its GBK code as the GBK table gives it.
struct GbkCharacter {
    char32_t code;
    const char* gbk;
};

/// The characters the generated texts are made of.
extern const GbkCharacter kGbkTable[29];

/// GBK of ASCII and the characters of kGbkTable; anything else is a slip in the test's own
/// text and ends the process.
std::string gbkOf(std::u32string_view text);

/// UTF-8 of ASCII and characters of the basic plane.
std::string utf8Of(std::u32string_view text);

/// UTF-16 or UTF-32 (`width` 2 or 4), in either byte order, with or without a mark.
std::string wideOf(std::u32string_view text, int width, bool bigEndian, bool mark);

/// `search` replaced in one pass left to right, never rescanning a replacement.
std::u32string replacedIn(std::u32string_view text, std::u32string_view search,
                          std::u32string_view replacement);

/// Code points of "UTF-16" (`unit` 2) or "UTF-32" (`unit` 4) with byte-order marks: units are
/// read in `littleEndian` order until a mark says otherwise; a unit that reads U+FEFF is
/// dropped, one that reads the reversed mark switches the order and is dropped. Nothing when
/// the bytes are not such text.
std::optional<std::u32string> decodeUnits(std::string_view bytes, std::size_t unit,
                                          bool littleEndian);

/// The 16-bit units of little-endian bytes, as Windows' wide calls take them; an odd last byte
/// is left out.
std::u16string unitsOf(std::string_view littleEndian);

}  // namespace pelloran::reference
