#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_access.h"
#include "values/text.h"

namespace pelloran::cli {

/// One name of a file list.
struct ListedFile {
    std::optional<Text> path;        // GBK, as the engine takes it; nothing when GBK cannot hold it
    std::string shown;               // UTF-8 when the list's reading gives it; otherwise its bytes
    std::string reason;              // why it cannot be opened (UTF-8), when it cannot
    std::optional<NativePath> name;  // for a name GBK cannot hold: the system's own spelling
};

/// The names of a file list, read as files are read: a byte-order mark decides UTF-8 or
/// UTF-16/UTF-32 and is dropped; without one the whole list gets one reading, in which the
/// legacy reading is the system's own (the ANSI code page on Windows; on POSIX each name's
/// own bytes). Where a list without a mark is valid UTF-8 and also legacy text, and the two
/// readings name different files, the files decide; a name whose two readings are two
/// existing files is refused rather than guessed.
std::vector<ListedFile> readFileList(std::string_view bytes, bool nulSeparated, FileAccess& files);

}  // namespace pelloran::cli
