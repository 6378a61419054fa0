/*
 * Makes a unique folder with mkdtemp, under the system's temporary folder by default, aborting
 * when it cannot. The destructor gives the owner full permissions on each folder again before
 * removing the tree, ignoring every error.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pelloran::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() : TempFolder(fs::temp_directory_path().string()) {}

TempFolder::TempFolder(const std::string& base) {
    std::string pattern = base + "/pelloran-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    const auto writable = [&](const fs::path& folder) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    };
    writable(path_);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Symbolic links to folders are skipped, so nothing outside the tree changes permissions.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) writable(it->path());
    }
    fs::remove_all(path_, ignored);
}

}  // namespace pelloran::testing
