/*
 * Passes text through unchanged: replaceSubtext returns its input, and replaceAll copies it into
 * out, counting zero matches.
 */
#include "replace.h"

namespace pelloran {

Text replaceSubtext(const Text& text, const Text&, const Text&, std::optional<std::int32_t>,
                    std::optional<std::int32_t>, bool) {
    return text;
}

std::size_t replaceAll(std::string_view text, std::string_view, std::string_view,
                       std::string& out) {
    out.assign(text);
    return 0;
}

}  // namespace pelloran
