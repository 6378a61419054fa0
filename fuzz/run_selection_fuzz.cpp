// Holds the run's choice of a file's one reading (pickReading) to the plain rules
// (reference::firstReading): the shortcuts pickReading takes must never change the outcome.
// When it takes none, refusalOf must not name a reading whose conversion goes through.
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
    for (const Utf8Mark mark : {Utf8Mark::refuse, Utf8Mark::read}) {
        std::string scratch = "left over";
        const Reading reading = pickReading(bytes, scratch, mark);
        const reference::PlainReading expected = reference::firstReading(bytes, mark);

        const std::optional<ReadingKind> kind =
            reading.trial ? std::optional(reading.kind()) : std::nullopt;
        check(kind == expected.kind, "picked another reading than the plain rules");
        if (reading.trial) {
            check(!reading.gbk.empty(), "picked an empty reading");
            check(reading.gbk.find('\0') == std::string_view::npos, "picked a reading with a zero");
            check(reading.gbk == expected.gbk, "the picked reading differs from its conversion");
        } else {
            const Refusal refusal = refusalOf(bytes, mark);
            check(refusal.why != Refusal::Why::unholdable || refusal.reading.has_value(),
                  "an unholdable character without its reading");
            check(refusal.offset <= size, "a refusal's place lies past the end");
        }
    }
    return 0;
}
