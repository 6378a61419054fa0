#include "run/unholdable.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "charsets/encoding.h"
#include "charsets/utf8.h"

namespace pelloran {

namespace {

bool holdable(char32_t c) {
    if (c == 0) return false;  // a text ends at a zero byte
    if (c < 0x80) return true;
    // Tag characters are dropped on the way into GBK rather than refused.
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    return gbkFromUtf8(utf8Of(c)).has_value();
}

// Follows the decoded characters, remembering the first one GBK cannot hold.
class Scan {
public:
    explicit Scan(ReadingKind reading) { found_.reading = reading; }

    void add(char32_t c) {
        if (done_) return;
        if (!holdable(c)) {
            found_.codePoint = c;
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
    std::optional<UnholdableCharacter> result() const {
        return done_ ? std::optional(found_) : std::nullopt;
    }

private:
    UnholdableCharacter found_{};
    bool done_ = false;
};

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::optional<UnholdableCharacter> scanUtf8(std::string_view bytes) {
    Scan scan(ReadingKind::utf8);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::optional<char32_t> c = decodeUtf8(bytes, at);
        if (!c) return std::nullopt;
        scan.add(*c);
    }
    return scan.result();
}

std::uint32_t unitAt(std::string_view bytes, std::size_t at, std::size_t width, bool little) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (little ? width - 1 - i : i)]);
        value = value << 8 | byte;
    }
    return value;
}

std::optional<UnholdableCharacter> scanUtf32(std::string_view bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    const bool little = readsUtf32LittleEndian(bytes);
    // A leading mark tells the order; it is not part of the text.
    const bool marked = little || bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4));
    Scan scan(little ? ReadingKind::utf32le : ReadingKind::utf32be);
    for (std::size_t at = marked ? 4 : 0; at < bytes.size(); at += 4) {
        const char32_t c = unitAt(bytes, at, 4, little);
        if (c > 0x10FFFF || isSurrogate(c)) return std::nullopt;
        scan.add(c);
    }
    return scan.result();
}

std::optional<UnholdableCharacter> scanUtf16(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const bool little = readsUtf16LittleEndian(bytes);
    const bool marked = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    Scan scan(little ? ReadingKind::utf16le : ReadingKind::utf16be);
    for (std::size_t at = marked ? 2 : 0; at < bytes.size(); at += 2) {
        char32_t c = unitAt(bytes, at, 2, little);
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (at + 4 > bytes.size()) return std::nullopt;
            const char32_t low = unitAt(bytes, at + 2, 2, little);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        scan.add(c);
    }
    return scan.result();
}

}  // namespace

bool readsUtf16LittleEndian(std::string_view bytes) noexcept {
    if (bytes.starts_with("\xFF\xFE")) return true;
    if (bytes.starts_with("\xFE\xFF")) return false;
    bool anyZero = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) continue;
        if (i % 2 == 0) return false;
        anyZero = true;
    }
    return anyZero;
}

bool readsUtf32LittleEndian(std::string_view bytes) noexcept {
    return bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4));
}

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

std::optional<UnholdableCharacter> findUnholdable(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    if (auto found = scanUtf8(bytes)) return found;
    if (auto found = scanUtf32(bytes)) return found;
    return scanUtf16(bytes);
}

}  // namespace pelloran
