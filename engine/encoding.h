#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text.h"

namespace pelloran {

/// Converts the whole input from one charset into another: all or nothing (the empty buffer
/// on any failure). `succeeded`, when given, tells an empty success from a failure.
ByteBuffer convertEncoding(const ByteBuffer& input, const Text& sourceCharset,
                           const Text& targetCharset, bool* succeeded = nullptr);

/// Keeps glibc's charset modules loaded while it lives, so that each conversion's own
/// iconv_open/iconv_close does not unload and reload them. Hold one for a whole run.
class CharsetModules {
public:
    CharsetModules();
    ~CharsetModules();
    CharsetModules(const CharsetModules&) = delete;
    CharsetModules& operator=(const CharsetModules&) = delete;

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

/// Strict UTF-8 to GBK (the window's boundary): nothing when a character has no GBK code.
std::optional<Text> gbkFromUtf8(std::string_view utf8);
/// UTF-8 to GBK for names that must show whatever happens: each character GBK cannot hold,
/// and each byte that is not part of valid UTF-8, becomes '?'; `lossy` tells whether any did.
Text gbkFromUtf8Lossy(std::string_view utf8, bool& lossy);
/// Strict GBK to UTF-8; invalid GBK gives nothing.
std::optional<std::string> utf8FromGbk(const Text& gbk);
/// GBK literal from UTF-8 source text, for the program's own fixed texts.
Text gbkLiteral(std::string_view utf8);

}  // namespace pelloran
