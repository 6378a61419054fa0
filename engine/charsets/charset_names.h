#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelloran {

/// The converters a name can lead to that the engine knows itself; `other` is any other name,
/// known to glibc or not.
enum class CharsetFamily { utf8, utf16, utf32, gbk, other };

/// A charset name read the way glibc's iconv_open reads it.
struct CharsetName {
    /// The key glibc looks the converter up by: upper case, without the bytes it skips, its
    /// options cut off, and padded to two '/' ("UTF-16//", "ISO-10646/UTF8/"). "//" stands
    /// for the charset of the current locale.
    std::string key;
    CharsetFamily family = CharsetFamily::other;
    /// The options glibc honours, and only on the target side: "//TRANSLIT", "//IGNORE".
    bool transliterate = false;
    bool ignoreErrors = false;

    bool isLocaleCharset() const noexcept { return key == "//"; }
};

/// Reads a name as glibc does, or nothing for a name holding a byte of 0x80 or above (glibc
/// would skip such bytes, so "UTF-8" followed by GBK bytes would open UTF-8).
std::optional<CharsetName> readCharsetName(std::string_view name);

}  // namespace pelloran
