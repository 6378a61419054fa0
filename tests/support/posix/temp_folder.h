#pragma once

// A fresh folder for one case, removed with everything in it when the case ends.

#include <string>
#include <string_view>

namespace pelloran::testing {

class TempFolder {
public:
    /// Under the system's temporary folder.
    TempFolder();
    /// Under `base`, for cases that need a particular file system.
    explicit TempFolder(const std::string& base);
    /// Write permission is given back to every folder inside first, so a case that took it
    /// away still leaves nothing behind.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

}  // namespace pelloran::testing
