#pragma once

// Random inputs for the charset conversions, shared by the tests that compare converters.

#include <random>
#include <string>

namespace pelloran::reference {

/// Up to six pieces that meet every rule of the four converters: ASCII, GBK codes in and out of
/// the table, UTF-8 of one to six bytes with overlong, cut-off and surrogate forms, the euro
/// sign, tag characters, byte-order marks in both orders and surrogates for UTF-16 and UTF-32,
/// and stray bytes. The same seed gives the same inputs on every platform.
std::string randomInput(std::mt19937& random);

}  // namespace pelloran::reference
