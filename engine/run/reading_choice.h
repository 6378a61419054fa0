#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelloran {

/// The charsets a file may be read in, in the order they are tried.
enum class Trial { utf8, gbk, utf32, utf16 };

/// A file's one reading: the trial that read it and its text in GBK.
struct Reading {
    std::optional<Trial> trial;  // nothing when no trial reads the file
    std::string_view gbk;        // points into the file's bytes or into the scratch buffer
};

/// Tries UTF-8, GBK, UTF-32 and UTF-16 in this order and stops at the first whose GBK text is
/// non-empty and holds no zero byte. The GBK trial passes over a UTF-8 byte-order mark followed
/// by valid UTF-8. `scratch` lends its storage to a converted text.
Reading pickReading(std::string_view bytes, std::string& scratch);

}  // namespace pelloran
