#include "charsets/gbk_converter.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "charsets/gbk_table.h"

namespace pelloran::own {

namespace {

// ---- The GBK table, both ways ----------------------------------------------------------------

// Whether each two-byte code is in the table (a byte each: faster to test than a bit), and the
// GBK code (first byte << 8 | second byte) of every BMP character that has one, else 0.
struct GbkIndex {
    std::array<bool, 0x10000> valid{};
    std::array<std::uint16_t, 0x10000> codeOf{};

    GbkIndex() {
        for (std::size_t lead = 0; lead < gbk::kLeadCount; ++lead) {
            for (std::size_t trail = 0; trail < gbk::kTrailCount; ++trail) {
                const std::uint16_t point = gbk::kToUnicode[lead][trail];
                if (point == 0) continue;
                const unsigned code = (gbk::kFirstLead + lead) << 8 | (gbk::kFirstTrail + trail);
                codeOf[point] = static_cast<std::uint16_t>(code);
                valid[code] = true;
            }
        }
    }

    bool holds(unsigned lead, unsigned trail) const noexcept { return valid[lead << 8 | trail]; }
};

const GbkIndex& gbkIndex() {
    static const GbkIndex index;
    return index;
}

// The character of a two-byte code in the table, or 0.
char32_t gbkCharacter(unsigned lead, unsigned trail) noexcept {
    if (lead < gbk::kFirstLead || lead > 0xFE || trail < gbk::kFirstTrail || trail > 0xFE) {
        return 0;
    }
    return gbk::kToUnicode[lead - gbk::kFirstLead][trail - gbk::kFirstTrail];
}

bool isTagCharacter(char32_t c) noexcept { return c >= 0xE0000 && c <= 0xE007F; }

// ---- Decoding ---------------------------------------------------------------------------------

// One UTF-8 character at `p` as glibc reads it: two to six bytes, no overlong form, no
// surrogate; values above U+10FFFF are read. Its length, or 0 when invalid or cut off.
std::size_t readUtf8(const unsigned char* p, const unsigned char* end, char32_t& c) noexcept {
    const unsigned lead = *p;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length;
    char32_t value;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
        length = 5, value = lead & 0x03, least = 0x200000;
    } else if (lead >= 0xFC && lead <= 0xFD) {
        length = 6, value = lead & 0x01, least = 0x4000000;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    if (value < least || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    c = value;
    return length;
}

template <class Sink>
bool decodeUtf8(std::string_view input, Sink& sink) {
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = p + input.size();
    while (p < end) {
        char32_t c;
        const std::size_t length = readUtf8(p, end, c);
        if (length == 0 || !sink(c)) return false;
        p += length;
    }
    return true;
}

// Units of two or four bytes, big-endian unless `littleEndian`, until a mark says otherwise: a
// unit that reads U+FEFF is dropped, one that reads as the reversed mark switches the order
// and is dropped too, wherever they stand.
template <std::size_t kUnit, class Sink>
bool decodeUnits(std::string_view input, bool littleEndian, Sink& sink) {
    if (input.size() % kUnit != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = p + input.size();
    auto read = [&](const unsigned char* at) {
        char32_t value = 0;
        for (std::size_t k = 0; k < kUnit; ++k) {
            value = littleEndian ? value | char32_t{at[k]} << (8 * k) : value << 8 | at[k];
        }
        return value;
    };
    constexpr char32_t kReversedMark = kUnit == 2 ? 0xFFFE : 0xFFFE0000;
    while (p < end) {
        char32_t c = read(p);
        p += kUnit;
        if (c == 0xFEFF) continue;
        if (c == kReversedMark) {
            littleEndian = !littleEndian;
            continue;
        }
        if (kUnit == 2 && c >= 0xD800 && c <= 0xDBFF) {
            if (p == end) return false;
            const char32_t low = read(p);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            p += kUnit;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return false;
        }
        if (!sink(c)) return false;
    }
    return true;
}

// A byte below 0x80 alone, else two bytes of the table. A lone 0x80 is refused: glibc's euro.
template <class Sink>
bool decodeGbk(std::string_view input, Sink& sink) {
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = p + input.size();
    while (p < end) {
        if (*p < 0x80) {
            if (!sink(char32_t{*p})) return false;
            ++p;
            continue;
        }
        if (end - p < 2) return false;
        const char32_t c = gbkCharacter(p[0], p[1]);
        if (c == 0 || !sink(c)) return false;
        p += 2;
    }
    return true;
}

template <class Sink>
bool decode(std::string_view input, CharsetFamily source, bool littleEndianFirst, Sink& sink) {
    switch (source) {
        case CharsetFamily::utf8:
            return decodeUtf8(input, sink);
        case CharsetFamily::utf16:
            return decodeUnits<2>(input, littleEndianFirst, sink);
        case CharsetFamily::utf32:
            return decodeUnits<4>(input, littleEndianFirst, sink);
        case CharsetFamily::gbk:
            return decodeGbk(input, sink);
        case CharsetFamily::other:
            break;
    }
    return false;
}

// ---- Encoding ---------------------------------------------------------------------------------

// Into GBK no character takes more bytes than in any source, so the output is written into
// room of the input's length.
class GbkWriter {
public:
    explicit GbkWriter(char* out) noexcept : out_(out), at_(out), codes_(gbkIndex()) {}

    bool operator()(char32_t c) noexcept {
        if (c < 0x80) {
            *at_++ = static_cast<char>(c);
            return true;
        }
        if (c <= 0xFFFF) {
            const unsigned code = codes_.codeOf[c];
            if (code == 0) return false;
            *at_++ = static_cast<char>(code >> 8);
            *at_++ = static_cast<char>(code & 0xFF);
            return true;
        }
        return isTagCharacter(c);  // dropped without a word, as glibc does
    }

    std::size_t written() const noexcept { return static_cast<std::size_t>(at_ - out_); }

private:
    char* out_;
    char* at_;
    const GbkIndex& codes_;
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::size_t length = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    char bytes[6];
    for (std::size_t i = length - 1; i > 0; --i) {
        bytes[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    bytes[0] = static_cast<char>((0xFF00 >> length) | c);
    out.append(bytes, length);
}

void appendLittleEndian(std::string& out, char32_t value, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>(value >> (8 * k)));
}

// Into UTF-8, and into "UTF-16" and "UTF-32" as glibc writes them: little-endian behind a mark
// that comes before the first character.
class UnicodeWriter {
public:
    UnicodeWriter(CharsetFamily target, std::string& out) noexcept : target_(target), out_(out) {}

    bool operator()(char32_t c) {
        switch (target_) {
            case CharsetFamily::utf8:
                appendUtf8(out_, c);  // five- and six-byte forms come back as they were read
                return true;
            case CharsetFamily::utf16:
                if (c > 0x10FFFF) return false;
                if (out_.empty()) appendLittleEndian(out_, 0xFEFF, 2);
                if (c >= 0x10000) {
                    appendLittleEndian(out_, 0xD800 + ((c - 0x10000) >> 10), 2);
                    appendLittleEndian(out_, 0xDC00 + ((c - 0x10000) & 0x3FF), 2);
                } else {
                    appendLittleEndian(out_, c, 2);
                }
                return true;
            case CharsetFamily::utf32:
                if (c > 0x10FFFF) return false;
                if (out_.empty()) appendLittleEndian(out_, 0xFEFF, 4);
                appendLittleEndian(out_, c, 4);
                return true;
            case CharsetFamily::gbk:
            case CharsetFamily::other:
                break;
        }
        return false;
    }

private:
    CharsetFamily target_;
    std::string& out_;
};

// UTF-8 into GBK, the run's commonest trial, without a call per character.
bool utf8IntoGbk(std::string_view input, char* out, std::size_t& written) {
    const GbkIndex& codes = gbkIndex();
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = p + input.size();
    char* at = out;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080u) == 0) {
                std::memcpy(at, p, 8);
                p += 8;
                at += 8;
                continue;
            }
        }
        const unsigned lead = *p;
        if (lead < 0x80) {
            *at++ = static_cast<char>(lead);
            ++p;
            continue;
        }
        char32_t c;
        const std::size_t length = readUtf8(p, end, c);
        if (length == 0) return false;
        p += length;
        if (c <= 0xFFFF) {
            const unsigned code = codes.codeOf[c];
            if (code == 0) return false;
            *at++ = static_cast<char>(code >> 8);
            *at++ = static_cast<char>(code & 0xFF);
        } else if (!isTagCharacter(c)) {
            return false;
        }
    }
    written = static_cast<std::size_t>(at - out);
    return true;
}

// GBK into UTF-8, the window's way back: a two-byte code becomes at most three bytes.
bool gbkIntoUtf8(std::string_view input, std::string& out) {
    out.resize(input.size() + input.size() / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = p + input.size();
    char* at = out.data();
    while (p < end) {
        if (*p < 0x80) {
            *at++ = static_cast<char>(*p++);
            continue;
        }
        if (end - p < 2) return false;
        const char32_t c = gbkCharacter(p[0], p[1]);
        if (c == 0) return false;
        p += 2;
        if (c < 0x800) {
            *at++ = static_cast<char>(0xC0 | c >> 6);
        } else {
            *at++ = static_cast<char>(0xE0 | c >> 12);
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return true;
}

bool convertIntoGbk(std::string_view input, CharsetFamily source, bool littleEndianFirst,
                    std::string& out) {
    if (source == CharsetFamily::gbk) {
        if (!isValidGbk(input)) return false;
        out.assign(input);
        return true;
    }
    out.resize(input.size());
    std::size_t written = 0;
    if (source == CharsetFamily::utf8) {
        if (!utf8IntoGbk(input, out.data(), written)) return false;
    } else {
        GbkWriter writer(out.data());
        if (!decode(input, source, littleEndianFirst, writer)) return false;
        written = writer.written();
    }
    out.resize(written);
    return true;
}

// ---- Names that must show whatever happens ----------------------------------------------------

class LossyGbk {
public:
    explicit LossyGbk(std::size_t size) { gbk_.reserve(size); }

    void append(char32_t c) {
        if (c < 0x80) {
            gbk_.push_back(static_cast<char>(c));
            return;
        }
        const unsigned code = c <= 0xFFFF ? codes_.codeOf[c] : 0;
        if (code == 0) {
            appendLost();
            return;
        }
        gbk_.push_back(static_cast<char>(code >> 8));
        gbk_.push_back(static_cast<char>(code & 0xFF));
    }

    void appendLost() {
        gbk_.push_back('?');
        lost_ = true;
    }

    Text finish(bool& lossy) && {
        lossy = lost_;
        return Text(std::move(gbk_));
    }

private:
    const GbkIndex& codes_ = gbkIndex();
    std::string gbk_;
    bool lost_ = false;
};

}  // namespace

bool convert(std::string_view input, CharsetFamily source, CharsetFamily target, std::string& out,
             bool littleEndianFirst) {
    out.clear();
    if (source == CharsetFamily::other || target == CharsetFamily::other) return false;
    // Growth of the output cannot fail here: between these charsets it is at most four times
    // the input and a mark, well inside what the iconv path allows.
    bool converted;
    if (target == CharsetFamily::gbk) {
        converted = convertIntoGbk(input, source, littleEndianFirst, out);
    } else if (source == CharsetFamily::gbk && target == CharsetFamily::utf8) {
        converted = gbkIntoUtf8(input, out);
    } else {
        out.reserve(input.size());
        UnicodeWriter writer(target, out);
        converted = decode(input, source, littleEndianFirst, writer);
    }
    if (!converted) out.clear();
    return converted;
}

bool isValidGbk(std::string_view bytes) noexcept {
    const GbkIndex& codes = gbkIndex();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080u) == 0) {
                p += 8;
                continue;
            }
            // Chinese prose: eight bytes of 0x80 and above are four characters, p being at
            // the start of one.
            if ((word & 0x8080808080808080u) == 0x8080808080808080u) {
                if (!codes.holds(p[0], p[1]) || !codes.holds(p[2], p[3]) ||
                    !codes.holds(p[4], p[5]) || !codes.holds(p[6], p[7])) {
                    return false;
                }
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (end - p < 2 || !codes.holds(p[0], p[1])) return false;
        p += 2;
    }
    return true;
}

std::size_t findTagCharacter(std::string_view utf8) noexcept {
    // F3 A0 80 80 to F3 A0 81 BF; F3 never continues a character, so a hit starts one.
    for (std::size_t at = utf8.find("\xF3\xA0"); at != std::string_view::npos;
         at = utf8.find("\xF3\xA0", at + 1)) {
        if (at + 3 < utf8.size() && (utf8[at + 2] == '\x80' || utf8[at + 2] == '\x81') &&
            (static_cast<unsigned char>(utf8[at + 3]) & 0xC0) == 0x80) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::optional<Text> gbkFromUtf8(std::string_view utf8) {
    std::string gbk;
    if (utf8.find('\0') != std::string_view::npos ||
        findTagCharacter(utf8) != std::string_view::npos ||
        !convert(utf8, CharsetFamily::utf8, CharsetFamily::gbk, gbk)) {
        return std::nullopt;
    }
    return Text(std::move(gbk));
}

Text gbkFromUtf8Lossy(std::string_view utf8, bool& lossy) {
    LossyGbk gbk(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        char32_t c;
        const std::size_t length = readUtf8(p, end, c);
        if (length == 0) {
            gbk.appendLost();
            ++p;
            continue;
        }
        if (isTagCharacter(c) || (c >= 0x80 && (c > 0xFFFF || gbkIndex().codeOf[c] == 0))) {
            // A character of two to four bytes is skipped whole; the longer forms and those
            // above U+13FFFF byte by byte, as the iconv path resynchronises.
            gbk.appendLost();
            p += *p <= 0xF4 ? length : 1;
            continue;
        }
        gbk.append(c);
        p += length;
    }
    return std::move(gbk).finish(lossy);
}

std::optional<std::string> utf8FromGbk(std::string_view gbk) {
    std::string utf8;
    if (!convert(gbk, CharsetFamily::gbk, CharsetFamily::utf8, utf8)) return std::nullopt;
    return utf8;
}

std::optional<std::u16string> utf16FromGbk(std::string_view gbk) {
    std::u16string utf16;
    utf16.reserve(gbk.size());
    auto sink = [&](char32_t c) {
        utf16.push_back(static_cast<char16_t>(c));  // the table holds BMP characters only
        return true;
    };
    if (!decodeGbk(gbk, sink)) return std::nullopt;
    return utf16;
}

namespace {

// The characters of UTF-16 code units, an unpaired surrogate given as one value above U+10FFFF.
template <class Visit>
void forEachCharacter(std::u16string_view utf16, Visit&& visit) {
    constexpr char32_t kUnpaired = 0x110000;
    for (std::size_t at = 0; at < utf16.size(); ++at) {
        const char32_t unit = utf16[at];
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 &&
            utf16[at + 1] <= 0xDFFF) {
            visit(0x10000 + ((unit - 0xD800) << 10) + (utf16[++at] - 0xDC00));
        } else {
            visit(unit >= 0xD800 && unit <= 0xDFFF ? kUnpaired : unit);
        }
    }
}

}  // namespace

std::optional<Text> gbkFromUtf16(std::u16string_view utf16) {
    std::string gbk(utf16.size() * 2, '\0');
    GbkWriter writer(gbk.data());
    bool ok = true;
    forEachCharacter(utf16,
                     [&](char32_t c) { ok = ok && c != 0 && !isTagCharacter(c) && writer(c); });
    if (!ok) return std::nullopt;
    gbk.resize(writer.written());
    return Text(std::move(gbk));
}

Text gbkFromUtf16Lossy(std::u16string_view utf16, bool& lossy) {
    LossyGbk gbk(utf16.size() * 2);
    forEachCharacter(utf16, [&](char32_t c) {
        if (isTagCharacter(c)) {
            gbk.appendLost();
        } else {
            gbk.append(c);
        }
    });
    return std::move(gbk).finish(lossy);
}

}  // namespace pelloran::own
