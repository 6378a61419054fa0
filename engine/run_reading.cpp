#include "run_reading.h"

#include <cstring>

#include "encoding.h"
#include "text.h"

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
        if (readsAs(bytes, Charset::utf8, scratch)) return {Trial::utf8, scratch};
        if (isValidGbk(bytes)) return {Trial::gbk, bytes};
    }
    if (readsAs(bytes, Charset::utf32, scratch)) return {Trial::utf32, scratch};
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
