/*
 * Builds a unified diff without a general matcher. When both texts have as many lines, lines are
 * compared by position, and each changed line gets a hunk with three lines of context; hunks merge
 * when their context meets. Otherwise one hunk spans everything between the common leading and
 * trailing lines. addHunk then writes each hunk's header and its lines through addLine. Lines are
 * views into the inputs, and each keeps its '\n'.
 */
#include "diff.h"

#include <algorithm>
#include <vector>

namespace pelloran::cli {

namespace {

constexpr std::size_t kContext = 3;

// Each line keeps its '\n', and a last line without one stays bare so that addLine can mark it.
// "a\nb" gives "a\n" and "b"; empty text gives no lines.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[m";

void addLine(std::string& out, char mark, std::string_view line, bool color) {
    if (color && mark != ' ') out += mark == '-' ? kRed : kGreen;
    out += mark;
    const bool ended = line.ends_with('\n');
    if (ended) line.remove_suffix(1);
    // A raw carriage return would send the terminal back to the line's start.
    for (const char c : line) {
        if (c == '\r') {
            out += "^M";
        } else {
            out += c;
        }
    }
    if (color && mark != ' ') out += kReset;
    // Only a last line can lack its '\n', and in that case the note follows it.
    out += ended ? "\n" : "\n\\ No newline at end of file\n";
}

// One hunk: old lines [from, oldTo) become new lines [from, newTo), with context around.
struct Hunk {
    std::size_t oldFrom, oldTo, newFrom, newTo;
};

void addHunk(std::string& out, const std::vector<std::string_view>& a,
             const std::vector<std::string_view>& b, const Hunk& h, bool color) {
    if (color) out += kCyan;
    // Starts are 1-based, but an empty range gives its index as it is. oldFrom 2 with oldTo 5
    // prints "-3,3"; oldFrom = oldTo = 0 prints "-0,0".
    out += "@@ -" + std::to_string(h.oldTo > h.oldFrom ? h.oldFrom + 1 : h.oldFrom) + "," +
           std::to_string(h.oldTo - h.oldFrom) + " +" +
           std::to_string(h.newTo > h.newFrom ? h.newFrom + 1 : h.newFrom) + "," +
           std::to_string(h.newTo - h.newFrom) + " @@";
    if (color) out += kReset;
    out += '\n';
    std::size_t i = h.oldFrom;
    std::size_t j = h.newFrom;
    // Sizes differ only for the single hunk that unifiedDiff makes when the line counts differ.
    if (h.oldTo - h.oldFrom != h.newTo - h.newFrom) {
        // Lines were joined or split: one changed run between the equal lines at either end.
        std::size_t tail = 0;
        // tail counts the equal trailing context. Bounding it by i and j keeps it from overlapping
        // the leading context.
        while (h.oldTo - tail > i && h.newTo - tail > j &&
               a[h.oldTo - 1 - tail] == b[h.newTo - 1 - tail]) {
            ++tail;
        }
        for (; i < h.oldTo - tail && j < h.newTo - tail && a[i] == b[j]; ++i, ++j) {
            addLine(out, ' ', a[i], color);
        }
        for (; i < h.oldTo - tail; ++i) addLine(out, '-', a[i], color);
        for (; j < h.newTo - tail; ++j) addLine(out, '+', b[j], color);
        for (; i < h.oldTo; ++i) addLine(out, ' ', a[i], color);
        return;
    }
    // Line for line: runs of changed lines between equal ones.
    while (i < h.oldTo) {
        if (a[i] == b[j]) {
            addLine(out, ' ', a[i++], color);
            ++j;
            continue;
        }
        // end runs to the next position where old and new agree. Here the old and new hunk bounds
        // are equal, so the index into b stays in range.
        std::size_t end = i;
        while (end < h.oldTo && a[end] != b[j + (end - i)]) ++end;
        for (std::size_t k = i; k < end; ++k) addLine(out, '-', a[k], color);
        for (std::size_t k = j; k < j + (end - i); ++k) addLine(out, '+', b[k], color);
        j += end - i;
        i = end;
    }
}

}  // namespace

std::string unifiedDiff(std::string_view path, std::string_view before, std::string_view after,
                        bool withColor) {
    if (before == after) return {};
    const std::vector<std::string_view> a = linesOf(before);
    const std::vector<std::string_view> b = linesOf(after);
    std::vector<Hunk> hunks;
    if (a.size() == b.size()) {
        // A replacement without line breaks changes lines in place: one hunk per run of
        // changed lines, joined when their context would touch.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            const std::size_t from = i >= kContext ? i - kContext : 0;
            const std::size_t to = std::min(a.size(), i + 1 + kContext);
            if (!hunks.empty() && from <= hunks.back().oldTo) {
                hunks.back().oldTo = hunks.back().newTo = to;
            } else {
                hunks.push_back({from, to, from, to});
            }
        }
    } else {
        std::size_t prefix = 0;
        while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
        std::size_t suffix = 0;
        // The suffix stops short of the prefix in both texts, so no line is counted twice.
        while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
               a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
            ++suffix;
        }
        // Example: 10 old and 11 new lines, prefix 6, suffix 4. This gives from 3 and keep 3, so
        // the hunk covers [3, 9) of the old and [3, 10) of the new lines, printed as "-4,6 +4,7".
        const std::size_t from = prefix >= kContext ? prefix - kContext : 0;
        const std::size_t keep = std::min(suffix, kContext);
        hunks.push_back({from, a.size() - suffix + keep, from, b.size() - suffix + keep});
    }
    const bool color = withColor;
    std::string out;
    if (color) out += kBold;
    out += "--- a/" + std::string(path) + "\n+++ b/" + std::string(path);
    if (color) out += kReset;
    out += '\n';
    for (const Hunk& hunk : hunks) addHunk(out, a, b, hunk, color);
    return out;
}

}  // namespace pelloran::cli
