#pragma once

// The run's choice of a file's one reading, made the plain way: try UTF-8, GBK, UTF-32 and
// UTF-16 in this order, each a whole conversion with convertEncoding, and take the first that
// gives a non-empty text without a zero byte. The GBK trial does not take a UTF-8 byte-order
// mark followed by valid UTF-8. UTF-16 without a mark whose zero bytes all stand at odd offsets
// is read little-endian. The shortcuts pickReading takes must never change the
// outcome.

#include <optional>
#include <string>
#include <string_view>

#include "run/reading_choice.h"

namespace pelloran::reference {

struct PlainReading {
    std::optional<Trial> trial;  // nothing when no trial reads the bytes
    std::string gbk;
};

PlainReading firstReading(std::string_view bytes);

}  // namespace pelloran::reference
