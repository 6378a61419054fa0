#pragma once

// Line breaks for the copy of a message that a box shows. A box as wide as its longest line
// can be wider than the screen, and a path has no space where a box would break it.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelloran {

/// `text` with a line break put in wherever a line would be wider than `maxWidth`: after the
/// last space that keeps the line within it, else after the last character that does. Only
/// breaks are added, so removing them gives `text` back. `width(piece)` measures a piece of
/// one line; a UTF-16 surrogate pair is never split.
template <typename Char, typename Width>
std::basic_string<Char> withLineBreaks(std::basic_string_view<Char> text, int maxWidth,
                                       Width width) {
    using View = std::basic_string_view<Char>;
    const auto isHighSurrogate = [](Char c) {
        return sizeof(Char) == 2 && static_cast<unsigned>(c) >= 0xD800 &&
               static_cast<unsigned>(c) <= 0xDBFF;
    };
    // The most code units from the line's start that fit, and never less than one character.
    const auto fitting = [&](View line) {
        std::size_t low = 1;
        std::size_t high = line.size();
        while (low < high) {
            const std::size_t middle = low + (high - low + 1) / 2;
            if (width(line.substr(0, middle)) <= maxWidth) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        if (isHighSurrogate(line[low - 1]) && low < line.size()) low += low == 1 ? 1 : -1;
        return low;
    };

    std::basic_string<Char> shown;
    shown.reserve(text.size() + text.size() / 32 + 1);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(Char('\n'), start), text.size());
        View line = text.substr(start, end - start);
        while (line.size() > 1 && width(line) > maxWidth) {
            const std::size_t fits = fitting(line);
            const std::size_t space = line.substr(0, fits).rfind(Char(' '));
            const std::size_t cut = space == View::npos || space == 0 ? fits : space + 1;
            if (cut >= line.size()) break;
            shown.append(line.substr(0, cut));
            shown.push_back(Char('\n'));
            line.remove_prefix(cut);
        }
        shown.append(line);
        if (end < text.size()) shown.push_back(Char('\n'));
        start = end + 1;
    }
    return shown;
}

}  // namespace pelloran
