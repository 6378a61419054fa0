#include "run_reading.h"

#include <cstring>

#include "encoding.h"
#include "text.h"

namespace pelloran {

namespace {

bool holdsZero(std::string_view bytes) noexcept {
    return std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

bool isAscii(std::string_view bytes) noexcept {
    // Whole blocks without an early exit vectorise; the exit between blocks keeps a GBK file
    // from being scanned to its end.
    constexpr std::size_t kBlock = 4096;
    for (std::size_t start = 0; start < bytes.size(); start += kBlock) {
        const std::string_view block = bytes.substr(start, kBlock);
        unsigned char seen = 0;
        for (char c : block) seen |= static_cast<unsigned char>(c);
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

bool convertInto(std::string_view input, const char* charset, std::string& out) {
    ByteBuffer converted = convertEncoding(ByteBuffer(input), Text(charset), Text("GBK"));
    out = std::move(converted).release();
    return !out.empty();
}

// toText would cut a reading at its first zero byte and the file would be written back
// truncated, so such a reading does not count at all.
bool isReading(std::string_view gbk) noexcept { return !gbk.empty() && !holdsZero(gbk); }

}  // namespace

Reading pickReading(std::string_view bytes, std::string& scratch) {
    if (bytes.empty()) return {};

    // A zero byte in the input is a zero character in UTF-8 and in GBK alike.
    const bool zeroInInput = holdsZero(bytes);
    if (!zeroInInput) {
        // ASCII reads the same in UTF-8 and in GBK.
        if (isAscii(bytes)) return {Trial::utf8, bytes};
        if (convertInto(bytes, "UTF-8", scratch) && isReading(scratch)) {
            return {Trial::utf8, scratch};
        }
        if (convertInto(bytes, "GBK", scratch) && isReading(scratch)) {
            return {Trial::gbk, scratch};
        }
    }
    if (convertInto(bytes, "UTF-32", scratch) && isReading(scratch)) {
        return {Trial::utf32, scratch};
    }
    // Windows writes UTF-16 little-endian without a mark; read big-endian, as the converter's
    // default would, such a file turns into Chinese-looking garbage. Zero bytes only at odd
    // offsets are the high bytes of ASCII characters in little-endian order.
    if (zeroInInput && !hasUtf16Mark(bytes) && zerosOnlyAtOddOffsets(bytes)) {
        std::string marked;
        marked.reserve(bytes.size() + 2);
        marked.append("\xFF\xFE").append(bytes);
        if (convertInto(marked, "UTF-16", scratch) && isReading(scratch)) {
            return {Trial::utf16, scratch};
        }
        return {};
    }
    if (convertInto(bytes, "UTF-16", scratch) && isReading(scratch)) {
        return {Trial::utf16, scratch};
    }
    return {};
}

}  // namespace pelloran
