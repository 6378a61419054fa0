#pragma once

// The replacement scan written the plain way, one position at a time, comparing the whole
// search text at every character start. Slow on purpose: tests and the fuzzer hold the
// fast version in replace.cpp to it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "values/text.h"

namespace pelloran::reference {

inline unsigned char lowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

/// Same contract as pelloran::replaceSubtext.
inline Text replaceSubtext(const Text& text, const Text& search, const Text& replacement = {},
                           std::optional<std::int32_t> startPosition = std::nullopt,
                           std::optional<std::int32_t> count = std::nullopt,
                           bool caseSensitive = true) {
    const std::size_t n = text.size();
    const std::size_t m = search.size();
    std::int64_t offset64 = startPosition ? std::int64_t{*startPosition} - 1 : 0;
    if (offset64 < 0) offset64 = 0;
    const auto offset = static_cast<std::size_t>(offset64);
    if (n == 0 || m == 0 || offset >= n || (count && *count == 0)) return text;

    std::int64_t left = count ? *count : -1;
    std::string out(text.bytes().substr(0, offset));
    std::size_t p = offset;
    std::size_t remaining = n - offset;
    while (remaining >= m) {
        bool equal = true;
        for (std::size_t k = 0; k < m && equal; ++k) {
            const unsigned char a = text[p + k];
            const unsigned char b = search[k];
            equal = caseSensitive ? a == b : lowerAscii(a) == lowerAscii(b);
        }
        if (equal) {
            out.append(replacement.bytes());
            p += m;
            remaining -= m;
            if (left > 0 && --left == 0) break;
        } else if (text[p] < 0x80) {
            out.push_back(static_cast<char>(text[p]));
            p += 1;
            remaining -= 1;
        } else {
            // A lone lead byte at the very end is left for the tail copy below: kept.
            if (p == n - 1) break;
            out.append(text.bytes().substr(p, 2));
            p += 2;
            remaining -= 2;
        }
    }
    out.append(text.bytes().substr(p));
    return Text(std::move(out));
}

}  // namespace pelloran::reference
