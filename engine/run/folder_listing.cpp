#include "run/folder_listing.h"

#include <optional>
#include <string>

#include "charsets/encoding.h"

namespace pelloran {

void FolderListing::run() { list(dialogs_.chooseFolder(gbkLiteral("选择文件夹"))); }

void FolderListing::list(std::string_view chosen) {
    // Shown as chosen, even a folder GBK cannot hold, so the user sees what was picked.
    window_.setTextUtf8(EditBox::folder, chosen);
    window_.clearItems();
    listed_.folder = Text();

    // Read back from the box, which is where the run will look for it too. An empty folder
    // (a cancelled chooser) lists nothing rather than some folder the user never chose.
    const std::optional<Text> folder = window_.getText(EditBox::folder);
    if (!folder) {
        // Otherwise the empty list would go unexplained until the run asks for a folder.
        dialogs_.showMessage(gbkLiteral("文件夹路径含有GBK无法表示的字符"));
        return;
    }
    if (isEmpty(*folder)) return;

    FindState search;
    bool listedAny = false;
    for (Text name = files_.findFile(
             concat(*folder, Text(std::string(1, kPathSeparator) + "*.txt")), std::nullopt, search);
         !isEmpty(name); name = files_.findFile(Text(), std::nullopt, search)) {
        window_.addItem(name);
        listedAny = true;
    }
    files_.closeFind(search);
    if (listedAny) listed_.folder = *folder;
}

}  // namespace pelloran
