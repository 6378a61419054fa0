#include "run/reading_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "charsets/code_units.h"
#include "charsets/encoding.h"
#include "charsets/gbk_table.h"
#include "charsets/utf8.h"
#include "run/common_hanzi.h"
#include "run/unholdable.h"
#include "values/text.h"

// How a file's bytes are read. The rules, in the order they are asked; the first that applies
// decides, and a file is read only when its whole text converts into GBK without a zero byte.
//
//  1. A byte-order mark says the form: FF FE 00 00 and 00 00 FE FF UTF-32, FF FE and FE FF
//     UTF-16. EF BB BF before valid UTF-8 is refused by the window and read by the command
//     line. A mark states the form, so nothing else is weighed.
//  2. A zero byte: the file is not UTF-8 or GBK text (their zero byte is U+0000, which a text
//     cannot hold). Of UTF-32 and UTF-16 in either byte order the most plausible reading (see
//     plausible) is taken; where two are close, the earlier mend's order: UTF-32 big-endian,
//     then little-endian, then UTF-16 little-endian when every zero byte stands at an odd
//     offset (the high halves of ASCII characters), else big-endian.
//  3. ASCII text (no control character but tab, line breaks and form feed): it reads the same
//     in UTF-8 and GBK.
//  4. Chinese in UTF-16 without a mark: every unit an ideograph or Chinese punctuation, at
//     least three ideographs in four common (see common_hanzi.h), no GB2312 pair (both bytes
//     from A1) in the bytes read as GBK, and fewer common characters in that GBK reading; of
//     two byte orders that pass, the one with more common characters. Such a text has no ASCII
//     and so no zero byte, and its bytes read as GBK can never hold a GB2312 pair (every other
//     byte is a high half: 0x20, 0x30, 0x4E to 0x9F or 0xFF), while every real GBK Chinese
//     text does. A random ideograph is common one time in three, so bytes that merely decode
//     as ideographs (GBK extension characters, letters paired up) fall short after a few
//     characters. Nearly one Chinese character in two has both bytes below 0x80, so one
//     phrase of four or more in seventy is all ASCII bytes, seven in ten of those with a
//     control byte among them: ASCII that is not ASCII text is asked rule 4, then rule 7, and
//     is ASCII when neither applies.
//  5. Valid UTF-8 is UTF-8, and never GBK: where GBK cannot hold its text the file is
//     refused. (GBK Chinese is valid UTF-8 only by chance, and then only when very short.)
//  6. Valid GBK is GBK.
//  7. UTF-16 without a mark, in the more plausible byte order, when plausible.
//  8. Nothing else is text.
//
// Plausible: at least three in four characters of the reading speak for it (weightOf): ASCII
// text, letters of an alphabet, common Chinese characters or CJK punctuation, and, where there
// is a zero byte and so GBK is out of the question, Hangul. Real text of any script is far
// above that; bytes of another form read this way are mostly rare ideographs, control or
// private-use characters. Of plausible readings the stronger is taken, letters counting half
// (the wrong byte order of Chinese lands among letters now and then, never among common
// characters); "decisively" stronger, in rule 2, means by an eighth or more.

namespace pelloran {

ReadingKind Reading::kind() const noexcept {
    switch (trial.value_or(Trial::utf8)) {
        case Trial::utf8:
            return ReadingKind::utf8;
        case Trial::gbk:
            return ReadingKind::gbk;
        case Trial::utf32:
            return littleEndian ? ReadingKind::utf32le : ReadingKind::utf32be;
        case Trial::utf16:
            break;
    }
    return littleEndian ? ReadingKind::utf16le : ReadingKind::utf16be;
}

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
// to FD followed by its continuation bytes. Bytes without it cannot be valid UTF-8, so neither
// the conversion nor the check for validity is begun. Only the first stretch is looked at: GBK
// text shows itself there.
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

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// ---- What text looks like ---------------------------------------------------------------

// The unified ideographs and the compatibility ones: GBK holds them all. (Extension A, which it
// mostly does not hold, is where swapped bytes of ordinary text land.)
bool isIdeograph(char32_t c) noexcept {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// The punctuation of Chinese text: dashes, quotes and ellipsis, the ideographic space, comma
// and full stop, the brackets, and the full-width forms. (Not the rest of the CJK symbols:
// Cyrillic in the wrong byte order lands there.)
bool isCjkPunctuation(char32_t c) noexcept {
    return c == 0x2014 || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0x2026 ||
           (c >= 0x3000 && c <= 0x3002) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x3014 && c <= 0x3017) || (c >= 0xFF01 && c <= 0xFF5E) || c == 0xFFE5;
}

bool isAsciiText(char32_t c) noexcept {
    return c < 0x80 && (c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\r' || c == '\f');
}

// How much a character speaks for a reading, in halves: 2 for ASCII text, common Chinese
// characters and CJK punctuation; 1 for letters of the alphabets (Latin to Mongolian), kana,
// characters past U+FFFF (emoji: only a valid surrogate pair gives one) and,
// only where GBK is out of the question, Hangul (GBK Chinese read as UTF-16 is mostly Hangul):
// ordinary bytes read in the wrong byte order land among them now and then, but never among
// the common characters; 0 for the rest.
int weightOf(char32_t c, bool hangul) noexcept {
    if (c < 0x80) return isAsciiText(c) ? 2 : 0;
    if (isIdeograph(c)) return isCommonHanzi(c) ? 2 : 0;
    if (isCjkPunctuation(c)) return 2;
    if (c >= 0xAC00 && c <= 0xD7A3) return hangul ? 1 : 0;
    return (c >= 0xA0 && c <= 0x1FFF) || (c >= 0x3041 && c <= 0x30FF) || c >= 0x10000 ? 1 : 0;
}

// What the first stretch of a reading without a mark says for it, in 1/1024: the share of
// characters that speak for it at all (plain) and their weight (strength, see weightOf).
struct Share {
    int plain = -1;  // -1: the stretch does not decode, or the length does not fit the units
    int strength = -1;
};

Share shareOf(std::string_view bytes, std::size_t width, bool little, bool hangul) noexcept {
    constexpr std::size_t kStretch = 16 * 1024;
    if (bytes.empty() || bytes.size() % width != 0) return {};
    const std::string_view stretch = bytes.substr(0, std::min(bytes.size(), kStretch));
    Units units(stretch, width, little);
    std::size_t all = 0;
    std::size_t plain = 0;
    std::size_t halves = 0;
    for (char32_t c = units.next(); c != Units::kEnd; c = units.next()) {
        if (c == Units::kBad) {
            // A surrogate pair across the end of the stretch is no fault.
            if (stretch.size() < bytes.size() && units.at() + 2 >= stretch.size()) break;
            return {};
        }
        const int weight = weightOf(c, hangul);
        ++all;
        plain += weight > 0;
        halves += static_cast<std::size_t>(weight);
    }
    if (all == 0) return {};
    return {static_cast<int>(plain * 1024 / all), static_cast<int>(halves * 512 / all)};
}

constexpr int kPlausible = 768;  // three in four
constexpr int kDecisive = 128;   // an eighth

bool holdsGb2312Pair(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) continue;
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) return true;
        ++i;
    }
    return false;
}

// Rule 4 for one byte order: the number of common characters, or nothing. It stops at the
// first unit that is not Chinese, which in GBK or UTF-8 text is one of the first few.
std::optional<std::size_t> chineseUtf16(std::string_view bytes, bool little) noexcept {
    if (bytes.size() % 2 != 0) return std::nullopt;
    Units units(bytes, 2, little);
    std::size_t ideographs = 0;
    std::size_t common = 0;
    for (char32_t c = units.next(); c != Units::kEnd; c = units.next()) {
        if (isIdeograph(c)) {
            ++ideographs;
            common += isCommonHanzi(c);
        } else if (!isCjkPunctuation(c)) {
            return std::nullopt;
        }
    }
    if (ideographs == 0 || common * 4 < ideographs * 3) return std::nullopt;
    return common;
}

// The common characters of the bytes read as GBK.
std::size_t commonInGbk(std::string_view bytes) noexcept {
    std::size_t common = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        if (lead < gbk::kFirstLead || lead == 0xFF) continue;
        if (trail >= gbk::kFirstTrail && trail != 0xFF) {
            common +=
                isCommonHanzi(gbk::kToUnicode[lead - gbk::kFirstLead][trail - gbk::kFirstTrail]);
        }
        ++i;
    }
    return common;
}

// Rule 4: the byte order with more common characters where both pass, and only when GBK does
// not read as many common characters (real GBK text of two or three traditional characters,
// which lie outside GB2312, may look like UTF-16 too).
std::optional<ReadingKind> chineseWithoutMark(std::string_view bytes) noexcept {
    const std::optional<std::size_t> big = chineseUtf16(bytes, false);
    const std::optional<std::size_t> little = chineseUtf16(bytes, true);
    if ((!big && !little) || holdsGb2312Pair(bytes)) return std::nullopt;
    const std::size_t common = std::max(big.value_or(0), little.value_or(0));
    if (isValidGbk(bytes) && commonInGbk(bytes) >= common) return std::nullopt;
    return little.value_or(0) > big.value_or(0) ? ReadingKind::utf16le : ReadingKind::utf16be;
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

// Rule 2: the readings of a file with a zero byte.
std::optional<ReadingKind> withZeroByte(std::string_view bytes) noexcept {
    const bool little16 = zerosOnlyAtOddOffsets(bytes);
    struct Candidate {
        ReadingKind kind;
        Share share;
    };
    // In the earlier mend's order, which decides between close ones.
    const std::array<Candidate, 4> candidates = {{
        {ReadingKind::utf32be, shareOf(bytes, 4, false, true)},
        {ReadingKind::utf32le, shareOf(bytes, 4, true, true)},
        {little16 ? ReadingKind::utf16le : ReadingKind::utf16be, shareOf(bytes, 2, little16, true)},
        {little16 ? ReadingKind::utf16be : ReadingKind::utf16le,
         shareOf(bytes, 2, !little16, true)},
    }};
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
        if (c.share.plain >= kPlausible && (!best || c.share.strength > best->share.strength)) {
            best = &c;
        }
    }
    if (!best) return std::nullopt;
    for (const Candidate& c : candidates) {
        if (c.share.plain >= kPlausible && c.share.strength > best->share.strength - kDecisive) {
            return c.kind;
        }
    }
    return best->kind;
}

// Rule 7.
std::optional<ReadingKind> utf16WithoutMark(std::string_view bytes) noexcept {
    const Share big = shareOf(bytes, 2, false, false);
    const Share little = shareOf(bytes, 2, true, false);
    if (std::max(big.plain, little.plain) < kPlausible) return std::nullopt;
    if (little.plain < kPlausible) return ReadingKind::utf16be;
    if (big.plain < kPlausible) return ReadingKind::utf16le;
    return little.strength > big.strength ? ReadingKind::utf16le : ReadingKind::utf16be;
}

// ASCII text: no control character but tab, line breaks and form feed. Other ASCII bytes may
// be UTF-16 whose every byte is below 0x80 (中文 in UTF-16BE is "N-e" and a control byte).
bool isAsciiTextOnly(std::string_view bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return isAsciiText(static_cast<unsigned char>(c)); });
}

struct Choice {
    std::optional<ReadingKind> kind;
    bool behindUtf8Mark = false;  // read from the fourth byte on
    bool refusedUtf8Mark = false;
    bool converted = false;  // the UTF-8 text is already in the scratch buffer
    bool ascii = false;      // read as it is
};

// The rules above. With `scratch`, valid UTF-8 is converted on the way (the conversion checks
// it anyway), and `converted` tells whether it went through.
Choice choose(std::string_view bytes, Utf8Mark utf8Mark, std::string* scratch) {
    if (bytes.empty()) return {};
    // 1.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return {ReadingKind::utf32le};
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return {ReadingKind::utf32be};
    if (bytes.starts_with("\xFF\xFE")) return {ReadingKind::utf16le};
    if (bytes.starts_with("\xFE\xFF")) return {ReadingKind::utf16be};
    if (bytes.starts_with(kUtf8Mark) && isValidUtf8(bytes.substr(kUtf8Mark.size()))) {
        if (utf8Mark == Utf8Mark::read) return {ReadingKind::utf8, true};
        return {std::nullopt, false, true};
    }
    // 2.
    if (holdsZeroByte(bytes)) return {withZeroByte(bytes)};
    // 3.
    const bool ascii = isAscii(bytes);
    const Choice asIs{ReadingKind::utf8, false, false, false, true};
    if (ascii && isAsciiTextOnly(bytes)) return asIs;
    // 4.
    if (const std::optional<ReadingKind> chinese = chineseWithoutMark(bytes)) return {chinese};
    if (ascii) {
        const std::optional<ReadingKind> utf16 = utf16WithoutMark(bytes);
        return utf16 ? Choice{utf16} : asIs;
    }
    // 5.
    if (beginsWithUtf8Shape(bytes)) {
        if (scratch && convertToGbk(bytes, Charset::utf8, *scratch)) {
            return {ReadingKind::utf8, false, false, true};
        }
        if (isValidUtf8(bytes)) return {ReadingKind::utf8};
    }
    // 6.
    if (isValidGbk(bytes)) return {ReadingKind::gbk};
    // 7 and 8.
    return {utf16WithoutMark(bytes)};
}

Charset charsetOf(ReadingKind kind) noexcept {
    switch (kind) {
        case ReadingKind::utf8:
            return Charset::utf8;
        case ReadingKind::gbk:
            return Charset::gbk;
        case ReadingKind::utf32le:
            return Charset::utf32LittleEndianFirst;
        case ReadingKind::utf32be:
            return Charset::utf32;
        case ReadingKind::utf16le:
            return Charset::utf16LittleEndianFirst;
        case ReadingKind::utf16be:
            break;
    }
    return Charset::utf16;
}

Reading readingOf(ReadingKind kind, std::string_view gbk) noexcept {
    switch (kind) {
        case ReadingKind::utf8:
            return {Trial::utf8, false, gbk};
        case ReadingKind::gbk:
            return {Trial::gbk, false, gbk};
        case ReadingKind::utf32le:
        case ReadingKind::utf32be:
            return {Trial::utf32, kind == ReadingKind::utf32le, gbk};
        case ReadingKind::utf16le:
        case ReadingKind::utf16be:
            break;
    }
    return {Trial::utf16, kind == ReadingKind::utf16le, gbk};
}

// Where byte `offset` stands, the bytes read as ASCII and GBK pairs.
void placeByte(std::string_view bytes, std::uint64_t offset, Refusal& refusal) {
    refusal.offset = offset;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            ++refusal.line;
            refusal.column = 1;
            continue;
        }
        if (byte > 0x80 && i + 1 < offset) ++i;  // a GBK pair is one character
        ++refusal.column;
    }
}

// GBK text but for one or more bytes 0x80, as Windows writes the euro sign.
std::optional<std::size_t> firstEuroByte(std::string_view bytes) {
    const std::size_t first = bytes.find('\x80');
    if (first == std::string_view::npos) return std::nullopt;
    std::string withoutEuro(bytes);
    std::replace(withoutEuro.begin(), withoutEuro.end(), '\x80', '?');
    if (!isValidGbk(withoutEuro)) return std::nullopt;
    return first;
}

}  // namespace

Reading pickReading(std::string_view bytes, std::string& scratch, Utf8Mark utf8Mark) {
    const Choice choice = choose(bytes, utf8Mark, &scratch);
    if (!choice.kind) return {};
    if (choice.converted) {
        if (scratch.empty()) return {};  // only tag characters, which GBK drops
        return readingOf(ReadingKind::utf8, scratch);
    }
    // ASCII reads the same in UTF-8 and in GBK, and GBK to GBK gives valid input back: neither
    // needs a conversion.
    if (*choice.kind == ReadingKind::gbk || choice.ascii) return readingOf(*choice.kind, bytes);
    const std::string_view text = choice.behindUtf8Mark ? bytes.substr(kUtf8Mark.size()) : bytes;
    // A Text ends at its first zero byte, so such a reading would be written back cut short.
    if (!convertToGbk(text, charsetOf(*choice.kind), scratch) || scratch.empty() ||
        holdsZeroByte(scratch)) {
        return {};
    }
    return readingOf(*choice.kind, scratch);
}

Refusal refusalOf(std::string_view bytes, Utf8Mark utf8Mark) {
    Refusal refusal;
    if (bytes.empty()) {
        refusal.why = Refusal::Why::empty;
        return refusal;
    }
    const Choice choice = choose(bytes, utf8Mark, nullptr);
    if (choice.refusedUtf8Mark) {
        refusal.why = Refusal::Why::unholdable;
        refusal.reading = ReadingKind::utf8;
        refusal.codePoint = 0xFEFF;
        return refusal;
    }
    if (choice.kind) {
        refusal.reading = *choice.kind;
        const std::size_t skip = choice.behindUtf8Mark ? kUtf8Mark.size() : 0;
        if (findUnholdable(bytes.substr(skip), *choice.kind, refusal)) {
            refusal.offset += skip;
            return refusal;
        }
        // The first stretch decoded, a later one does not.
        refusal = Refusal{};
    }
    if (const std::size_t zero = bytes.find('\0'); zero != std::string_view::npos) {
        refusal.why = Refusal::Why::zeroByte;
        placeByte(bytes, zero, refusal);
    } else if (const std::optional<std::size_t> euro = firstEuroByte(bytes)) {
        refusal.why = Refusal::Why::euroByte;
        placeByte(bytes, *euro, refusal);
    }
    return refusal;
}

}  // namespace pelloran
