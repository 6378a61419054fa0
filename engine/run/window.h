#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "values/text.h"

namespace pelloran {

/// The three edit boxes of the main window.
enum class EditBox {
    search,       // 编辑框1
    replacement,  // 编辑框2
    folder,       // 编辑框3
};

/// What the procedures may do with the main window; everything else they cannot see.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    /// The box's whole text in GBK; nothing when it holds a character GBK cannot hold.
    virtual std::optional<Text> getText(EditBox box) const = 0;
    /// Replaces the box's text.
    virtual void setText(EditBox box, const Text& text) = 0;
    /// Shows a UTF-8 text as it is, even one GBK cannot hold (getText then gives nothing).
    virtual void setTextUtf8(EditBox box, std::string_view utf8) = 0;
    /// Number of items of 列表框1.
    virtual int itemCount() const = 0;
    /// The item at a 0-based index; the empty text outside the list.
    virtual Text itemText(int index) const = 0;
    /// Adds an item at the end of 列表框1 and returns its index (-1 when refused).
    virtual int addItem(const Text& text) = 0;
    /// Removes every item of 列表框1.
    virtual void clearItems() = 0;
};

/// The two dialogs the procedures use to talk to the user.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// A modal box captioned "信息：" with one OK button; returns when dismissed.
    virtual void showMessage(const Text& message) = 0;
    /// The folder the user chose, as the user sees it (UTF-8); empty on cancel.
    virtual std::string chooseFolder(const Text& title) = 0;
};

/// The folder the list box was last filled from; the run works on that folder only.
struct ListedFolder {
    Text folder;
};

}  // namespace pelloran
