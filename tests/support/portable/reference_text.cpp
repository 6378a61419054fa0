/*
 * Works out expected encodings and decodings of small code-point texts by hand. gbkOf looks each
 * non-ASCII character up in kGbkTable, while utf8Of and wideOf build UTF-8 and UTF-16/32 bytes
 * with shifts and masks. replacedIn gives the expected result of a replacement on code points, and
 * decodeUnits and unitsOf go back from bytes to code points or 16-bit units. The functions share
 * no state beyond the constant table, so they can be called in any order.
 */
#include "reference_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace pelloran::reference {

// gbkOf searches this table in order; each code appears once, so the first match is the only one.
const GbkCharacter kGbkTable[29] = {
    {0x4E2D, "\xD6\xD0"},  // 中
    {0x6587, "\xCE\xC4"},  // 文
    {0x82F1, "\xD3\xA2"},  // 英
    {0x4F60, "\xC4\xE3"},  // 你
    {0x597D, "\xBA\xC3"},  // 好
    {0x66FF, "\xCC\xE6"},  // 替
    {0x6362, "\xBB\xBB"},  // 换
    {0x7684, "\xB5\xC4"},  // 的
    {0x662F, "\xCA\xC7"},  // 是
    {0x4E00, "\xD2\xBB"},  // 一
    {0x4E2A, "\xB8\xF6"},  // 个
    {0x6D4B, "\xB2\xE2"},  // 测
    {0x8BD5, "\xCA\xD4"},  // 试
    {0x884C, "\xD0\xD0"},  // 行
    {0x300A, "\xA1\xB6"},  // 《
    {0x300B, "\xA1\xB7"},  // 》
    {0xFF0C, "\xA3\xAC"},  // ，
    {0x3002, "\xA1\xA3"},  // 。
    {0x6211, "\xCE\xD2"},  // 我
    {0x4EEC, "\xC3\xC7"},  // 们
    {0x6C49, "\xBA\xBA"},  // 汉
    {0x5B57, "\xD7\xD6"},  // 字
    {0x8BFB, "\xB6\xC1"},  // 读
    {0x5199, "\xD0\xB4"},  // 写
    {0x5929, "\xCC\xEC"},  // 天
    {0x5730, "\xB5\xD8"},  // 地
    {0x4EBA, "\xC8\xCB"},  // 人
    {0x548C, "\xBA\xCD"},  // 和
    {0x5DF2, "\xD2\xD1"},  // 已
};

std::string gbkOf(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const auto* found = std::find_if(std::begin(kGbkTable), std::end(kGbkTable),
                                         [c](const GbkCharacter& g) { return g.code == c; });
        // Aborting, rather than skipping the character, keeps an unknown character from silently
        // shortening the expected bytes.
        if (found == std::end(kGbkTable)) std::abort();
        out += found->gbk;
    }
    return out;
}

std::string utf8Of(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 11 bits; for U+00E9 this gives 0xC0|3 = C3, then 0x80|0x29 = A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Three bytes carry 16 bits; for U+4E2D this gives E4, B8, AD.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string wideOf(std::u32string_view text, int width, bool bigEndian, bool mark) {
    std::string out;
    const auto put = [&](char32_t unit) {
        for (int i = 0; i < width; ++i) {
            // Picks the byte at position i of the output. Big-endian starts from the highest byte,
            // so a width-2 mark gives FE FF; little-endian starts from the lowest, giving FF FE.
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            out.push_back(static_cast<char>((unit >> shift) & 0xFF));
        }
    };
    // The mark is written with the same width and order as the text, so UTF-32 gets a four-byte
    // mark.
    if (mark) put(0xFEFF);
    for (const char32_t c : text) put(c);
    return out;
}

std::u32string replacedIn(std::u32string_view text, std::u32string_view search,
                          std::u32string_view replacement) {
    std::u32string out;
    std::size_t at = 0;
    // The search resumes just past each match, so a replacement is never searched again; "aaa"
    // with "aa" replaced by "b" gives "ba".
    for (std::size_t found; (found = text.find(search, at)) != std::u32string_view::npos;
         at = found + search.size()) {
        out.append(text.substr(at, found - at)).append(replacement);
    }
    return out.append(text.substr(at));
}

std::optional<std::u32string> decodeUnits(std::string_view bytes, std::size_t unit,
                                          bool littleEndian) {
    auto read = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            const std::uint32_t byte = static_cast<unsigned char>(bytes[at + k]);
            // Little-endian puts byte k at bits 8k, and big-endian shifts the value so far up and
            // appends the byte. Bytes 41 00 read as 0x0041 little-endian and 0x4100 big-endian.
            value = littleEndian ? value | byte << (8 * k) : value << 8 | byte;
        }
        return value;
    };
    // A mark written in the other order reads as FF FE (0xFFFE) for two-byte units, or as
    // 0xFFFE0000 for four-byte units.
    const std::uint32_t reversedMark = unit == 2 ? 0xFFFEu : 0xFFFE0000u;
    std::u32string decoded;
    std::size_t at = 0;
    while (at + unit <= bytes.size()) {
        const std::uint32_t value = read(at);
        at += unit;
        // A mark in the current order is dropped wherever it appears, not only at the start.
        if (value == 0xFEFF) continue;
        if (value == reversedMark) {
            littleEndian = !littleEndian;
            continue;
        }
        // A high surrogate must be followed by a low one read in the same order: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (value >= 0xD800 && value <= 0xDBFF && unit == 2) {
            if (at + 2 > bytes.size()) return std::nullopt;
            const std::uint32_t low = read(at);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            at += 2;
            decoded.push_back(0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00));
            continue;
        }
        // Rejects a lone low surrogate, a surrogate value inside a UTF-32 unit, and anything above
        // U+10FFFF.
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
        decoded.push_back(value);
    }
    // Trailing bytes too few for a whole unit make the entire input invalid.
    if (at != bytes.size()) return std::nullopt;
    return decoded;
}

std::u16string unitsOf(std::string_view littleEndian) {
    std::u16string units;
    // The condition needs two bytes left, so of five bytes only two units are built.
    for (std::size_t at = 0; at + 1 < littleEndian.size(); at += 2) {
        units.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(littleEndian[at]) |
                                  static_cast<unsigned char>(littleEndian[at + 1]) << 8));
    }
    return units;
}

}  // namespace pelloran::reference
