#include "file_list.h"

#include <algorithm>
#include <cstdint>

#include "charsets/encoding.h"
#include "charsets/utf8.h"
#include "console.h"
#include "run/reading_choice.h"
#include "run/unholdable.h"

namespace pelloran::cli {

namespace {

enum class ListCharset { utf8, utf16le, utf16be, utf32le, utf32be, legacy, names };

void appendUtf8(std::string& out, char32_t c) { out += pelloran::utf8Of(c); }

// UTF-16 or UTF-32 in the given byte order, to UTF-8; nothing when the units do not decode.
std::optional<std::string> utf8FromWideBytes(std::string_view bytes, int unit, bool bigEndian) {
    if (bytes.size() % unit != 0) return std::nullopt;
    const auto unitAt = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 0; i < unit; ++i) {
            const auto byte =
                static_cast<unsigned char>(bytes[at + (bigEndian ? i : unit - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    };
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += unit) {
        std::uint32_t c = unitAt(at);
        if (unit == 2 && c >= 0xD800 && c < 0xDC00) {
            if (at + 2 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unitAt(at + 2);
            if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        } else if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            return std::nullopt;
        }
        appendUtf8(out, static_cast<char32_t>(c));
    }
    return out;
}

// A mark decides; without one, the reading the engine gives the list's bytes as a whole.
// A NUL-separated list is judged by its names, the separators aside.
ListCharset charsetOf(std::string_view& bytes, bool nulSeparated) {
    struct Mark {
        std::string_view bytes;
        ListCharset charset;
    };
    static constexpr Mark kMarks[] = {
        {{"\xFF\xFE\0\0", 4}, ListCharset::utf32le}, {{"\0\0\xFE\xFF", 4}, ListCharset::utf32be},
        {"\xEF\xBB\xBF", ListCharset::utf8},         {"\xFF\xFE", ListCharset::utf16le},
        {"\xFE\xFF", ListCharset::utf16be},
    };
    for (const Mark& mark : kMarks) {
        if (bytes.starts_with(mark.bytes)) {
            bytes.remove_prefix(mark.bytes.size());
            return mark.charset;
        }
    }
    std::string judged(bytes);
    if (nulSeparated) std::replace(judged.begin(), judged.end(), '\0', '\n');
    // Valid UTF-8 is UTF-8 even where GBK cannot hold a name: that name then fails alone.
    if (isValidUtf8(judged)) return ListCharset::utf8;
    std::string scratch;
    const std::optional<Trial> trial = pickReading(judged, scratch).trial;
    if (trial == Trial::utf16 || trial == Trial::utf32) {
        // The engine read it without a mark; its byte order is where the zero bytes lie.
        const int unit = *trial == Trial::utf16 ? 2 : 4;
        std::size_t evenZeros = 0;
        for (std::size_t i = 0; i < bytes.size(); i += unit) evenZeros += bytes[i] == '\0';
        const bool bigEndian = evenZeros * 2 > bytes.size() / unit;
        if (unit == 2) return bigEndian ? ListCharset::utf16be : ListCharset::utf16le;
        return bigEndian ? ListCharset::utf32be : ListCharset::utf32le;
    }
    return kPathSeparator == '\\' ? ListCharset::legacy : ListCharset::names;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> entries;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        std::string_view entry = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (separator == '\n' && entry.ends_with('\r')) entry.remove_suffix(1);
        if (!entry.empty()) entries.push_back(entry);
    }
    return entries;
}

// A name GBK cannot hold is opened as the system spells it; no file's name holds a NUL.
void openByName(ListedFile& listed) {
    if (listed.shown.find('\0') == std::string::npos) {
        listed.name = NativePath{listed.shown};
    } else {
        listed.reason = "文件名含有GBK无法表示的字符";
    }
}

ListedFile fromUtf8(std::string_view name) {
    ListedFile listed{std::nullopt, std::string(name), {}, {}};
    listed.path = gbkFromUtf8(name);
    if (!listed.path) openByName(listed);
    return listed;
}

// A name of a list with no one reading: on POSIX a name is its bytes, UTF-8 or, written by a
// Windows program, GBK.
ListedFile fromBytes(std::string_view name) {
    if (isValidUtf8(name)) return fromUtf8(name);
    ListedFile listed{std::nullopt, std::string(name), {}, {}};
    if (isValidGbk(name) && name.find('\0') == std::string_view::npos) {
        listed.path = Text(name);
    } else {
        openByName(listed);
    }
    return listed;
}

// Which file a name opens, if any.
std::optional<FileIdentity> identityOf(FileAccess& files, const std::optional<Text>& path) {
    if (!path) return std::nullopt;
    const std::optional<PathFacts> facts = files.look(*path);
    if (!facts) return std::nullopt;
    return facts->identity;
}

}  // namespace

std::vector<ListedFile> readFileList(std::string_view bytes, bool nulSeparated, FileAccess& files) {
    const ListCharset charset = charsetOf(bytes, nulSeparated);
    std::optional<std::string> text;
    switch (charset) {
        case ListCharset::utf8:
            text = std::string(bytes);
            break;
        case ListCharset::utf16le:
        case ListCharset::utf16be:
            text = utf8FromWideBytes(bytes, 2, charset == ListCharset::utf16be);
            break;
        case ListCharset::utf32le:
        case ListCharset::utf32be:
            text = utf8FromWideBytes(bytes, 4, charset == ListCharset::utf32be);
            break;
        case ListCharset::legacy:
            text = utf8FromLegacy(bytes);
            break;
        case ListCharset::names:
            break;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<ListedFile> listed;
    if (!text) {
        for (const std::string_view name : split(bytes, separator)) {
            listed.push_back(fromBytes(name));
        }
        return listed;
    }
    for (const std::string_view name : split(*text, separator)) listed.push_back(fromUtf8(name));
    if (charset != ListCharset::utf8 || !isValidUtf8(bytes) ||
        std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return listed;
    }
    // Short legacy text is valid UTF-8 by chance ("茅" in GBK is "é"). Read the other way, the
    // names may be files too: the names that exist decide.
    const std::optional<std::string> legacy = utf8FromLegacy(bytes);
    if (!legacy) return listed;
    std::vector<ListedFile> other;
    for (const std::string_view name : split(*legacy, separator)) other.push_back(fromUtf8(name));
    if (other.size() != listed.size()) return listed;
    std::size_t onlyUtf8 = 0;
    std::size_t onlyLegacy = 0;
    std::vector<bool> both(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].shown == other[i].shown) continue;
        const std::optional<FileIdentity> a = identityOf(files, listed[i].path);
        const std::optional<FileIdentity> b = identityOf(files, other[i].path);
        if (a && b && *a != *b) {
            both[i] = true;
        } else if (a && !b) {
            ++onlyUtf8;
        } else if (b && !a) {
            ++onlyLegacy;
        }
    }
    if (onlyLegacy > onlyUtf8) listed = std::move(other);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (!both[i]) continue;
        listed[i].path.reset();
        listed[i].name.reset();
        listed[i].reason =
            "文件列表的编码无法确定：按 UTF-8 和按 " + legacyName() + " 读，这一行是两个不同的文件";
    }
    return listed;
}

}  // namespace pelloran::cli
