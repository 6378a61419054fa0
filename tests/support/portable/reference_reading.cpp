/*
 * Decides on its own how a byte string should be read as text and converts it to GBK, giving a
 * reference result for the tool's reading. choose checks byte-order marks first, then a UTF-8 mark
 * followed by valid UTF-8, then zero bytes through withZero, plain ASCII, Chinese-looking UTF-16
 * through chinese, UTF-8 validity, GBK, and finally utf16. The scoring helpers decode at most the
 * first 16 KiB, weigh each character in halves and express shares out of 1024. firstReading maps
 * the chosen kind to a charset for convertEncoding and gives no reading when the conversion is
 * empty or its result contains a zero byte.
 */
#include "reference_reading.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "charsets/encoding.h"
#include "run/common_hanzi.h"

namespace pelloran::reference {
namespace {

using Range = std::pair<char32_t, char32_t>;

bool within(char32_t c, std::initializer_list<Range> ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const Range& r) { return r.first <= c && c <= r.second; });
}

bool ideograph(char32_t c) { return within(c, {{0x4E00, 0x9FFF}, {0xF900, 0xFAFF}}); }

bool punctuation(char32_t c) {
    return within(c, {{0x2014, 0x2014},
                      {0x2018, 0x2019},
                      {0x201C, 0x201D},
                      {0x2026, 0x2026},
                      {0x3000, 0x3002},
                      {0x3008, 0x3011},
                      {0x3014, 0x3017},
                      {0xFF01, 0xFF5E},
                      {0xFFE5, 0xFFE5}});
}

// Tab and line feed (0x09–0x0A) and form feed and carriage return (0x0C–0x0D) count as text;
// vertical tab (0x0B) does not.
bool asciiText(char32_t c) { return within(c, {{0x20, 0x7E}, {'\t', '\n'}, {'\f', '\r'}}); }

// In halves: what a character says for a reading.
int weight(char32_t c, bool hangul) {
    // Examples: a common ideograph weighs 2, a rare one in 0x4E00–0x9FFF weighs 0, and a Latin-1
    // letter such as U+00E9 weighs 1.
    if (asciiText(c) || punctuation(c) || (ideograph(c) && isCommonHanzi(c))) return 2;
    if (within(c, {{0xAC00, 0xD7A3}})) return hangul ? 1 : 0;
    return within(c, {{0xA0, 0x1FFF}, {0x3041, 0x30FF}, {0x10000, 0x10FFFF}}) ? 1 : 0;
}

// Code points as convertEncoding writes "UTF-32": little-endian behind a mark. (Only the four
// charsets the tool reads are known on every platform.)
std::optional<std::u32string> converted(std::string_view bytes, const char* charset) {
    bool succeeded = false;
    const ByteBuffer utf32 =
        convertEncoding(ByteBuffer(bytes), Text(charset), Text("UTF-32"), &succeeded);
    // Empty input is refused even when the conversion succeeds, because the callers treat a string
    // with no characters as no reading.
    if (!succeeded || bytes.empty()) return std::nullopt;
    std::u32string out;
    const std::string_view b = utf32.bytes();
    // Skips the four-byte mark, then assembles each group of four bytes least significant first;
    // for example, 2D 4E 00 00 gives U+4E2D.
    for (std::size_t i = 4; i + 3 < b.size(); i += 4) {
        out.push_back(char32_t(static_cast<unsigned char>(b[i + 3])) << 24 |
                      char32_t(static_cast<unsigned char>(b[i + 2])) << 16 |
                      char32_t(static_cast<unsigned char>(b[i + 1])) << 8 |
                      char32_t(static_cast<unsigned char>(b[i])));
    }
    return out;
}

// The characters of UTF-16 or UTF-32 in one byte order, a mark being a character like any
// other, decoded unit by unit.
std::optional<std::u32string> characters(std::string_view bytes, std::size_t width, bool little) {
    if (bytes.empty() || bytes.size() % width != 0) return std::nullopt;
    std::vector<char32_t> units;
    for (std::size_t i = 0; i < bytes.size(); i += width) {
        char32_t unit = 0;
        for (std::size_t k = 0; k < width; ++k) {
            // For little-endian input the unit's bytes are taken from its end first, so the value
            // is built most significant byte first; for example, 2D 4E read as UTF-16LE gives
            // 0x4E2D.
            const auto byte = static_cast<unsigned char>(bytes[i + (little ? width - 1 - k : k)]);
            unit = unit << 8 | byte;
        }
        units.push_back(unit);
    }
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // In UTF-32, any value above U+10FFFF or in the surrogate range fails the whole string.
        if (width == 4 && (unit > 0x10FFFF || high || low)) return std::nullopt;
        if (width == 2 && high && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
            continue;
        }
        // An unpaired surrogate in UTF-16 fails the whole string.
        if (high || low) return std::nullopt;
        out.push_back(unit);
    }
    return out;
}

std::optional<std::u32string> characters(std::string_view bytes, const char* charset) {
    const std::string_view name = charset;
    if (name == "GBK") return converted(bytes, charset);
    // Any name other than GBK sets width and order from its text: "UTF-32BE" gives 4 bytes
    // big-endian, "UTF-16LE" gives 2 bytes little-endian.
    return characters(bytes, name.starts_with("UTF-32") ? 4 : 2, name.ends_with("LE"));
}

// Shares in 1/1024 over the first 16 KiB, as the rules look: of characters that speak for the
// reading, and of their weight; -1 when they do not decode (a surrogate pair cut at that end
// aside).
std::pair<int, int> share(std::string_view bytes, const char* charset, std::size_t width,
                          bool hangul) {
    if (bytes.empty() || bytes.size() % width != 0) return {-1, -1};
    std::string_view stretch = bytes.substr(0, 16 * 1024);
    std::optional<std::u32string> text = characters(stretch, charset);
    // Cutting at 16384 bytes can split a surrogate pair, so for UTF-16 the decode is retried once
    // without the last unit.
    if (!text && stretch.size() < bytes.size() && width == 2) {
        text = characters(stretch.substr(0, stretch.size() - 2), charset);
    }
    if (!text || text->empty()) return {-1, -1};
    std::size_t plain = 0;
    std::size_t halves = 0;
    for (char32_t c : *text) {
        plain += weight(c, hangul) > 0;
        halves += static_cast<std::size_t>(weight(c, hangul));
    }
    // Example: 10 characters, 8 weighing 2 and 2 weighing 0, give plain 8*1024/10 = 819 and weight
    // 16*512/10 = 819; a weight share of 1024 means every character weighs 2.
    return {static_cast<int>(plain * 1024 / text->size()),
            static_cast<int>(halves * 512 / text->size())};
}

std::optional<ReadingKind> withZero(std::string_view bytes) {
    bool little16 = true;
    // little16 stays true only when every byte at an even index is nonzero, so zeros sit only at
    // odd positions; that order is then listed first among the UTF-16 candidates.
    for (std::size_t i = 0; i < bytes.size(); i += 2) little16 = little16 && bytes[i] != '\0';
    const char* const first16 = little16 ? "UTF-16LE" : "UTF-16BE";
    const char* const second16 = little16 ? "UTF-16BE" : "UTF-16LE";
    const std::vector<std::pair<ReadingKind, std::pair<int, int>>> all = {
        {ReadingKind::utf32be, share(bytes, "UTF-32BE", 4, true)},
        {ReadingKind::utf32le, share(bytes, "UTF-32LE", 4, true)},
        {little16 ? ReadingKind::utf16le : ReadingKind::utf16be, share(bytes, first16, 2, true)},
        {little16 ? ReadingKind::utf16be : ReadingKind::utf16le, share(bytes, second16, 2, true)}};
    int best = -1;
    for (const auto& [kind, s] : all) {
        // best is the highest weight share among candidates in which at least 768/1024 of the
        // characters count.
        if (s.first >= 768) best = std::max(best, s.second);
    }
    for (const auto& [kind, s] : all) {
        // The first qualifying candidate in list order whose weight is above best - 128 wins; for
        // example, with best 1000, UTF-32BE at 900 is chosen ahead of UTF-16LE at 1000.
        if (s.first >= 768 && s.second > best - 128) return kind;
    }
    return std::nullopt;
}

std::optional<ReadingKind> utf16(std::string_view bytes) {
    const auto big = share(bytes, "UTF-16BE", 2, false);
    const auto little = share(bytes, "UTF-16LE", 2, false);
    // Hangul weighs nothing here, unlike in withZero.
    if (big.first < 768 && little.first < 768) return std::nullopt;
    // Little-endian wins only when it qualifies and big-endian does not, or when its weight share
    // is strictly higher; a tie goes to big-endian.
    if (little.first >= 768 && (big.first < 768 || little.second > big.second)) {
        return ReadingKind::utf16le;
    }
    return ReadingKind::utf16be;
}

// The count of common characters when the bytes are Chinese in UTF-16 of this order.
std::optional<std::size_t> chineseUtf16(std::string_view bytes, const char* charset) {
    const std::optional<std::u32string> text = characters(bytes, charset);
    if (!text) return std::nullopt;
    std::size_t ideographs = 0;
    std::size_t common = 0;
    for (char32_t c : *text) {
        // Any character that is neither an ideograph nor listed punctuation rules this order out;
        // at least three quarters of the ideographs must be common, so 3 common out of 4 passes
        // because 12 < 12 is false.
        if (!ideograph(c) && !punctuation(c)) return std::nullopt;
        ideographs += ideograph(c);
        common += ideograph(c) && isCommonHanzi(c);
    }
    if (ideographs == 0 || common * 4 < ideographs * 3) return std::nullopt;
    return common;
}

std::optional<ReadingKind> chinese(std::string_view bytes) {
    const auto big = chineseUtf16(bytes, "UTF-16BE");
    const auto little = chineseUtf16(bytes, "UTF-16LE");
    if (!big && !little) return std::nullopt;
    // No GB2312 pair in the bytes read as GBK.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        if (lead < 0x80) continue;
        if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) return std::nullopt;
        ++i;
    }
    if (const auto gbk = characters(bytes, "GBK")) {
        const auto common = std::count_if(
            gbk->begin(), gbk->end(), [](char32_t c) { return ideograph(c) && isCommonHanzi(c); });
        // When reading the bytes as GBK gives at least as many common ideographs as the better
        // UTF-16 order, no UTF-16 reading is given.
        if (static_cast<std::size_t>(common) >= std::max(big.value_or(0), little.value_or(0))) {
            return std::nullopt;
        }
    }
    // On equal counts big-endian is chosen.
    return little.value_or(0) > big.value_or(0) ? ReadingKind::utf16le : ReadingKind::utf16be;
}

bool valid(std::string_view bytes, const char* charset) {
    bool succeeded = false;
    // Only the success flag is used; the converted bytes are dropped.
    convertEncoding(ByteBuffer(bytes), Text(charset), Text("UTF-32"), &succeeded);
    return succeeded;
}

struct Choice {
    std::optional<ReadingKind> kind;
    std::string_view text;
};

Choice choose(std::string_view bytes, Utf8Mark utf8Mark) {
    using namespace std::string_view_literals;
    if (bytes.empty()) return {};
    // The UTF-32LE mark is tested before the UTF-16LE one because it begins with the same two
    // bytes.
    if (bytes.starts_with("\xFF\xFE\0\0"sv)) return {ReadingKind::utf32le, bytes};
    if (bytes.starts_with("\0\0\xFE\xFF"sv)) return {ReadingKind::utf32be, bytes};
    if (bytes.starts_with("\xFF\xFE"sv)) return {ReadingKind::utf16le, bytes};
    if (bytes.starts_with("\xFE\xFF"sv)) return {ReadingKind::utf16be, bytes};
    // Valid UTF-8 is what converts into UTF-32: that refuses surrogates and values past
    // U+10FFFF, which the UTF-8 reader alone lets through.
    if (bytes.starts_with("\xEF\xBB\xBF"sv) && valid(bytes.substr(3), "UTF-8")) {
        // With refuse, marked UTF-8 gets no reading at all rather than falling through to the
        // later tests.
        if (utf8Mark == Utf8Mark::refuse) return {};
        return {ReadingKind::utf8, bytes.substr(3)};
    }
    // Any zero byte leaves the decision to withZero, which may find no reading.
    if (bytes.find('\0') != std::string_view::npos) return {withZero(bytes), bytes};
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii && std::all_of(bytes.begin(), bytes.end(),
                             [](char c) { return asciiText(static_cast<unsigned char>(c)); })) {
        return {ReadingKind::utf8, bytes};
    }
    if (const auto kind = chinese(bytes)) return {kind, bytes};
    // ASCII that includes control characters is read as UTF-16 when one order scores, otherwise as
    // UTF-8.
    if (ascii) return {utf16(bytes).value_or(ReadingKind::utf8), bytes};
    if (valid(bytes, "UTF-8")) return {ReadingKind::utf8, bytes};
    bool gbk = false;
    // Converting GBK to GBK is done only for the success flag, which tells whether the bytes are
    // valid GBK.
    convertEncoding(ByteBuffer(bytes), Text("GBK"), Text("GBK"), &gbk);
    if (gbk) return {ReadingKind::gbk, bytes};
    return {utf16(bytes), bytes};
}

}  // namespace

PlainReading firstReading(std::string_view bytes, Utf8Mark utf8Mark) {
    const Choice choice = choose(bytes, utf8Mark);
    if (!choice.kind) return {};
    // The converters read big-endian until a mark says otherwise; a leading mark tells them.
    std::string input(choice.text);
    // The default UTF-16 serves both UTF-16 kinds: big-endian is passed without a mark, and
    // little-endian gets a mark inserted below.
    const char* charset = "UTF-16";
    switch (*choice.kind) {
        case ReadingKind::utf8:
            charset = "UTF-8";
            break;
        case ReadingKind::gbk:
            charset = "GBK";
            break;
        case ReadingKind::utf32le:
            if (!input.starts_with(std::string("\xFF\xFE\0\0", 4))) {
                input.insert(0, std::string("\xFF\xFE\0\0", 4));
            }
            [[fallthrough]];
        case ReadingKind::utf32be:
            charset = "UTF-32";
            break;
        case ReadingKind::utf16le:
            if (!input.starts_with("\xFF\xFE")) input.insert(0, "\xFF\xFE");
            break;
        case ReadingKind::utf16be:
            break;
    }
    const ByteBuffer gbk = convertEncoding(ByteBuffer(input), Text(charset), Text("GBK"));
    // An empty result or one containing a zero byte gives no reading.
    if (gbk.empty() || gbk.bytes().find('\0') != std::string_view::npos) return {};
    return {choice.kind, std::string(gbk.bytes())};
}

}  // namespace pelloran::reference
