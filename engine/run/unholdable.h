#pragma once

#include <optional>
#include <string_view>

#include "run/replace_in_files.h"

namespace pelloran {

/// For a file no reading takes: the first reading that decodes all of it (UTF-8, UTF-32,
/// UTF-16, in the order the run tries them) and where its first character that GBK cannot
/// hold stands. Nothing when no reading decodes the whole file.
std::optional<UnholdableCharacter> findUnholdable(std::string_view bytes);

}  // namespace pelloran
