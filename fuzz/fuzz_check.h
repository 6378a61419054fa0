#pragma once

#include <cstdio>
#include <cstdlib>

namespace pelloran {

/// Stops the fuzzer with a finding when an invariant does not hold.
inline void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

}  // namespace pelloran
