#pragma once

#include <cstddef>
#include <string>

namespace pelloran {

/// Gives `buffer` room for at least `size` bytes without touching it; large room is backed by
/// huge pages where the system offers them.
void reserveLarge(std::string& buffer, std::size_t size);

}  // namespace pelloran
