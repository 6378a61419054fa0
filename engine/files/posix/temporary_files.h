#pragma once

// The temporary files a write puts beside its target, and the leftovers of writes that died.

#include <string>
#include <string_view>

namespace pelloran {

/// A fresh temporary name (files/temporary_names.h) for a write to `target`, an on-disk name.
std::string freshTemporaryName(std::string_view target);

}  // namespace pelloran
