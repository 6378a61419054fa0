#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "charsets/encoding.h"
#include "values/text.h"

namespace pelloran::cli {

/// A JSON string holding the UTF-8 text, quotes included.
inline std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

/// A GBK text in UTF-8; its bytes as they are when they are not GBK.
inline std::string utf8Of(const Text& gbk) {
    return utf8FromGbk(gbk).value_or(std::string(gbk.bytes()));
}

}  // namespace pelloran::cli
