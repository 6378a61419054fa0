#include "replace/replace.h"

#include <array>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "values/allocation_failure.h"

namespace pelloran {

namespace {

// Where candidates come from, and why this stays linear: a vector filter skips to positions
// whose first and last bytes fit the search; from there a Knuth-Morris-Pratt automaton reads
// each byte once and yields every occurrence in order, overlapping ones included. The
// automaton drops back to the filter whenever it holds no partial match, so ordinary text
// runs at the filter's speed, and floods of candidates (repetitive text, repetitive
// searches) cost one automaton step per byte rather than one comparison per candidate.
// Occurrences that do not start a character are then passed over, and after a match the
// automaton restarts behind it, which gives exactly the left-to-right scan's matches.

constexpr std::array<unsigned char, 256> kLowerAscii = [] {
    std::array<unsigned char, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
    return table;
}();

template <bool kFold>
unsigned char fold(unsigned char c) noexcept {
    if constexpr (kFold) {
        return kLowerAscii[c];
    } else {
        return c;
    }
}

// One search byte as the filter tests it: (byte | orMask) == value. A folded search byte that
// is a lower-case letter also accepts its upper-case form, which differs only in bit 0x20.
struct ByteProbe {
    unsigned char value;
    unsigned char orMask;

    bool accepts(unsigned char c) const noexcept {
        return static_cast<unsigned char>(c | orMask) == value;
    }
};

ByteProbe probeFor(unsigned char foldedByte, bool folding) noexcept {
    const bool letter = folding && foldedByte >= 'a' && foldedByte <= 'z';
    return {foldedByte, static_cast<unsigned char>(letter ? 0x20 : 0)};
}

// The first x in [from, end) where `first` accepts t[x] and `last` accepts t[x + gap], or end.
// The caller guarantees that t[end - 1 + gap] is inside the text.
std::size_t findCandidate(const unsigned char* t, std::size_t from, std::size_t end,
                          std::size_t gap, ByteProbe first, ByteProbe last) noexcept {
    std::size_t x = from;
    // Dense matches put the next candidate right where the last one ended.
    if (x < end && first.accepts(t[x]) && last.accepts(t[x + gap])) return x;
#if defined(__SSE2__)
    const __m128i firstValue = _mm_set1_epi8(static_cast<char>(first.value));
    const __m128i firstMask = _mm_set1_epi8(static_cast<char>(first.orMask));
    const __m128i lastValue = _mm_set1_epi8(static_cast<char>(last.value));
    const __m128i lastMask = _mm_set1_epi8(static_cast<char>(last.orMask));
    const auto hits = [&](std::size_t at) noexcept {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + gap));
        const __m128i both =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstMask), firstValue),
                          _mm_cmpeq_epi8(_mm_or_si128(tail, lastMask), lastValue));
        return static_cast<unsigned>(_mm_movemask_epi8(both));
    };
    while (x + 32 <= end) {
        const unsigned low = hits(x);
        const unsigned high = hits(x + 16);
        if ((low | high) != 0) {
            return x + static_cast<std::size_t>(__builtin_ctz(low | (high << 16)));
        }
        x += 32;
    }
    if (x + 16 <= end) {
        if (const unsigned mask = hits(x)) {
            return x + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        x += 16;
    }
#endif
    for (; x < end; ++x) {
        if (first.accepts(t[x]) && last.accepts(t[x + gap])) return x;
    }
    return end;
}

// Tells whether an occurrence at x starts a character. Every byte below 0x80 ends a character,
// and so does the byte before `known`, a position already known to start one; in between,
// bytes of 0x80 and above pair up from the left. Moving `known` up to x keeps the walks back
// disjoint, so all of them together read each byte at most once.
bool startsCharacter(const unsigned char* t, std::size_t x, std::size_t& known) noexcept {
    std::size_t y = x;
#if defined(__SSE2__)
    // Chinese prose runs for long stretches without a byte below 0x80.
    while (y - known >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + y - 16));
        const unsigned low = ~static_cast<unsigned>(_mm_movemask_epi8(chunk)) & 0xFFFF;
        if (low != 0) {
            y = y - 16 + static_cast<std::size_t>(32 - __builtin_clz(low));
            break;
        }
        y -= 16;
    }
#endif
    while (y > known && t[y - 1] >= 0x80) --y;
    const bool starts = (x - y) % 2 == 0;
    // Otherwise x is the second byte of a character that began at x - 1.
    known = starts ? x : x + 1;
    return starts;
}

// Calls onMatch(x) for each match the left-to-right scan from `offset` makes, at most `limit`
// times and until it returns false, and returns their number. Needs 0 < search.size() <=
// text.size() - offset.
template <bool kFold, typename OnMatch>
std::size_t forEachMatch(std::string_view text, std::string_view search, std::size_t offset,
                         std::size_t limit, OnMatch onMatch) {
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t m = search.size();
    const std::size_t lastStart = text.size() - m;

    std::string folded;
    if constexpr (kFold) {
        folded.resize(m);
        for (std::size_t k = 0; k < m; ++k) {
            folded[k] = static_cast<char>(kLowerAscii[static_cast<unsigned char>(search[k])]);
        }
        search = folded;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(search.data());

    // border[j]: length of the longest proper prefix of p[0, j) that is also its suffix.
    std::vector<std::size_t> border(m + 1, 0);
    for (std::size_t j = 1, k = 0; j < m; ++j) {
        while (k > 0 && p[j] != p[k]) k = border[k];
        if (p[j] == p[k]) ++k;
        border[j + 1] = k;
    }

    const ByteProbe firstProbe = probeFor(p[0], kFold);
    const ByteProbe lastProbe = probeFor(p[m - 1], kFold);

    std::size_t matches = 0;
    std::size_t known = offset;
    std::size_t matched = 0;  // bytes of the search that end just before text position i
    std::size_t i = offset;
    while (true) {
        if (matched == 0) {
            if (i > lastStart) break;
            i = findCandidate(t, i, lastStart + 1, m - 1, firstProbe, lastProbe);
            if (i > lastStart) break;
        } else if (i == text.size()) {
            // A partial match that runs into the end of the text completes nothing.
            break;
        }
        const unsigned char c = fold<kFold>(t[i]);
        while (matched > 0 && p[matched] != c) matched = border[matched];
        if (p[matched] == c) ++matched;
        ++i;
        if (matched == m) {
            const std::size_t x = i - m;
            if (startsCharacter(t, x, known)) {
                ++matches;
                if (!onMatch(x) || matches == limit) break;
                // The scan resumes behind the match; the replacement is never looked at.
                matched = 0;
                known = i;
            } else {
                matched = border[m];
            }
        }
    }
    return matches;
}

template <typename OnMatch>
std::size_t forEachMatch(std::string_view text, std::string_view search, std::size_t offset,
                         std::size_t limit, bool caseSensitive, OnMatch onMatch) {
    return caseSensitive ? forEachMatch<false>(text, search, offset, limit, onMatch)
                         : forEachMatch<true>(text, search, offset, limit, onMatch);
}

// Appends text with the matches replaced to `out`; returns the number of matches.
std::size_t appendReplaced(std::string_view text, std::string_view search,
                           std::string_view replacement, std::size_t offset, std::size_t limit,
                           bool caseSensitive, std::string& out) {
    std::size_t copied = 0;
    const std::size_t matches =
        forEachMatch(text, search, offset, limit, caseSensitive, [&](std::size_t x) {
            if (x > copied) out.append(text.substr(copied, x - copied));
            out.append(replacement);
            copied = x + search.size();
            return true;
        });
    out.append(text.substr(copied));
    return matches;
}

}  // namespace

Text replaceSubtext(const Text& text, const Text& search, const Text& replacement,
                    std::optional<std::int32_t> startPosition, std::optional<std::int32_t> count,
                    bool caseSensitive) {
    const std::size_t n = text.size();
    const std::size_t m = search.size();
    // Positions of 0 and below act as 1; widened so that INT32_MIN - 1 cannot overflow.
    const std::int64_t wanted = startPosition ? std::int64_t{*startPosition} - 1 : 0;
    const auto offset = static_cast<std::size_t>(wanted < 0 ? 0 : wanted);
    if (m == 0 || offset >= n || m > n - offset || (count && *count == 0)) return text;
    const std::size_t limit = count && *count > 0 ? static_cast<std::size_t>(*count)
                                                  : std::numeric_limits<std::size_t>::max();

    std::string out;
    {
        const AllocationSize naming(n);
        out.reserve(n);
    }
    appendReplaced(text.bytes(), search.bytes(), replacement.bytes(), offset, limit, caseSensitive,
                   out);
    return Text(std::move(out));
}

std::size_t replaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       std::string& out) {
    out.clear();
    if (search.empty() || search.size() > text.size()) {
        out.append(text);
        return 0;
    }
    {
        const AllocationSize naming(text.size());
        out.reserve(text.size());
    }
    return appendReplaced(text, search, replacement, 0, std::numeric_limits<std::size_t>::max(),
                          true, out);
}

std::size_t replaceLeading(std::string_view text, std::string_view search,
                           std::string_view replacement, std::size_t least, std::string& out,
                           std::size_t& consumed) {
    out.clear();
    consumed = text.size();
    if (search.empty() || search.size() > text.size()) {
        out.append(text);
        return 0;
    }
    std::size_t copied = 0;
    bool full = false;
    const std::size_t matches = forEachMatch(
        text, search, 0, std::numeric_limits<std::size_t>::max(), true, [&](std::size_t x) {
            out.append(text.substr(copied, x - copied));
            out.append(replacement);
            copied = x + search.size();
            full = out.size() >= least;
            return !full;
        });
    if (full) {
        consumed = copied;
    } else {
        out.append(text.substr(copied));
    }
    return matches;
}

}  // namespace pelloran
