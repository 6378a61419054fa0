#include "run/procedures.h"

#include <filesystem>
#include <optional>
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
    // Asked of the file layer, on the GBK name the listing opens. A path GBK cannot hold has
    // no other spelling and the listing opens nothing by it: only whether it exists is asked,
    // so that a missing one is told as missing.
    bool isFolder = false;
    if (const std::optional<Text> folder = gbkFromUtf8(folderUtf8)) {
        const std::optional<PathFacts> facts = files_.look(*folder);
        isFolder = facts && (facts->attributes & kDirectory) != 0;
    } else {
        std::error_code error;
        isFolder = std::filesystem::is_directory(
            std::filesystem::path(std::u8string(folderUtf8.begin(), folderUtf8.end())), error);
    }
    if (folderUtf8.empty() || !isFolder) {
        bool lossy = false;
        dialogs_.showMessage(
            concat(gbkFromUtf8Lossy(folderUtf8, lossy), gbkLiteral("不是文件夹或不存在")));
        return;
    }
    listing_.list(folderUtf8);
}

}  // namespace pelloran
