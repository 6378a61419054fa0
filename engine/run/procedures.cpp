#include "run/procedures.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "charsets/encoding.h"

namespace pelloran {

Procedures::Procedures(WindowOperations& window, Dialogs& dialogs,
                       std::function<void()> keepResponsive, FileAccess files)
    : dialogs_(dialogs),
      files_(std::move(files)),
      listing_(window, dialogs, listed_, files_),
      replacement_(window, dialogs, listed_, currentFilePath_, files_, std::move(keepResponsive)) {}

void Procedures::listFolderAt(std::string_view folderUtf8) {
    // The chooser can only return a folder; a typed path can name anything. An empty list
    // would not tell a mistyped path from an empty folder, so that is said instead.
    std::error_code error;
    const std::filesystem::path path(std::u8string(folderUtf8.begin(), folderUtf8.end()));
    if (folderUtf8.empty() || !std::filesystem::is_directory(path, error)) {
        bool lossy = false;
        dialogs_.showMessage(
            concat(gbkFromUtf8Lossy(folderUtf8, lossy), gbkLiteral("不是文件夹或不存在")));
        return;
    }
    listing_.list(folderUtf8);
}

}  // namespace pelloran
