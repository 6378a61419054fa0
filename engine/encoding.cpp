/*
 * Every conversion here reports failure: convertEncoding and the strict functions give nothing,
 * the lossy one gives empty text with lossy set, and CharsetModules holds no handles.
 */
#include "encoding.h"

namespace pelloran {

ByteBuffer convertEncoding(const ByteBuffer&, const Text&, const Text&, bool* succeeded) {
    if (succeeded) *succeeded = false;
    return {};
}

struct CharsetModules::Handles {};
CharsetModules::CharsetModules() = default;
CharsetModules::~CharsetModules() = default;

std::optional<Text> gbkFromUtf8(std::string_view) { return std::nullopt; }
Text gbkFromUtf8Lossy(std::string_view, bool& lossy) {
    lossy = true;
    return {};
}
std::optional<std::string> utf8FromGbk(const Text&) { return std::nullopt; }
Text gbkLiteral(std::string_view) { return {}; }

}  // namespace pelloran
