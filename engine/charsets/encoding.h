#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "values/text.h"

namespace pelloran {

/// Converts the whole input from one charset into another: all or nothing (the empty buffer
/// on any failure). `succeeded`, when given, tells an empty success from a failure.
ByteBuffer convertEncoding(const ByteBuffer& input, const Text& sourceCharset,
                           const Text& targetCharset, bool* succeeded = nullptr);

/// The charsets a run tries, for the fast conversion below.
enum class Charset {
    utf8,
    utf16,  // big-endian until a byte-order mark says otherwise, as "UTF-16"
    utf32,  // big-endian until a byte-order mark says otherwise, as "UTF-32"
    gbk,
    // Little-endian until a mark says otherwise: for mark-less files written by Windows. The same
    // as "UTF-16" on the input with FF FE put in front.
    utf16LittleEndianFirst,
    utf32LittleEndianFirst,  // the same for UTF-32
};

/// The name convertEncoding knows the charset by ("UTF-16" and "UTF-32" for both variants).
Text charsetName(Charset charset);

/// The same bytes and outcome as convertEncoding(input, charsetName(source), "GBK"), written
/// into `out`, whose storage is reused from call to call. False, with `out` empty, on failure.
bool convertToGbk(std::string_view input, Charset source, std::string& out);

/// True when convertEncoding from "GBK" to "GBK" accepts the bytes; it then returns them as
/// they are, so a GBK trial needs no conversion and no copy.
bool isValidGbk(std::string_view bytes) noexcept;

/// True when the bytes hold a zero byte. In GBK (and in UTF-8) that is the character U+0000,
/// which a Text cannot carry: the input of a UTF-8 or GBK trial can be tested before converting.
bool holdsZeroByte(std::string_view bytes) noexcept;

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
/// GBK literal from UTF-8 source text, for the program's own fixed texts; a character GBK
/// cannot hold (a slip in the source) shows as '?'.
Text gbkLiteral(std::string_view utf8);

}  // namespace pelloran
