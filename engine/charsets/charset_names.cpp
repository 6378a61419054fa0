#include "charsets/charset_names.h"

#include <array>

namespace pelloran {

namespace {

bool isAsciiSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAsciiAlphanumeric(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Cuts the options off the end, one at a time from the back: trailing blanks, ',' and '/' go
// first; then, while the name holds two '/' or more, everything from its last ',' or '/'.
std::string_view cutOptions(std::string_view name, CharsetName& read) {
    for (;;) {
        while (!name.empty() &&
               (isAsciiSpace(name.back()) || name.back() == ',' || name.back() == '/')) {
            name.remove_suffix(1);
        }
        std::size_t slashes = 0;
        for (char c : name) slashes += c == '/';
        if (slashes < 2) return name;
        const std::string_view option = name.substr(name.find_last_of(",/"));
        const std::string_view word = option.substr(1);
        if (equalsIgnoringCase(word, "TRANSLIT")) read.transliterate = true;
        if (equalsIgnoringCase(word, "IGNORE")) read.ignoreErrors = true;
        name.remove_suffix(option.size());
    }
}

// Keeps letters (upper-cased), digits and "_-.,:" and at most two '/', then pads to two '/'.
std::string keyOf(std::string_view name) {
    std::string key;
    int slashes = 0;
    for (char c : name) {
        if (isAsciiAlphanumeric(c) || c == '_' || c == '-' || c == '.' || c == ',' || c == ':') {
            key.push_back(upper(c));
        } else if (c == '/') {
            if (++slashes == 3) break;
            key.push_back('/');
        }
    }
    for (; slashes < 2; ++slashes) key.push_back('/');
    return key;
}

// glibc's names of the converters the engine knows, aliases included (its gconv-modules and
// built-in aliases, as `iconv -l` lists them).
CharsetFamily familyOf(std::string_view key) {
    struct Alias {
        std::string_view key;
        CharsetFamily family;
    };
    static constexpr std::array<Alias, 15> kAliases{{
        {"UTF-8//", CharsetFamily::utf8},
        {"UTF8//", CharsetFamily::utf8},
        {"ISO-10646/UTF8/", CharsetFamily::utf8},
        {"ISO-10646/UTF-8/", CharsetFamily::utf8},
        {"ISO-IR-193//", CharsetFamily::utf8},
        {"OSF05010001//", CharsetFamily::utf8},
        {"UTF-16//", CharsetFamily::utf16},
        {"UTF16//", CharsetFamily::utf16},
        {"UTF-32//", CharsetFamily::utf32},
        {"UTF32//", CharsetFamily::utf32},
        {"GBK//", CharsetFamily::gbk},
        {"CP936//", CharsetFamily::gbk},
        {"MS936//", CharsetFamily::gbk},
        {"WINDOWS-936//", CharsetFamily::gbk},
        {"GB13000//", CharsetFamily::gbk},
    }};
    for (const Alias& alias : kAliases) {
        if (alias.key == key) return alias.family;
    }
    return CharsetFamily::other;
}

}  // namespace

std::optional<CharsetName> readCharsetName(std::string_view name) {
    // glibc reads a name up to its first zero byte.
    name = name.substr(0, name.find('\0'));
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    CharsetName read;
    read.key = keyOf(cutOptions(name, read));
    read.family = familyOf(read.key);
    return read;
}

}  // namespace pelloran
