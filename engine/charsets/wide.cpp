/*
 * Moves text between UTF-16 wide strings and the engine's GBK by way of UTF-8. Wide to GBK first
 * builds UTF-8 with toUtf8, then hands it to gbkFromUtf8 or its lossy form. GBK to wide goes
 * through utf8FromGbk, then wideFromUtf8, whose strict decoder refuses malformed bytes. The strict
 * paths fail as a whole; the lossy and show paths always give a result.
 */
#include "charsets/wide.h"

#include "charsets/encoding.h"
#include "charsets/utf8.h"

namespace pelloran {

namespace {

bool isHighSurrogate(wchar_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(wchar_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// Shortest UTF-8 form of one code point; U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes `lone` (or fails the whole when it is 0).
std::optional<std::string> toUtf8(std::wstring_view wide, char32_t lone, bool* hadLone) {
    std::string out;
    out.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (isHighSurrogate(c) && i + 1 < wide.size() && isLowSurrogate(wide[i + 1])) {
            // A high surrogate followed by a low one is one character: D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = U+1F600.
            const char32_t pair =
                0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            appendUtf8(out, pair);
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            // Reached for a high surrogate at the end or not followed by a low one, and for a low
            // one alone.
            if (lone == 0) return std::nullopt;
            if (hadLone) *hadLone = true;
            appendUtf8(out, lone);
        } else {
            appendUtf8(out, static_cast<char32_t>(c));
        }
    }
    return out;
}

}  // namespace

std::optional<std::wstring> wideFromUtf8(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::optional<char32_t> decoded = decodeUtf8(utf8, at);
        if (!decoded) return std::nullopt;
        char32_t value = *decoded;
        // Past U+FFFF a pair is needed: U+1F600 less 0x10000 is 0xF600, giving D800 + 0x3D = D83D
        // and DC00 + 0x200 = DE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(value));
        }
    }
    return out;
}

// With U+FFFD as the replacement, toUtf8 always returns a string, so the dereference holds.
std::string utf8FromWide(std::wstring_view wide) { return *toUtf8(wide, U'\uFFFD', nullptr); }

std::optional<std::wstring> wideFromGbk(const Text& gbk) {
    const std::optional<std::string> utf8 = utf8FromGbk(gbk);
    if (!utf8) return std::nullopt;
    return wideFromUtf8(*utf8);
}

std::wstring wideFromGbkForShow(const Text& gbk) {
    if (std::optional<std::wstring> wide = wideFromGbk(gbk)) return *std::move(wide);
    std::wstring shown;
    // ASCII bytes keep their character; each byte from 0x80 up shows as its own '?', so one
    // two-byte code shows as two.
    for (unsigned char c : gbk.bytes()) shown.push_back(c < 0x80 ? static_cast<wchar_t>(c) : L'?');
    return shown;
}

std::optional<Text> gbkFromWide(std::wstring_view wide) {
    const std::optional<std::string> utf8 = toUtf8(wide, 0, nullptr);
    if (!utf8) return std::nullopt;
    return gbkFromUtf8(*utf8);
}

Text gbkFromWideLossy(std::wstring_view wide, bool& lossy) {
    bool hadLone = false;
    // With '?' as the replacement toUtf8 always returns a string; hadLone records any
    // substitution.
    const std::string utf8 = *toUtf8(wide, U'?', &hadLone);
    Text text = gbkFromUtf8Lossy(utf8, lossy);
    // A name whose text leads back to another spelling could never be opened by it.
    if (!lossy && !hadLone) {
        const std::optional<std::string> back = utf8FromGbk(text);
        lossy = !back || *back != utf8;
    }
    // A lone surrogate counts as lossy even when the UTF-8 converted fully.
    lossy = lossy || hadLone;
    return text;
}

}  // namespace pelloran
