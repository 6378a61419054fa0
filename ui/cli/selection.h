#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "options.h"
#include "values/text.h"

namespace pelloran::cli {

/// One file to run over.
struct Selected {
    Text path;          // GBK, as the engine takes it; may stand for no file when `name` is set
    std::string shown;  // the path as given or found, for the report (UTF-8 unless raw bytes)
    bool badName = false;
    std::string reason;  // UTF-8: why a bad name cannot be opened
    /// The path as the system spells it, which the run opens when given.
    std::optional<NativePath> name;
};

/// The files the options select, in order, or a Chinese message why nothing can start.
struct Selection {
    std::vector<Selected> files;
    std::vector<Text> folders;  // GBK, the folders given (for the cleanup of a write run)
    std::optional<std::string> error;
};

/// Checks every folder first, then lists: each folder's own files by the window's rule (its
/// .txt files in the listing's order), with -r its subfolders after them, then the list of
/// --files-from. `filesFromBytes` is that list's content.
Selection selectFiles(const Options& options, FileAccess& files,
                      const std::optional<std::string>& filesFromBytes);

/// GBK for a UTF-8 text, or a Chinese message naming the first character GBK cannot hold.
struct Converted {
    std::optional<Text> text;
    std::string error;
};
Converted toGbk(std::string_view utf8, std::string_view what);

/// Whether the bytes are strict UTF-8.
bool isUtf8(std::string_view bytes);

/// The UTF-8 spelling of a character, and "U+XXXX".
std::string describeCharacter(char32_t c);

}  // namespace pelloran::cli
