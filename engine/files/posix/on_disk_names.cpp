/*
 * Turns on-disk name bytes into the GBK texts a listing shows, and turns such texts back into the
 * on-disk spellings they can come from. It also builds the case-folded UTF-16 key that listings
 * are sorted by. listedName and spellingsOf rely on the same round-trip test: a name counts as a
 * spelling of a text only if converting it and converting back gives the same bytes. orderKey and
 * listedBefore together give a total order. The Unicode locale is created on first use and shared
 * by every later call.
 */
#include "files/posix/on_disk_names.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <optional>

#include "charsets/encoding.h"
#include "charsets/utf8.h"

namespace pelloran {

namespace {

// Empty input counts as ASCII, because all_of is true over no bytes.
bool isAscii(std::string_view bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full Unicode case mapping needs a UTF-8 locale; the program's own locale may be "C".
locale_t unicodeLocale() noexcept {
    // A function-local static, so newlocale runs once. If it fails, the null result is kept and
    // checked by each caller.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

char32_t toUpper(char32_t c) noexcept {
    // ASCII is folded by hand with no locale; for example 'q' (0x71) becomes 0x71 - 0x61 + 0x41 =
    // 0x51, which is 'Q'.
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    const locale_t locale = unicodeLocale();
    // Without the locale, non-ASCII characters are left unfolded rather than failing.
    if (locale == locale_t{}) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // Surrogate pair, for example U+1F600: c becomes 0xF600, the high unit is 0xD800 + 0x3D =
        // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

ListedName listedName(std::string_view onDisk) {
    // ASCII bytes are the same in GBK and UTF-8, so they are their own text and never lossy.
    if (isAscii(onDisk)) return {Text(onDisk), false};
    ListedName listed;
    if (isValidUtf8(onDisk)) {
        listed.text = gbkFromUtf8Lossy(onDisk, listed.lossy);
        // A name whose text leads back to another spelling could never be opened by it.
        if (!listed.lossy) {
            // Converting back and comparing bytes; a failed conversion or a different result both
            // mark the name lossy.
            const std::optional<std::string> back = utf8FromGbk(listed.text);
            listed.lossy = !back || *back != onDisk;
        }
        return listed;
    }
    // Bytes that are not UTF-8 but decode as GBK are already the text, so they are kept unchanged.
    if (utf8FromGbk(Text(onDisk))) return {Text(onDisk), false};
    bool ignored = false;
    // The conversion's own flag is ignored: bytes that are neither UTF-8 nor GBK are always lossy.
    listed.text = gbkFromUtf8Lossy(onDisk, ignored);
    listed.lossy = true;
    return listed;
}

std::vector<std::string> spellingsOf(const Text& component) {
    const std::string_view bytes = component.bytes();
    if (isAscii(bytes)) return {std::string(bytes)};
    std::vector<std::string> spellings;
    std::optional<std::string> utf8 = utf8FromGbk(component);
    // A text that GBK cannot decode into UTF-8 has no spelling, so the list stays empty.
    if (!utf8) return spellings;
    const std::optional<Text> back = gbkFromUtf8(*utf8);
    // The UTF-8 spelling is kept only if it round-trips to this exact text, the same test
    // listedName applies, and it goes first as the preferred guess.
    if (back && *back == component) spellings.push_back(std::move(*utf8));
    // Raw GBK bytes that happen to be valid UTF-8 would be read as UTF-8 by listedName, so they
    // cannot list as this text.
    if (!isValidUtf8(bytes)) spellings.emplace_back(bytes);
    return spellings;
}

std::u16string orderKey(std::string_view onDisk) {
    std::string gbkAsUtf8;
    std::string_view source = onDisk;
    // Decoding non-UTF-8 names as GBK gives both spellings of one name the same key. If that
    // decoding fails, the raw bytes are used and bad bytes become '?'.
    if (!isValidUtf8(onDisk)) {
        if (std::optional<std::string> utf8 = utf8FromGbk(Text(onDisk))) {
            gbkAsUtf8 = std::move(*utf8);
            source = gbkAsUtf8;
        }
    }
    std::u16string key;
    // Each code point takes no more UTF-16 units than UTF-8 bytes, so the key fits in this
    // reserve.
    key.reserve(source.size());
    std::size_t at = 0;
    while (at < source.size()) {
        const std::optional<char32_t> c = decodeUtf8(source, at);
        // On a decoding failure the loop steps one byte itself, so it always moves forward.
        if (!c) ++at;  // a stray byte, listed as '?'
        appendUtf16(key, c ? toUpper(*c) : U'?');
    }
    return key;
}

bool listedBefore(const std::u16string& keyA, std::string_view nameA, const std::u16string& keyB,
                  std::string_view nameB) noexcept {
    // Keys compare by UTF-16 unit values. For example, "a.txt" and "A.TXT" share the key "A.TXT",
    // so the bytes decide: 'A' (0x41) comes before 'a' (0x61).
    if (keyA != keyB) return keyA < keyB;
    return nameA < nameB;
}

}  // namespace pelloran
