#include "run/reading_choice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "charsets/encoding.h"
#include "charsets/utf8.h"
#include "values/text.h"

namespace pelloran {

namespace {

bool isAscii(std::string_view bytes) noexcept {
    // Whole blocks without an early exit vectorise; the exit between blocks keeps a GBK file
    // from being scanned to its end.
    constexpr std::size_t kBlock = 4096;
    for (std::size_t start = 0; start < bytes.size(); start += kBlock) {
        unsigned char seen = 0;
        for (char c : bytes.substr(start, kBlock)) seen |= static_cast<unsigned char>(c);
        if (seen & 0x80) return false;
    }
    return true;
}

// Whether the bytes begin with the shape of UTF-8: every byte from 0x80 on is a lead from C2
// to FD followed by its continuation bytes. Bytes without it cannot convert, so the
// conversion, which first takes a buffer as large as the input, is not even begun. Only the
// first stretch is looked at: GBK text shows itself there, and the conversion checks the rest
// of a UTF-8 file anyway, so a whole second pass over it would buy nothing.
bool beginsWithUtf8Shape(std::string_view bytes) noexcept {
    constexpr std::size_t kStretch = 64 * 1024;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    const auto* const stop = p + std::min(bytes.size(), kStretch);
    while (p < stop) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080u) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int following = lead >= 0xFC   ? 5
                        : lead >= 0xF8 ? 4
                        : lead >= 0xF0 ? 3
                        : lead >= 0xE0 ? 2
                                       : 1;
        if (lead < 0xC2 || lead > 0xFD || end - p < following) return false;
        for (; following > 0; --following, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

// Whether the UTF-32 trial can get past its first unit, read big-endian until a mark says
// otherwise; most files that are not UTF-32 fail right there.
bool mayBeUtf32(std::string_view bytes) noexcept {
    if (bytes.size() % 4 != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t first = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
    if (first == 0xFFFE0000u) return true;  // the little-endian mark
    return first <= 0x10FFFF && (first < 0xD800 || first > 0xDFFF);
}

// UTF-8 behind its byte-order mark, as Notepad long wrote it. The mark has no GBK code, so the
// UTF-8 trial fails; the mark's bytes often pair up as GBK characters, but a GBK reading of
// such a file would rewrite UTF-8 text as GBK behind a UTF-8 mark.
bool isUtf8BehindMark(std::string_view bytes) noexcept {
    return bytes.starts_with("\xEF\xBB\xBF") && isValidUtf8(bytes.substr(3));
}

bool hasUtf16Mark(std::string_view bytes) noexcept {
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                 (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

bool zerosOnlyAtOddOffsets(std::string_view bytes) noexcept {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    for (const char* p = begin; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
        if (!p) return true;
        if ((p - begin) % 2 == 0) return false;
    }
    return true;
}

// A Text ends at its first zero byte, so such a reading would be written back cut short:
// it does not count at all.
bool readsAs(std::string_view bytes, Charset charset, std::string& scratch) {
    return convertToGbk(bytes, charset, scratch) && !scratch.empty() && !holdsZeroByte(scratch);
}

}  // namespace

Reading pickReading(std::string_view bytes, std::string& scratch) {
    if (bytes.empty()) return {};

    // A zero byte in the input is the zero character in UTF-8 and in GBK alike.
    const bool zeroInInput = holdsZeroByte(bytes);
    if (!zeroInInput) {
        // ASCII reads the same in UTF-8 and in GBK, and GBK to GBK gives valid input back.
        if (isAscii(bytes)) return {Trial::utf8, bytes};
        if (beginsWithUtf8Shape(bytes) && readsAs(bytes, Charset::utf8, scratch)) {
            return {Trial::utf8, scratch};
        }
        if (isValidGbk(bytes) && !isUtf8BehindMark(bytes)) return {Trial::gbk, bytes};
    }
    if (mayBeUtf32(bytes) && readsAs(bytes, Charset::utf32, scratch)) {
        return {Trial::utf32, scratch};
    }
    // Windows writes UTF-16 little-endian without a mark; read big-endian, as the converter's
    // default would, such a file turns into Chinese-looking garbage. Zero bytes only at odd
    // offsets are the high bytes of ASCII characters in little-endian order.
    const bool littleEndian = zeroInInput && !hasUtf16Mark(bytes) && zerosOnlyAtOddOffsets(bytes);
    if (readsAs(bytes, littleEndian ? Charset::utf16LittleEndianFirst : Charset::utf16, scratch)) {
        return {Trial::utf16, scratch};
    }
    return {};
}

}  // namespace pelloran
