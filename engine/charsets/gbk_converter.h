#pragma once

// The engine's own conversions between UTF-8, UTF-16, UTF-32 and GBK, for builds without
// glibc's iconv. Each gives, byte for byte and in success, what the Linux build gives through
// glibc with its compatibility step: UTF-16 and UTF-32 big-endian until a byte-order mark says
// otherwise, marks honoured anywhere; no lone 0x80 (glibc's euro sign) on either side; tag
// characters dropped on the way into GBK; UTF-8 of five and six bytes read; surrogates refused.
// Needs nothing of the operating system.

#include <optional>
#include <string>
#include <string_view>

#include "charsets/charset_names.h"
#include "values/text.h"

namespace pelloran::own {

/// Converts the whole input from `source` into `target` (each one of utf8, utf16, utf32, gbk)
/// into `out`, whose storage is reused. False, with `out` empty, on failure or an `other`
/// family. `littleEndianFirst` reads UTF-16 and UTF-32 little-endian until a mark says otherwise.
/// Into "UTF-16" and "UTF-32" the output is little-endian behind a mark, as glibc writes it.
bool convert(std::string_view input, CharsetFamily source, CharsetFamily target, std::string& out,
             bool littleEndianFirst = false);

/// True when GBK to GBK accepts the bytes (and so returns them unchanged).
bool isValidGbk(std::string_view bytes) noexcept;

/// Offset of the first tag character (U+E0000 to U+E007F) in UTF-8, or npos: the conversion
/// into GBK drops them, so texts that must not lose a character look for them first.
std::size_t findTagCharacter(std::string_view utf8) noexcept;

/// Strict UTF-8 to GBK: nothing when a character has no GBK code, is a tag character or U+0000.
std::optional<Text> gbkFromUtf8(std::string_view utf8);
/// UTF-8 to GBK that never fails: each character GBK cannot hold, and each byte that is not
/// part of valid UTF-8, becomes '?'; `lossy` tells whether any did.
Text gbkFromUtf8Lossy(std::string_view utf8, bool& lossy);
/// Strict GBK to UTF-8; invalid GBK gives nothing.
std::optional<std::string> utf8FromGbk(std::string_view gbk);

/// Strict GBK to UTF-16 code units in the machine's order, without a mark, for wide-character
/// system calls; invalid GBK gives nothing.
std::optional<std::u16string> utf16FromGbk(std::string_view gbk);
/// Strict UTF-16 to GBK: as gbkFromUtf8, and an unpaired surrogate gives nothing too.
std::optional<Text> gbkFromUtf16(std::u16string_view utf16);
/// As gbkFromUtf8Lossy, an unpaired surrogate becoming one '?'.
Text gbkFromUtf16Lossy(std::u16string_view utf16, bool& lossy);

}  // namespace pelloran::own
