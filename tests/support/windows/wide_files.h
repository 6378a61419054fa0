#pragma once

// Folders and files for the Windows tests, named in UTF-16 as the wide calls take them.

#include <string>
#include <string_view>
#include <vector>

#include "values/text.h"

namespace pelloran::testing {

/// A fresh folder under the temporary folder, removed with everything in it (read-only files
/// included) when the case ends.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& wide() const { return path_; }
    std::wstring wideFile(std::wstring_view name) const {
        return path_ + L"\\" + std::wstring(name);
    }
    /// The folder's path as the engine takes it (the temporary folder's path is ASCII).
    Text text() const;
    Text file(const char* name) const;

private:
    std::wstring path_;
};

/// The names in a folder, "." and ".." left out, in the order the system gives them.
std::vector<std::wstring> namesIn(const std::wstring& folder);
/// The file's bytes (its first 64 KiB), or "<missing>" when it cannot be opened.
std::string contentOf(const std::wstring& path);
/// Creates or replaces the file with these bytes; false when it cannot be written.
bool put(const std::wstring& path, std::string_view bytes);

}  // namespace pelloran::testing
