#include "files/wildcard.h"

namespace pelloran {

namespace {

unsigned char asciiUpper(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Length of the character that starts at `at`: a byte of 0x80 or above begins a two-byte one.
std::size_t characterLength(std::string_view text, std::size_t at) noexcept {
    return static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
}

bool sameCharacter(std::string_view a, std::size_t atA, std::size_t lengthA, std::string_view b,
                   std::size_t atB, std::size_t lengthB) noexcept {
    if (lengthA != lengthB) return false;
    if (lengthA == 1) {
        return asciiUpper(static_cast<unsigned char>(a[atA])) ==
               asciiUpper(static_cast<unsigned char>(b[atB]));
    }
    return a.substr(atA, 2) == b.substr(atB, 2);
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) noexcept {
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the last '*' was and the name position it is now taken to cover up to.
    std::size_t starAt = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starName = n;
            continue;
        }
        const std::size_t nameLength = characterLength(name, n);
        if (p < pattern.size()) {
            const std::size_t patternLength = characterLength(pattern, p);
            if ((patternLength == 1 && pattern[p] == '?') ||
                sameCharacter(pattern, p, patternLength, name, n, nameLength)) {
                p += patternLength;
                n += nameLength;
                continue;
            }
        }
        if (starAt == std::string_view::npos) return false;
        p = starAt + 1;
        starName += characterLength(name, starName);
        n = starName;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace pelloran
