// Holds the charset-name reader to glibc: whatever the spelling, the reader names the converter
// glibc opens for it, so no spelling reaches glibc's own UTF-16 or UTF-32 (little-endian
// without a mark) or its GBK (0x80 as the euro sign) past the engine's handling of them.
//
// Input: a charset name.

#include <cstddef>
#include <cstdint>
#include <string>

#include "charset_fingerprint.h"
#include "charsets/charset_names.h"
#include "charsets/encoding.h"
#include "fuzz_check.h"

namespace pelloran {
namespace {

void checkName(const std::string& name) {
    const std::optional<CharsetName> read = readCharsetName(name);
    if (!read) {
        bool succeeded = true;
        convertEncoding(ByteBuffer("A"), Text(name), Text("UTF-8"), &succeeded);
        check(!succeeded, "a name with a byte of 0x80 or above was opened");
        return;
    }
    if (read->isLocaleCharset()) return;
    const CharsetFamily glibc = reference::glibcFamily(name);
    check(read->family == glibc, "the reader and glibc disagree on the converter");

    bool succeeded = false;
    const Text charset(name);
    switch (glibc) {
        case CharsetFamily::utf16:
            check(convertEncoding(ByteBuffer(std::string_view("\x41\x00", 2)), charset,
                                  Text("UTF-8")) == ByteBuffer("\xE4\x84\x80"),
                  "a UTF-16 spelling read little-endian without a mark");
            break;
        case CharsetFamily::utf32:
            check(convertEncoding(ByteBuffer(std::string_view("\x00\x00\x00\x41", 4)), charset,
                                  Text("UTF-8")) == ByteBuffer("A"),
                  "a UTF-32 spelling read little-endian without a mark");
            break;
        case CharsetFamily::gbk:
            convertEncoding(ByteBuffer("\x80"), charset, Text("UTF-8"), &succeeded);
            check(!succeeded, "a GBK spelling read 0x80");
            convertEncoding(ByteBuffer("\xE2\x82\xAC"), Text("UTF-8"), charset, &succeeded);
            check(!succeeded, "a GBK spelling wrote 0x80");
            break;
        case CharsetFamily::utf8:
        case CharsetFamily::other:
            break;
    }
}

}  // namespace
}  // namespace pelloran

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64) return 0;  // glibc reads long names no differently
    // Names reach the engine as texts, which end at a zero byte.
    const pelloran::Text name(std::string_view(reinterpret_cast<const char*>(data), size));
    pelloran::checkName(std::string(name.bytes()));
    return 0;
}
