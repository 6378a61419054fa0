// Holds charset conversion to its promises on arbitrary bytes: all or nothing, GBK to GBK
// returns valid input unchanged, every success into GBK is GBK proper (no lone 0x80), byte-order
// marks handled as a plain decoder handles them, and the fast path agrees with convertEncoding.
//
// Input: the bytes to convert, read in every charset the run tries.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "charsets/encoding.h"
#include "fuzz_check.h"
#include "reference_iconv.h"
#include "reference_text.h"

namespace pelloran {
namespace {

// GBK by its shape alone: ASCII, or a first byte 0x81 to 0xFE and a second byte 0x40 to 0xFE
// other than 0x7F. Independent of the code table, so it also catches a lone 0x80.
bool shapedLikeGbk(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || at + 1 == bytes.size()) return false;
        const auto trail = static_cast<unsigned char>(bytes[at + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
        at += 2;
    }
    return true;
}

// Valid UTF-8 without its tag characters, which the conversion into GBK drops.
std::string withoutTagCharacters(std::string_view utf8) {
    std::string kept;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        if (utf8.substr(at, 2) == "\xF3\xA0" && at + 3 < utf8.size() &&
            (utf8[at + 2] == '\x80' || utf8[at + 2] == '\x81')) {
            at += 3;
            continue;
        }
        kept.push_back(utf8[at]);
    }
    return kept;
}

void checkTrial(std::string_view input, Charset charset) {
    bool succeeded = false;
    const ByteBuffer gbk =
        convertEncoding(ByteBuffer(input), charsetName(charset), Text("GBK"), &succeeded);
    check(succeeded || gbk.empty(), "a failed conversion returned bytes");
    if (succeeded) {
        check(shapedLikeGbk(gbk.bytes()), "a conversion into GBK gave bytes that are not GBK");
        check(isValidGbk(gbk.bytes()), "a conversion into GBK gave bytes outside the table");
    }

    std::string out = "left over";
    check(convertToGbk(input, charset, out) == succeeded, "the fast path disagrees on success");
    check(out == gbk.bytes(), "the fast path disagrees on the bytes");

    switch (charset) {
        case Charset::gbk:
            check(isValidGbk(input) == succeeded, "isValidGbk disagrees with the converter");
            check(!succeeded || gbk.bytes() == input, "GBK to GBK changed valid input");
            break;
        case Charset::utf8:
            if (succeeded) {
                // All, not a part: the whole text comes back.
                const ByteBuffer back = convertEncoding(gbk, Text("GBK"), Text("UTF-8"));
                check(back.bytes() == withoutTagCharacters(input), "UTF-8 lost characters");
            }
            break;
        case Charset::utf16:
        case Charset::utf32: {
            const std::size_t unit = charset == Charset::utf16 ? 2 : 4;
            const std::optional<std::string> expected = reference::iconvGbkOfUnits(input, unit);
            check(succeeded == expected.has_value(), "marks: success differs from the decoder");
            check(!expected || *expected == gbk.bytes(), "marks: bytes differ from the decoder");
            break;
        }
        case Charset::utf16LittleEndianFirst:
        case Charset::utf32LittleEndianFirst:
            break;
    }
}

void checkInput(std::string_view input) {
    for (Charset charset : {Charset::utf8, Charset::utf16, Charset::utf32, Charset::gbk}) {
        checkTrial(input, charset);
    }

    // Little-endian first is "UTF-16" behind FF FE.
    std::string out;
    const bool little = convertToGbk(input, Charset::utf16LittleEndianFirst, out);
    bool succeeded = false;
    const ByteBuffer marked = convertEncoding(ByteBuffer(std::string("\xFF\xFE").append(input)),
                                              Text("UTF-16"), Text("GBK"), &succeeded);
    check(little == succeeded && out == marked.bytes(),
          "little-endian first differs from a leading mark");
    const bool little32 = convertToGbk(input, Charset::utf32LittleEndianFirst, out);
    const ByteBuffer marked32 =
        convertEncoding(ByteBuffer(std::string("\xFF\xFE\0\0", 4).append(input)), Text("UTF-32"),
                        Text("GBK"), &succeeded);
    check(little32 == succeeded && out == marked32.bytes(),
          "UTF-32 little-endian first differs from a leading mark");

    // A target other than GBK: one descriptor for the whole input, growing past its length.
    const std::optional<std::u32string> codePoints = reference::decodeUnits(input, 2, false);
    const ByteBuffer utf32 =
        convertEncoding(ByteBuffer(input), Text("UTF-16"), Text("UTF-32BE"), &succeeded);
    check(succeeded == codePoints.has_value(), "UTF-16 to UTF-32BE: success differs");
    check(!codePoints || utf32.bytes() == reference::wideOf(*codePoints, 4, true, false),
          "UTF-16 to UTF-32BE: bytes differ");

    // Names: the lossy form never fails and agrees with the strict one where that succeeds.
    bool lossy = true;
    const Text name = gbkFromUtf8Lossy(input, lossy);
    check(isValidGbk(name.bytes()), "a lossy name is not GBK");
    const std::optional<Text> strict = gbkFromUtf8(input);
    check(!strict || (!lossy && *strict == name), "a lossy name differs from the strict one");
    check(strict || lossy || input.find('\0') != std::string_view::npos,
          "a name the strict conversion refuses was not marked lossy");
}

}  // namespace
}  // namespace pelloran

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As during a run: without it glibc reloads its converter modules for every input.
    static const pelloran::CharsetModules modules;
    pelloran::checkInput(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
