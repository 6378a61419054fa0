#include "reference_reading.h"

#include <cstddef>

#include "charsets/encoding.h"

namespace pelloran::reference {
namespace {

std::optional<std::string> trialText(std::string_view bytes, const char* charset) {
    const ByteBuffer gbk = convertEncoding(ByteBuffer(bytes), Text(charset), Text("GBK"));
    if (gbk.empty() || gbk.bytes().find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(gbk.bytes());
}

// Valid UTF-8 is what converts into UTF-32: that refuses surrogates and values past U+10FFFF,
// which the UTF-8 reader alone lets through.
bool utf8BehindMark(std::string_view bytes) {
    if (!bytes.starts_with("\xEF\xBB\xBF")) return false;
    bool converted = false;
    convertEncoding(ByteBuffer(bytes.substr(3)), Text("UTF-8"), Text("UTF-32"), &converted);
    return converted;
}

bool littleEndianWithoutMark(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return false;
    bool anyZero = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        if (i % 2 == 0) return false;
        anyZero = true;
    }
    return anyZero;
}

}  // namespace

PlainReading firstReading(std::string_view bytes) {
    if (auto text = trialText(bytes, "UTF-8")) return {Trial::utf8, *text};
    if (!utf8BehindMark(bytes)) {
        if (auto text = trialText(bytes, "GBK")) return {Trial::gbk, *text};
    }
    if (auto text = trialText(bytes, "UTF-32")) return {Trial::utf32, *text};
    // A leading little-endian mark is how the converter is told the order.
    const std::string utf16 =
        littleEndianWithoutMark(bytes) ? "\xFF\xFE" + std::string(bytes) : std::string(bytes);
    if (auto text = trialText(utf16, "UTF-16")) return {Trial::utf16, *text};
    return {};
}

}  // namespace pelloran::reference
