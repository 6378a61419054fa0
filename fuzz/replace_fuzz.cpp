// Holds replaceSubtext, and replaceAll where its parameters allow, to the plain scan.
//
// Input: a flags byte, the start position and the count (each 4 bytes, little-endian), then
// the text, the search text and the replacement, separated by zero bytes (a text never holds
// one). Flags: 1 replacement given, 2 start given, 4 count given, 8 case-sensitive, 16 start
// and count taken from their first byte only (small values, where the interesting cases are).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reference_replace.h"
#include "replace/replace.h"

namespace {

std::int32_t readInt32(const std::uint8_t* at, bool small) {
    if (small) return static_cast<std::int8_t>(at[0]);
    std::uint32_t bits = 0;
    for (int k = 3; k >= 0; --k) bits = bits << 8 | at[k];
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string_view nextPart(std::string_view& rest) {
    const std::size_t zero = rest.find('\0');
    const std::string_view part = rest.substr(0, zero);
    rest = rest.substr(zero == std::string_view::npos ? rest.size() : zero + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::uint8_t flags = data[0];
    const bool small = (flags & 16) != 0;
    const std::optional<std::int32_t> start =
        flags & 2 ? std::optional(readInt32(data + 1, small)) : std::nullopt;
    const std::optional<std::int32_t> count =
        flags & 4 ? std::optional(readInt32(data + 5, small)) : std::nullopt;
    const bool caseSensitive = (flags & 8) != 0;

    std::string_view rest(reinterpret_cast<const char*>(data + 9), size - 9);
    const pelloran::Text text(nextPart(rest));
    const pelloran::Text search(nextPart(rest));
    const pelloran::Text replacement =
        flags & 1 ? pelloran::Text(nextPart(rest)) : pelloran::Text();

    const pelloran::Text fast =
        pelloran::replaceSubtext(text, search, replacement, start, count, caseSensitive);
    const pelloran::Text slow =
        pelloran::reference::replaceSubtext(text, search, replacement, start, count, caseSensitive);
    pelloran::check(fast == slow, "replaceSubtext differs from the plain scan");

    if (!start && !count && caseSensitive) {
        // Exact-size heap copies: a read past the end of any input is a finding for ASan,
        // where a Text's terminator or spare capacity would hide it.
        const auto exactCopy = [](std::string_view bytes) {
            return std::make_unique<char[]>(bytes.size());
        };
        const std::unique_ptr<char[]> textCopy = exactCopy(text.bytes());
        const std::unique_ptr<char[]> searchCopy = exactCopy(search.bytes());
        const std::unique_ptr<char[]> replacementCopy = exactCopy(replacement.bytes());
        std::memcpy(textCopy.get(), text.bytes().data(), text.size());
        std::memcpy(searchCopy.get(), search.bytes().data(), search.size());
        std::memcpy(replacementCopy.get(), replacement.bytes().data(), replacement.size());
        std::string out;
        pelloran::replaceAll(std::string_view(textCopy.get(), text.size()),
                             std::string_view(searchCopy.get(), search.size()),
                             std::string_view(replacementCopy.get(), replacement.size()), out);
        pelloran::check(out == slow.bytes(), "replaceAll differs from the plain scan");
    }
    return 0;
}
