#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelloran {

/// The charsets a file may be read in.
enum class Trial { utf8, gbk, utf32, utf16 };

/// A file's one reading, with the byte order of UTF-16 and UTF-32.
enum class ReadingKind { utf8, gbk, utf32le, utf32be, utf16le, utf16be };

/// A file's one reading: the trial that read it, its byte order and its text in GBK.
struct Reading {
    std::optional<Trial> trial;  // nothing when no trial reads the file
    bool littleEndian = false;   // UTF-16 and UTF-32 only
    std::string_view gbk;        // points into the file's bytes or into the scratch buffer

    /// The trial and byte order in one; only when `trial` holds one.
    ReadingKind kind() const noexcept;
};

/// What becomes of UTF-8 behind its byte-order mark (EF BB BF). The window refuses it, as it
/// always has; the command line reads it, dropping the mark as the UTF-16 and UTF-32 marks are.
enum class Utf8Mark { refuse, read };

/// The one reading decision of every front end: which reading of the bytes, if any, is the
/// file's text, and that text in GBK. A reading is taken only when the file is plausibly in it
/// and its whole text converts into GBK without a zero byte; the rules and their reasons are
/// in reading_choice.cpp. `scratch` lends its storage to a converted text.
Reading pickReading(std::string_view bytes, std::string& scratch,
                    Utf8Mark utf8Mark = Utf8Mark::refuse);

/// Why pickReading takes no reading of a file.
struct Refusal {
    enum class Why {
        empty,
        notText,     // not UTF-8, UTF-16, UTF-32 or GBK text
        zeroByte,    // a zero byte (in a reading: the character U+0000), which a text cannot hold
        euroByte,    // GBK text but for the byte 0x80, Windows' euro sign, which GBK lacks
        unholdable,  // text in `reading`, but a character GBK cannot hold
    };
    Why why = Why::notText;
    /// The reading the file plausibly is in; nothing when there is none.
    std::optional<ReadingKind> reading;
    char32_t codePoint = 0;  // the unholdable character
    /// Where the character or byte stands, lines and columns from 1, columns in characters of
    /// the reading (without one, bytes read as GBK pairs and single bytes); `offset` in bytes
    /// from the file's start.
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t offset = 0;

    /// U+FEFF at the very start: a byte-order mark rather than text.
    bool isByteOrderMark() const noexcept {
        return why == Why::unholdable && codePoint == 0xFEFF && line == 1 && column == 1;
    }
};

/// The reason for a file pickReading (with the same `utf8Mark`) does not read.
Refusal refusalOf(std::string_view bytes, Utf8Mark utf8Mark = Utf8Mark::refuse);

}  // namespace pelloran
