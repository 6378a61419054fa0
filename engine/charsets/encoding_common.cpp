// The parts of encoding.h that are the same whichever converter is behind convertEncoding. The
// run's trials use the engine's own converter everywhere: on Linux it gives glibc's results
// (the tests hold it to them) two to four times as fast.

#include <cstring>
#include <utility>

#include "charsets/encoding.h"
#include "charsets/gbk_converter.h"

namespace pelloran {

Text charsetName(Charset charset) {
    switch (charset) {
        case Charset::utf8:
            return Text("UTF-8");
        case Charset::utf16:
        case Charset::utf16LittleEndianFirst:
            return Text("UTF-16");
        case Charset::utf32:
        case Charset::utf32LittleEndianFirst:
            return Text("UTF-32");
        case Charset::gbk:
            break;
    }
    return Text("GBK");
}

bool convertToGbk(std::string_view input, Charset source, std::string& out) {
    CharsetFamily family = CharsetFamily::gbk;
    switch (source) {
        case Charset::utf8:
            family = CharsetFamily::utf8;
            break;
        case Charset::utf16:
        case Charset::utf16LittleEndianFirst:
            family = CharsetFamily::utf16;
            break;
        case Charset::utf32:
        case Charset::utf32LittleEndianFirst:
            family = CharsetFamily::utf32;
            break;
        case Charset::gbk:
            break;
    }
    return own::convert(
        input, family, CharsetFamily::gbk, out,
        source == Charset::utf16LittleEndianFirst || source == Charset::utf32LittleEndianFirst);
}

bool isValidGbk(std::string_view bytes) noexcept { return own::isValidGbk(bytes); }

bool holdsZeroByte(std::string_view bytes) noexcept {
    return !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

Text gbkLiteral(std::string_view utf8) {
    if (std::optional<Text> gbk = gbkFromUtf8(utf8)) return *std::move(gbk);
    bool lossy = false;
    return gbkFromUtf8Lossy(utf8, lossy);
}

}  // namespace pelloran
