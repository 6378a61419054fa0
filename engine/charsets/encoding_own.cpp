// convertEncoding and its helpers on the engine's own converter, for builds without glibc's
// iconv. It knows UTF-8, UTF-16, UTF-32 and GBK by every spelling glibc accepts for them;
// any other charset, the locale's charset (an empty name) and the target options that make
// glibc change or skip characters ("//TRANSLIT", "//IGNORE") are unknown names.

#include "charsets/charset_names.h"
#include "charsets/encoding.h"
#include "charsets/gbk_converter.h"

namespace pelloran {

ByteBuffer convertEncoding(const ByteBuffer& input, const Text& sourceCharset,
                           const Text& targetCharset, bool* succeeded) {
    if (succeeded) *succeeded = false;
    const std::optional<CharsetName> source = readCharsetName(sourceCharset.bytes());
    const std::optional<CharsetName> target = readCharsetName(targetCharset.bytes());
    if (!source || !target || target->transliterate || target->ignoreErrors) return {};
    std::string out;
    if (!own::convert(input.bytes(), source->family, target->family, out)) return {};
    if (succeeded) *succeeded = true;
    return ByteBuffer(std::move(out));
}

// Nothing to keep loaded: the converter's table is part of the program.
struct CharsetModules::Handles {};
CharsetModules::CharsetModules() = default;
CharsetModules::~CharsetModules() = default;

std::optional<Text> gbkFromUtf8(std::string_view utf8) { return own::gbkFromUtf8(utf8); }

Text gbkFromUtf8Lossy(std::string_view utf8, bool& lossy) {
    return own::gbkFromUtf8Lossy(utf8, lossy);
}

std::optional<std::string> utf8FromGbk(const Text& gbk) { return own::utf8FromGbk(gbk.bytes()); }

}  // namespace pelloran
