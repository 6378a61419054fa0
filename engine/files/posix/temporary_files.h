#pragma once

// The temporary files a write puts beside its target, and the leftovers of writes that died.

#include <string>
#include <string_view>

namespace pelloran {

/// A fresh temporary name for a write to `target` (an on-disk name); never ends in ".txt", so
/// no listing picks one up as a file to process.
std::string temporaryName(const std::string& target);

/// True for a name temporaryName could have made.
bool isTemporaryName(std::string_view name) noexcept;

}  // namespace pelloran
