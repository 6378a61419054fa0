/*
 * Converts code points to GBK through the system's iconv, apart from the engine: the euro sign
 * gives nothing, tag characters are dropped, and the rest are packed as big-endian UTF-32 and
 * converted in a single call. The units version first decodes the bytes through decodeUnits.
 */
#include "reference_iconv.h"

#include <iconv.h>

#include "reference_text.h"

namespace pelloran::reference {

std::optional<std::string> iconvGbkOf(const std::u32string& codePoints) {
    std::string utf32;
    for (char32_t c : codePoints) {
        if (c == 0x20AC) return std::nullopt;
        if (c >= 0xE0000 && c <= 0xE007F) continue;
        for (int shift = 24; shift >= 0; shift -= 8) utf32.push_back(static_cast<char>(c >> shift));
    }
    iconv_t cd = iconv_open("GBK", "UTF-32BE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Each 4-byte code point becomes at most two GBK bytes, so half the input plus one suffices;
    // three code points (12 bytes) get 7.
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

std::optional<std::string> iconvGbkOfUnits(std::string_view bytes, std::size_t unit,
                                           bool littleEndian) {
    std::optional<std::u32string> decoded = decodeUnits(bytes, unit, littleEndian);
    if (!decoded) return std::nullopt;
    return iconvGbkOf(*decoded);
}

}  // namespace pelloran::reference
