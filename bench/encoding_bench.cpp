// Charset conversion into GBK on Chinese prose: convertEncoding (glibc's iconv with the
// compatibility step on Linux) beside the run's fast path (the engine's own converter).

#include <benchmark/benchmark.h>

#include <string>

#include "charsets/encoding.h"
#include "charsets/gbk_converter.h"

namespace pelloran {
namespace {

// Mixes hanzi, full-width punctuation, curly quotes, ASCII words and digits, and a newline, so
// every conversion meets both one-byte and multi-byte characters.
constexpr std::string_view kProse =
    "春天到了，山上的积雪慢慢融化，溪水顺着石缝流进村子。孩子们在河边奔跑，"
    "老人坐在门口晒太阳，讲着多年以前的故事。村口的老槐树又发了新芽，"
    "燕子从南方飞回来，在屋檐下筑巢。“今年的收成一定不错。”他笑着说，"
    "手里的茶已经凉了。Version 2.0 of the report, 第3章，共128页。\n";

// About `size` bytes of UTF-8 prose.
std::string proseUtf8(std::size_t size) {
    std::string text;
    while (text.size() < size) text += kProse;
    return text;
}

std::string encoded(std::string_view utf8, const char* charset) {
    // Inputs are produced by the converter under test itself, so a sample can only exist where
    // convertEncoding succeeds.
    return std::string(convertEncoding(ByteBuffer(utf8), Text("UTF-8"), Text(charset)).bytes());
}

struct Sample {
    Charset charset;
    std::string bytes;
};

// The same prose as the run finds it on disk.
Sample sample(Charset charset, std::size_t size) {
    const std::string utf8 = proseUtf8(size);
    switch (charset) {
        case Charset::utf8:
            return {charset, utf8};
        case Charset::utf16:
        case Charset::utf16LittleEndianFirst:
            // Both UTF-16 cases get an FF FE mark followed by little-endian units.
            return {charset, std::string("\xFF\xFE").append(encoded(utf8, "UTF-16LE"))};
        case Charset::utf32:
            // UTF-32 is written big-endian with no mark, while utf32LittleEndianFirst is written
            // little-endian.
            return {charset, encoded(utf8, "UTF-32BE")};
        case Charset::utf32LittleEndianFirst:
            return {charset, encoded(utf8, "UTF-32LE")};
        case Charset::gbk:
            break;
    }
    // Charset::gbk breaks out of the switch and lands here. So does any value the switch does not
    // list, and it is returned labelled gbk.
    return {Charset::gbk, encoded(utf8, "GBK")};
}

void BM_ConvertEncoding(benchmark::State& state, Charset charset) {
    // The sample is built before the loop, so only the conversion is timed.
    const Sample input = sample(charset, static_cast<std::size_t>(state.range(0)));
    const ByteBuffer bytes(input.bytes);
    const Text source = charsetName(charset);
    const Text target("GBK");
    // Held for the whole loop, so the charset modules stay loaded between iterations (see
    // BM_FourTrialsOfASmallFile).
    CharsetModules modules;
    for (auto _ : state) {
        ByteBuffer result = convertEncoding(bytes, source, target);
        benchmark::DoNotOptimize(result.data());
    }
    // The throughput counts input bytes, not output bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ConvertToGbk(benchmark::State& state, Charset charset) {
    const Sample input = sample(charset, static_cast<std::size_t>(state.range(0)));
    std::string out;
    CharsetModules modules;
    for (auto _ : state) {
        // `out` is reused on every iteration, so after the first pass its capacity is already in
        // place.
        benchmark::DoNotOptimize(convertToGbk(input.bytes, charset, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.bytes.size()));
}

// The window's way back: GBK names and texts into UTF-8.
void BM_Utf8FromGbk(benchmark::State& state, bool ownConverter) {
    const Text gbk(sample(Charset::gbk, static_cast<std::size_t>(state.range(0))).bytes);
    CharsetModules modules;
    for (auto _ : state) {
        // The same GBK bytes go to either converter, chosen by the captured flag.
        auto utf8 = ownConverter ? own::utf8FromGbk(gbk.bytes()) : utf8FromGbk(gbk);
        benchmark::DoNotOptimize(utf8->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gbk.size()));
}

void BM_IsValidGbk(benchmark::State& state) {
    const Sample input = sample(Charset::gbk, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(isValidGbk(input.bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.bytes.size()));
}

// The four trials of a small UTF-16 file, as the Part's run makes them, with and without the
// charset modules held: without, glibc unloads and reloads its modules on every file.
void BM_FourTrialsOfASmallFile(benchmark::State& state) {
    const ByteBuffer bytes(sample(Charset::utf16, 1024).bytes);
    std::optional<CharsetModules> modules;
    // A nonzero argument ("modulesHeld" 1) constructs the modules for the whole run; 0 leaves them
    // absent.
    if (state.range(0)) modules.emplace();
    const Text target("GBK");
    // All four names are tried in turn on the same bytes. One iteration, counted as one item, is
    // one file's four trials.
    const Text sources[] = {Text("UTF-8"), Text("UTF-16"), Text("GBK"), Text("UTF-32")};
    for (auto _ : state) {
        for (const Text& source : sources) {
            benchmark::DoNotOptimize(convertEncoding(bytes, source, target).data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// 1 << 20 = 1,048,576 bytes.
constexpr std::int64_t kMegabyte = 1 << 20;

BENCHMARK_CAPTURE(BM_ConvertEncoding, utf8, Charset::utf8)->Arg(kMegabyte);
BENCHMARK_CAPTURE(BM_ConvertEncoding, utf16, Charset::utf16)->Arg(kMegabyte);
BENCHMARK_CAPTURE(BM_ConvertEncoding, utf32, Charset::utf32)->Arg(kMegabyte);
BENCHMARK_CAPTURE(BM_ConvertEncoding, gbk, Charset::gbk)->Arg(kMegabyte);
// 10 << 10 = 10,240 bytes.
BENCHMARK_CAPTURE(BM_ConvertToGbk, utf8, Charset::utf8)->Arg(10 << 10)->Arg(kMegabyte);
BENCHMARK_CAPTURE(BM_ConvertToGbk, utf16, Charset::utf16)->Arg(10 << 10)->Arg(kMegabyte);
BENCHMARK_CAPTURE(BM_ConvertToGbk, utf32, Charset::utf32)->Arg(10 << 10)->Arg(kMegabyte);
BENCHMARK_CAPTURE(BM_ConvertToGbk, gbk, Charset::gbk)->Arg(10 << 10)->Arg(kMegabyte);
// Because sample rounds up to whole copies of kProse, Arg(100) yields one full copy, which is more
// than 100 bytes.
BENCHMARK_CAPTURE(BM_Utf8FromGbk, glibc, false)->Arg(100)->Arg(kMegabyte);
BENCHMARK_CAPTURE(BM_Utf8FromGbk, own, true)->Arg(100)->Arg(kMegabyte);
BENCHMARK(BM_IsValidGbk)->Arg(kMegabyte);
BENCHMARK(BM_FourTrialsOfASmallFile)->ArgName("modulesHeld")->Arg(0)->Arg(1);

}  // namespace
}  // namespace pelloran

BENCHMARK_MAIN();
