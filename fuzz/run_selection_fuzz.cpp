// Holds the run's choice of a file's one reading (pickReading) to the plain rule
// (reference::firstReading): the shortcuts pickReading takes must never change the outcome.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reference_reading.h"
#include "run/reading_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelloran;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string scratch = "left over";
    const Reading reading = pickReading(bytes, scratch);
    const reference::PlainReading expected = reference::firstReading(bytes);

    check(reading.trial == expected.trial, "picked another trial than the first that reads");
    if (reading.trial) {
        check(!reading.gbk.empty(), "picked an empty reading");
        check(reading.gbk.find('\0') == std::string_view::npos, "picked a reading with a zero");
        check(reading.gbk == expected.gbk, "the picked reading differs from its conversion");
    }
    return 0;
}
