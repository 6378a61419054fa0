// Replacement throughput on 100 MB inputs: GBK prose with rare and with dense matches, and
// inputs built to make a naive scan quadratic. Run in a Release build:
//   build/bench/replace_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "reference_replace.h"
#include "replace/replace.h"

namespace pelloran {
namespace {

constexpr std::size_t kSize = 100 * 1000 * 1000;

// A Chinese-like vocabulary: GBK characters from the common block, used with falling
// frequency, so the search's bytes turn up as often as they would in real prose.
class Prose {
public:
    Prose() : engine_(7) {
        for (int k = 0; k < 3000; ++k) {
            const auto lead = static_cast<char>(0xB0 + k / 94);
            const auto trail = static_cast<char>(0xA1 + k % 94);
            vocabulary_.push_back(std::string{lead, trail});
        }
        std::vector<double> weights;
        for (std::size_t rank = 0; rank < vocabulary_.size(); ++rank) {
            weights.push_back(1.0 / static_cast<double>(rank + 1));
        }
        pick_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }

    const std::string& character(std::size_t rank) const { return vocabulary_[rank]; }

    // `size` bytes of prose, lines of about 60 characters, `word` planted about every
    // `spacing` bytes.
    std::string text(std::size_t size, const std::string& word, std::size_t spacing) {
        // Random prose is tiled from one 4 MB block; the scan cannot tell.
        std::string block;
        while (block.size() < 4 * 1000 * 1000) {
            for (int k = 0; k < 60; ++k) block += vocabulary_[pick_(engine_)];
            block +=
                "\xA3\xAC"
                "2024\r\n";
        }
        std::string out;
        out.reserve(size + block.size());
        std::size_t at = 0;
        while (out.size() < size) {
            // Keep to character starts so every planted word is a match.
            const std::size_t piece = std::min(spacing - spacing % 2, block.size() - at);
            out.append(block, at, piece);
            at = (at + piece) % block.size();
            at -= at % 2;
            out += word;
        }
        out.resize(size);
        return out;
    }

private:
    std::mt19937_64 engine_;
    std::vector<std::string> vocabulary_;
    std::discrete_distribution<std::size_t> pick_;
};

struct Corpus {
    std::string word;
    std::string replacement;
    std::string rare;
    std::string dense;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Prose prose;
        Corpus made;
        for (std::size_t rank : {12, 140, 35, 600, 3}) made.word += prose.character(rank);
        for (std::size_t rank : {7, 2000, 90, 15, 400}) made.replacement += prose.character(rank);
        made.rare = prose.text(kSize, made.word, 1000 * 1000);
        made.dense = prose.text(kSize, made.word, 40);
        return made;
    }();
    return c;
}

const std::string& allA() {
    static const std::string text(kSize, 'a');
    return text;
}

const std::string& aThenB() {
    static const std::string search = std::string(1000, 'a') + 'b';
    return search;
}

// 81 41 repeated: every 'A' is a second byte, so a search of A 81 pairs occurs everywhere and
// never matches.
const std::string& characterFlood() {
    static const std::string text = [] {
        std::string t;
        t.reserve(kSize);
        while (t.size() < kSize) t += "\x81\x41";
        return t;
    }();
    return text;
}

const std::string& floodSearch() {
    static const std::string search = [] {
        std::string s;
        for (int k = 0; k < 500; ++k) s += "\x41\x81";
        return s;
    }();
    return search;
}

// Output into a buffer that an earlier call already touched, as the run reuses its buffers.
void replaceAllInto(benchmark::State& state, const std::string& text, const std::string& search,
                    const std::string& replacement) {
    std::string out;
    std::size_t matches = replaceAll(text, search, replacement, out);
    for (auto _ : state) {
        matches = replaceAll(text, search, replacement, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The whole call as the engine offers it to any caller: a fresh result text every time.
void replaceSubtextFresh(benchmark::State& state, const std::string& text,
                         const std::string& search, const std::string& replacement,
                         bool caseSensitive) {
    const Text input(text);
    const Text searchText(search);
    const Text replacementText(replacement);
    for (auto _ : state) {
        Text result = replaceSubtext(input, searchText, replacementText, std::nullopt, std::nullopt,
                                     caseSensitive);
        benchmark::DoNotOptimize(result.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReplaceAll_RareGbk(benchmark::State& state) {
    replaceAllInto(state, corpus().rare, corpus().word, corpus().replacement);
}
void BM_ReplaceAll_DenseGbk(benchmark::State& state) {
    replaceAllInto(state, corpus().dense, corpus().word, corpus().replacement);
}
void BM_ReplaceAll_AdversarialA(benchmark::State& state) {
    replaceAllInto(state, allA(), aThenB(), "x");
}
void BM_ReplaceAll_CharacterFlood(benchmark::State& state) {
    replaceAllInto(state, characterFlood(), floodSearch(), "x");
}

void BM_ReplaceSubtext_RareGbk(benchmark::State& state) {
    replaceSubtextFresh(state, corpus().rare, corpus().word, corpus().replacement, true);
}
void BM_ReplaceSubtext_RareGbkIgnoringCase(benchmark::State& state) {
    replaceSubtextFresh(state, corpus().rare, corpus().word, corpus().replacement, false);
}
void BM_ReplaceSubtext_DenseGbk(benchmark::State& state) {
    replaceSubtextFresh(state, corpus().dense, corpus().word, corpus().replacement, true);
}
void BM_ReplaceSubtext_AdversarialA(benchmark::State& state) {
    replaceSubtextFresh(state, allA(), aThenB(), "x", true);
}
void BM_ReplaceSubtext_AdversarialAIgnoringCase(benchmark::State& state) {
    replaceSubtextFresh(state, allA(), aThenB(), "x", false);
}

// The plain one-position-at-a-time scan, for comparison.
void BM_ReferenceScan_RareGbk(benchmark::State& state) {
    const Text input(corpus().rare);
    const Text search(corpus().word);
    const Text replacement(corpus().replacement);
    for (auto _ : state) {
        Text result = reference::replaceSubtext(input, search, replacement);
        benchmark::DoNotOptimize(result.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(BM_ReplaceAll_RareGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll_DenseGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll_AdversarialA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll_CharacterFlood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceSubtext_RareGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceSubtext_RareGbkIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceSubtext_DenseGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceSubtext_AdversarialA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceSubtext_AdversarialAIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceScan_RareGbk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelloran

BENCHMARK_MAIN();
