#pragma once

// The run's choice of a file's one reading, made the plain way: each rule of reading_choice.cpp
// asked with whole conversions by convertEncoding and character tables of its own. The
// shortcuts pickReading takes must never change the outcome.

#include <optional>
#include <string>
#include <string_view>

#include "run/reading_choice.h"

namespace pelloran::reference {

struct PlainReading {
    std::optional<ReadingKind> kind;  // nothing when no reading is taken
    std::string gbk;
};

PlainReading firstReading(std::string_view bytes, Utf8Mark utf8Mark = Utf8Mark::refuse);

}  // namespace pelloran::reference
