// Holds the run's choice of a file's one reading to the plain rule: try UTF-8, GBK, UTF-32 and
// UTF-16 in this order with convertEncoding and take the first that gives a non-empty text
// without a zero byte. UTF-16 without a mark whose zero bytes all stand at odd offsets is
// read little-endian. The shortcuts pickReading takes must never change the outcome.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "charsets/encoding.h"
#include "fuzz_check.h"
#include "run/reading_choice.h"

namespace pelloran {
namespace {

std::optional<std::string> trialText(std::string_view bytes, const char* charset) {
    const ByteBuffer gbk = convertEncoding(ByteBuffer(bytes), Text(charset), Text("GBK"));
    if (gbk.empty() || gbk.bytes().find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(gbk.bytes());
}

bool littleEndianWithoutMark(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return false;
    bool anyZero = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        if (i % 2 == 0) return false;
        anyZero = true;
    }
    return anyZero;
}

struct Expected {
    std::optional<Trial> trial;
    std::string gbk;
};

Expected plainChoice(std::string_view bytes) {
    if (auto text = trialText(bytes, "UTF-8")) return {Trial::utf8, *text};
    if (auto text = trialText(bytes, "GBK")) return {Trial::gbk, *text};
    if (auto text = trialText(bytes, "UTF-32")) return {Trial::utf32, *text};
    // A leading little-endian mark is how the converter is told the order.
    const std::string utf16 =
        littleEndianWithoutMark(bytes) ? "\xFF\xFE" + std::string(bytes) : std::string(bytes);
    if (auto text = trialText(utf16, "UTF-16")) return {Trial::utf16, *text};
    return {};
}

}  // namespace
}  // namespace pelloran

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelloran;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string scratch = "left over";
    const Reading reading = pickReading(bytes, scratch);
    const Expected expected = plainChoice(bytes);

    check(reading.trial == expected.trial, "picked another trial than the first that reads");
    if (reading.trial) {
        check(!reading.gbk.empty(), "picked an empty reading");
        check(reading.gbk.find('\0') == std::string_view::npos, "picked a reading with a zero");
        check(reading.gbk == expected.gbk, "the picked reading differs from its conversion");
    }
    return 0;
}
