#pragma once

// Windows texts are UTF-16; the engine's are GBK. Everything that crosses between them (window
// texts, dialogs, file names) goes through here, strictly, whatever the ANSI code page.

#include <optional>
#include <string>
#include <string_view>

#include "values/text.h"

namespace pelloran {

/// Strict GBK to UTF-16; nothing when the bytes are not GBK.
std::optional<std::wstring> wideFromGbk(const Text& gbk);
/// GBK to UTF-16 for showing: bytes that are no GBK show as '?' each (only the program's own
/// bytes reach a window, so this is a safety net, not a path any text takes).
std::wstring wideFromGbkForShow(const Text& gbk);
/// Strict UTF-16 to GBK; nothing when a character has no GBK code or a surrogate is alone.
std::optional<Text> gbkFromWide(std::wstring_view wide);
/// UTF-16 to GBK for names that must show whatever happens: each character GBK cannot hold,
/// and each lone surrogate, shows as '?'; `lossy` tells whether any did, or whether the text
/// would lead back to another name.
Text gbkFromWideLossy(std::wstring_view wide, bool& lossy);
/// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string utf8FromWide(std::wstring_view wide);
/// UTF-8 to UTF-16; nothing when the bytes are not UTF-8.
std::optional<std::wstring> wideFromUtf8(std::string_view utf8);

}  // namespace pelloran
