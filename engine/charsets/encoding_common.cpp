// The parts of encoding.h that are the same whichever converter is behind convertEncoding.

#include <cstring>
#include <utility>

#include "encoding.h"

namespace pelloran {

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

bool holdsZeroByte(std::string_view bytes) noexcept {
    return !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

Text gbkLiteral(std::string_view utf8) {
    if (std::optional<Text> gbk = gbkFromUtf8(utf8)) return *std::move(gbk);
    bool lossy = false;
    return gbkFromUtf8Lossy(utf8, lossy);
}

}  // namespace pelloran
