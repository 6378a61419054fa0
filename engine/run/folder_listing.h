#pragma once

#include <string_view>

#include "files/file_access.h"
#include "run/window.h"

namespace pelloran {

/// What 选择文件夹 does: asks for a folder, shows it in 编辑框3 and lists its .txt files.
class FolderListing {
public:
    FolderListing(WindowOperations& window, Dialogs& dialogs, ListedFolder& listed,
                  FileAccess& files)
        : window_(window), dialogs_(dialogs), listed_(listed), files_(files) {}

    /// Replaces the folder text and the whole list with those of the folder the user chooses.
    void run();
    /// As run, for a folder already known (UTF-8, as the chooser gives it).
    void list(std::string_view folderUtf8);

private:
    WindowOperations& window_;
    Dialogs& dialogs_;
    ListedFolder& listed_;
    FileAccess& files_;
};

}  // namespace pelloran
