// Holds the engine's own converter to glibc with its compatibility step: for arbitrary bytes,
// every conversion between UTF-8, UTF-16, UTF-32 and GBK, and every helper of the window's
// boundary, gives the same bytes and the same success both ways.
//
// Input: the bytes to convert, read in every charset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset_fingerprint.h"
#include "charsets/encoding.h"
#include "charsets/gbk_converter.h"
#include "fuzz_check.h"
#include "reference_text.h"

namespace pelloran {
namespace {

// Each family paired with the name glibc is given; checkInput runs every ordered pair of these
// four, sixteen conversions per input, including each charset into itself.
constexpr std::array<std::pair<CharsetFamily, const char*>, 4> kCharsets{{
    {CharsetFamily::utf8, "UTF-8"},
    {CharsetFamily::utf16, "UTF-16"},
    {CharsetFamily::utf32, "UTF-32"},
    {CharsetFamily::gbk, "GBK"},
}};

using reference::unitsOf;

void checkInput(std::string_view input) {
    const ByteBuffer bytes(input);
    for (const auto& [source, sourceName] : kCharsets) {
        for (const auto& [target, targetName] : kCharsets) {
            bool succeeded = false;
            const ByteBuffer glibc =
                convertEncoding(bytes, Text(sourceName), Text(targetName), &succeeded);
            // Seeded with bytes so that a failed own conversion must leave the output equal to
            // glibc's result, which a failure leaves empty.
            std::string own = "left over";
            check(own::convert(input, source, target, own) == succeeded,
                  "the own converter disagrees with glibc on success");
            check(own == glibc.bytes(), "the own converter disagrees with glibc on the bytes");
        }
    }
    std::string own;
    std::string glibc;
    // The own converter with a trailing true is compared with convertToGbk reading little-endian
    // first, on success and on bytes.
    check(own::convert(input, CharsetFamily::utf16, CharsetFamily::gbk, own, true) ==
                  convertToGbk(input, Charset::utf16LittleEndianFirst, glibc) &&
              own == glibc,
          "little-endian first differs");
    check(own::isValidGbk(input) == isValidGbk(input), "isValidGbk differs");

    check(own::gbkFromUtf8(input) == gbkFromUtf8(input), "gbkFromUtf8 differs");
    bool ownLossy = false;
    bool glibcLossy = true;
    check(own::gbkFromUtf8Lossy(input, ownLossy) == gbkFromUtf8Lossy(input, glibcLossy) &&
              ownLossy == glibcLossy,
          "gbkFromUtf8Lossy differs");
    // Text cuts at the first zero byte, so both sides of the next check see the same zero-free
    // bytes.
    const Text text(input);
    check(own::utf8FromGbk(text.bytes()) == utf8FromGbk(text), "utf8FromGbk differs");

    // The wide-character boundary, against glibc's UTF-16LE.
    std::optional<std::string> wide =
        reference::glibcConvert("UTF-16LE", "GBK", std::string(input));
    // The reference counts as a failure wherever isValidGbk refuses the input, even where glibc
    // converted it.
    if (!isValidGbk(input)) wide.reset();
    const std::optional<std::u16string> units = own::utf16FromGbk(input);
    check(units.has_value() == wide.has_value() && (!units || *units == unitsOf(*wide)),
          "utf16FromGbk differs");
    // Cut to an even length so the bytes form whole UTF-16 units: 5 bytes keep 4, two units.
    const std::string even(input.substr(0, input.size() / 2 * 2));
    const std::optional<std::string> utf8 = reference::glibcConvert("UTF-8", "UTF-16LE", even);
    // The reference decodes the units into UTF-8 with glibc and then applies gbkFromUtf8; a failed
    // decode expects nullopt.
    check(own::gbkFromUtf16(unitsOf(even)) == (utf8 ? gbkFromUtf8(*utf8) : std::nullopt),
          "gbkFromUtf16 differs");
}

}  // namespace
}  // namespace pelloran

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so it is built once and lives across every input the fuzzer sends.
    static const pelloran::CharsetModules modules;
    pelloran::checkInput(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
