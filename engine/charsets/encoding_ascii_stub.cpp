// STAND-IN, for builds without iconv (MinGW) until the engine's own converter is in: it converts
// ASCII only. Anything else fails (strict calls) or shows as '?' (lossy calls), so the program
// runs but cannot yet read or write Chinese. Never linked into a Linux build.

#include <cstring>
#include <string>

#include "charsets/encoding.h"

namespace pelloran {

namespace {

bool isAscii(std::string_view bytes) noexcept {
    for (unsigned char c : bytes) {
        if (c >= 0x80) return false;
    }
    return true;
}

bool isAsciiCompatible(std::string_view name) noexcept {
    return name == "GBK" || name == "UTF-8" || name == "gbk" || name == "utf-8";
}

}  // namespace

ByteBuffer convertEncoding(const ByteBuffer& input, const Text& sourceCharset,
                           const Text& targetCharset, bool* succeeded) {
    if (succeeded) *succeeded = false;
    if (!isAsciiCompatible(sourceCharset.bytes()) || !isAsciiCompatible(targetCharset.bytes()) ||
        !isAscii(input.bytes())) {
        return {};
    }
    if (succeeded) *succeeded = true;
    return input;
}

Text charsetName(Charset charset) {
    switch (charset) {
        case Charset::utf8:
            return Text("UTF-8");
        case Charset::utf16:
        case Charset::utf16LittleEndianFirst:
            return Text("UTF-16");
        case Charset::utf32:
            return Text("UTF-32");
        case Charset::gbk:
            break;
    }
    return Text("GBK");
}

bool convertToGbk(std::string_view input, Charset source, std::string& out) {
    out.clear();
    if ((source != Charset::utf8 && source != Charset::gbk) || !isAscii(input)) return false;
    out.assign(input);
    return true;
}

bool isValidGbk(std::string_view bytes) noexcept { return isAscii(bytes); }

bool holdsZeroByte(std::string_view bytes) noexcept {
    return !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

struct CharsetModules::Handles {};
CharsetModules::CharsetModules() = default;
CharsetModules::~CharsetModules() = default;

std::optional<Text> gbkFromUtf8(std::string_view utf8) {
    if (holdsZeroByte(utf8) || !isAscii(utf8)) return std::nullopt;
    return Text(std::string(utf8));
}

Text gbkFromUtf8Lossy(std::string_view utf8, bool& lossy) {
    lossy = false;
    std::string out;
    for (unsigned char c : utf8) {
        if (c >= 0x80 || c == 0) {
            // One '?' per character: continuation bytes add nothing.
            if ((c & 0xC0) != 0x80) out.push_back('?');
            lossy = true;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return Text(std::move(out));
}

std::optional<std::string> utf8FromGbk(const Text& gbk) {
    if (!isAscii(gbk.bytes())) return std::nullopt;
    return std::string(gbk.bytes());
}

Text gbkLiteral(std::string_view utf8) {
    bool lossy = false;
    return gbkFromUtf8Lossy(utf8, lossy);
}

}  // namespace pelloran
