/*
 * Finds the first character in a byte string, decoded as a given reading kind, that GBK cannot
 * hold or that is U+0000, with its line, column and byte offset. findUnholdable picks a decoder
 * for the kind. scanUtf8 or scanUnits then feeds each decoded character, with the offset of its
 * first byte, to a Scan, which records only the first hit. A decoding failure anywhere makes the
 * whole call false, even after a hit.
 */
#include "run/unholdable.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "charsets/code_units.h"
#include "charsets/encoding.h"
#include "charsets/utf8.h"

namespace pelloran {

namespace {

bool holdable(char32_t c) {
    // ASCII always converts, so it skips the round trip through UTF-8.
    if (c < 0x80) return true;
    // Tag characters are dropped on the way into GBK rather than refused.
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    // A character counts as holdable exactly when its UTF-8 bytes convert to GBK.
    return gbkFromUtf8(utf8Of(c)).has_value();
}

// Follows the decoded characters, remembering the first one GBK cannot hold or a text cannot
// carry (U+0000).
class Scan {
public:
    // Each character before the refused one moves the position: a newline starts the next line at
    // column 1, and any other character advances the column by one.
    void add(char32_t c, std::size_t offset) {
        // After the first hit, later characters change neither the position nor the record.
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
    // With no hit, `refusal` is left untouched.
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

bool scanUtf8(std::string_view bytes, Scan& scan) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t offset = at;
        const std::optional<char32_t> c = decodeUtf8(bytes, at);
        // One invalid sequence rejects the whole UTF-8 reading.
        if (!c) return false;
        scan.add(*c, offset);
    }
    return true;
}

bool scanUnits(std::string_view bytes, std::size_t width, bool little, Scan& scan) {
    // A trailing partial code unit means the bytes are not this encoding.
    if (bytes.size() % width != 0) return false;
    Units units(bytes, width, little);
    // The offset is read before next(), so a character is reported at its first byte, even when it
    // spans a surrogate pair.
    for (std::size_t offset = 0;; offset = units.at()) {
        const char32_t c = units.next();
        if (c == Units::kEnd) return true;
        if (c == Units::kBad) return false;
        // A leading mark tells the order; it is not part of the text.
        if (offset == 0 && c == 0xFEFF) continue;
        scan.add(c, offset);
    }
}

}  // namespace

std::string utf8Of(char32_t c) {
    // For example, U+00E9 takes the two-byte branch below: 0xC0|(0xE9>>6) gives 0xC3, and
    // 0x80|(0xE9&0x3F) gives 0xA9.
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
    // A refusal counts only when the whole input also decodes.
    return decodes && scan.result(kind, refusal);
}

}  // namespace pelloran
