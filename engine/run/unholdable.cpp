#include "run/unholdable.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "charsets/encoding.h"
#include "charsets/utf8.h"

namespace pelloran {

namespace {

bool holdable(char32_t c) {
    if (c < 0x80) return true;
    // Tag characters are dropped on the way into GBK rather than refused.
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    return gbkFromUtf8(utf8Of(c)).has_value();
}

// Follows the decoded characters, remembering the first one GBK cannot hold or a text cannot
// carry (U+0000).
class Scan {
public:
    void add(char32_t c, std::size_t offset) {
        if (done_) return;
        if (c == 0 || !holdable(c)) {
            found_.why = c == 0 ? Refusal::Why::zeroByte : Refusal::Why::unholdable;
            found_.codePoint = c;
            found_.offset = offset;
            done_ = true;
            return;
        }
        if (c == U'\n') {
            ++found_.line;
            found_.column = 1;
        } else {
            ++found_.column;
        }
    }
    bool result(ReadingKind kind, Refusal& refusal) const {
        if (!done_) return false;
        refusal = found_;
        refusal.reading = kind;
        return true;
    }

private:
    Refusal found_{};
    bool done_ = false;
};

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool scanUtf8(std::string_view bytes, Scan& scan) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t offset = at;
        const std::optional<char32_t> c = decodeUtf8(bytes, at);
        if (!c) return false;
        scan.add(*c, offset);
    }
    return true;
}

std::uint32_t unitAt(std::string_view bytes, std::size_t at, std::size_t width, bool little) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (little ? width - 1 - i : i)]);
        value = value << 8 | byte;
    }
    return value;
}

bool scanUnits(std::string_view bytes, std::size_t width, bool little, Scan& scan) {
    if (bytes.size() % width != 0) return false;
    // A leading mark tells the order; it is not part of the text.
    const bool marked = bytes.size() >= width && unitAt(bytes, 0, width, little) == 0xFEFF;
    for (std::size_t at = marked ? width : 0; at < bytes.size(); at += width) {
        const std::size_t offset = at;
        char32_t c = unitAt(bytes, at, width, little);
        if (width == 4) {
            if (c > 0x10FFFF || isSurrogate(c)) return false;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (at + 4 > bytes.size()) return false;
            const char32_t low = unitAt(bytes, at + 2, 2, little);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        scan.add(c, offset);
    }
    return true;
}

}  // namespace

std::string utf8Of(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c < 0x800) {
        return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    if (c < 0x10000) {
        return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    }
    return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

bool findUnholdable(std::string_view bytes, ReadingKind kind, Refusal& refusal) {
    Scan scan;
    bool decodes = false;
    switch (kind) {
        case ReadingKind::utf8:
            decodes = scanUtf8(bytes, scan);
            break;
        case ReadingKind::gbk:  // whatever GBK reads, GBK holds
            return false;
        case ReadingKind::utf32le:
        case ReadingKind::utf32be:
            decodes = scanUnits(bytes, 4, kind == ReadingKind::utf32le, scan);
            break;
        case ReadingKind::utf16le:
        case ReadingKind::utf16be:
            decodes = scanUnits(bytes, 2, kind == ReadingKind::utf16le, scan);
            break;
    }
    return decodes && scan.result(kind, refusal);
}

}  // namespace pelloran
