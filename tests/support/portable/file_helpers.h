#pragma once

// Whole files and folder listings through the standard library, for arranging a case and
// looking at what it left.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran::testing {

/// Creates or truncates `path` and writes `bytes`; false when not all of them were written.
bool writeFile(const std::filesystem::path& path, std::string_view bytes);

/// The bytes of `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

/// The names in a folder, without "." and "..", sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace pelloran::testing
