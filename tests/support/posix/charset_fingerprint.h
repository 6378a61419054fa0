#pragma once

// Which of glibc's own converters a charset name opens, told from how that converter behaves
// on a few inputs, not from the name: the oracle the name reader is checked against.

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "charsets/charset_names.h"

namespace pelloran::reference {

// glibc's result of one conversion with the names as given, or nothing on any failure.
inline std::optional<std::string> glibcConvert(const std::string& target, const std::string& source,
                                               std::string input) {
    iconv_t cd = iconv_open(target.c_str(), source.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(input.size() * 4 + 16, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The converter glibc opens for `name` as a source, by its behaviour: UTF-16 and UTF-32 read
// a mark-less unit little-endian and drop a leading mark; GBK reads 0x80 as the euro sign;
// UTF-8 reads five-byte forms.
inline CharsetFamily glibcFamily(const std::string& name) {
    using namespace std::string_literals;
    const auto read = [&](const std::string& bytes) { return glibcConvert("UTF-8", name, bytes); };
    if (read("\xFF\xFE\x41\x00\x3D\xD8\x00\xDE"s) == "A\xF0\x9F\x98\x80" &&
        read("\x41\x00"s) == "A") {
        return CharsetFamily::utf16;
    }
    if (read("\xFF\xFE\x00\x00\x41\x00\x00\x00"s) == "A" && read("\x41\x00\x00\x00"s) == "A") {
        return CharsetFamily::utf32;
    }
    if (read("\x80\xD6\xD0\x81\x40"s) == "\xE2\x82\xAC\xE4\xB8\xAD\xE4\xB8\x82") {
        return CharsetFamily::gbk;
    }
    if (read("\xF8\x88\x80\x80\x80\xE4\xB8\xAD"s) == "\xF8\x88\x80\x80\x80\xE4\xB8\xAD") {
        return CharsetFamily::utf8;
    }
    return CharsetFamily::other;
}

}  // namespace pelloran::reference
