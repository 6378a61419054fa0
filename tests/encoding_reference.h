#pragma once

// A plain decoder of "UTF-16" and "UTF-32" with byte-order marks, written apart from the engine
// so that tests and the fuzzer can check its mark handling against something independent.

#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelloran::reference {

// Units of `unit` bytes, in `littleEndian` order until a mark says otherwise: a unit that
// reads U+FEFF is dropped, one that reads the reversed mark switches the order and is dropped.
inline std::optional<std::u32string> decodeUnits(std::string_view bytes, std::size_t unit,
                                                 bool littleEndian) {
    auto read = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            const std::uint32_t byte = static_cast<unsigned char>(bytes[at + k]);
            value = littleEndian ? value | byte << (8 * k) : value << 8 | byte;
        }
        return value;
    };
    const std::uint32_t reversedMark = unit == 2 ? 0xFFFEu : 0xFFFE0000u;
    std::u32string decoded;
    std::size_t at = 0;
    while (at + unit <= bytes.size()) {
        const std::uint32_t value = read(at);
        at += unit;
        if (value == 0xFEFF) continue;
        if (value == reversedMark) {
            littleEndian = !littleEndian;
            continue;
        }
        if (value >= 0xD800 && value <= 0xDBFF && unit == 2) {
            if (at + 2 > bytes.size()) return std::nullopt;
            const std::uint32_t low = read(at);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            at += 2;
            decoded.push_back(0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00));
            continue;
        }
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
        decoded.push_back(value);
    }
    if (at != bytes.size()) return std::nullopt;
    return decoded;
}

// GBK of the code points, or nothing when one has no GBK code (the euro sign among them).
// Tag characters are dropped, as the converter does.
inline std::optional<std::string> gbkOf(const std::u32string& codePoints) {
    std::string utf32;
    for (char32_t c : codePoints) {
        if (c == 0x20AC) return std::nullopt;
        if (c >= 0xE0000 && c <= 0xE007F) continue;
        for (int shift = 24; shift >= 0; shift -= 8) utf32.push_back(static_cast<char>(c >> shift));
    }
    iconv_t cd = iconv_open("GBK", "UTF-32BE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string gbk(utf32.size() / 2 + 1, '\0');
    char* in = utf32.data();
    std::size_t inLeft = utf32.size();
    char* out = gbk.data();
    std::size_t outLeft = gbk.size();
    const bool ok = inLeft == 0 || iconv(cd, &in, &inLeft, &out, &outLeft) != std::size_t(-1);
    iconv_close(cd);
    if (!ok) return std::nullopt;
    gbk.resize(gbk.size() - outLeft);
    return gbk;
}

inline std::optional<std::string> gbkOfUnits(std::string_view bytes, std::size_t unit,
                                             bool littleEndian = false) {
    std::optional<std::u32string> decoded = decodeUnits(bytes, unit, littleEndian);
    if (!decoded) return std::nullopt;
    return gbkOf(*decoded);
}

}  // namespace pelloran::reference
