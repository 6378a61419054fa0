/*
 * Keeps in memory what the procedures do to the window and the dialogs, so a test can set box
 * texts and the folder the chooser returns, then inspect list items, messages and chooser titles.
 * FakeWindow holds one text and one unrepresentable flag per edit box. FakeDialogs records each
 * message and title and hands back nextFolder from every chooseFolder call.
 */
#pragma once

// Stand-ins for the window and the dialogs (FakeWindow, FakeDialogs), so the procedures run
// without a screen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charsets/encoding.h"
#include "run/window.h"

namespace pelloran::testing {

class FakeWindow : public WindowOperations {
public:
    std::optional<Text> getText(EditBox box) const override {
        ++getTextCalls;
        // A flagged box reads as nullopt, as if its text had no GBK form; getTextCalls counts
        // every read, these included.
        if (unrepresentable[index(box)]) return std::nullopt;
        return boxes[index(box)];
    }
    void setText(EditBox box, const Text& text) override {
        boxes[index(box)] = text;
        unrepresentable[index(box)] = false;
    }
    void setTextUtf8(EditBox box, std::string_view utf8) override {
        std::optional<Text> gbk = gbkFromUtf8(utf8);
        // When the conversion fails the box is emptied through setText, which clears the flag, so
        // the flag must be set after that call.
        setText(box, gbk.value_or(Text()));
        unrepresentable[index(box)] = !gbk;
    }
    int itemCount() const override { return static_cast<int>(items.size()); }
    Text itemText(int i) const override {
        // An index out of range gives an empty Text instead of failing.
        return i >= 0 && i < itemCount() ? items[static_cast<std::size_t>(i)] : Text();
    }
    int addItem(const Text& text) override {
        items.push_back(text);
        return itemCount() - 1;
    }
    void clearItems() override { items.clear(); }

    /// Makes a box hold a text GBK cannot represent.
    void setUnrepresentable(EditBox box) { unrepresentable[index(box)] = true; }

    // Indexed by the EditBox value cast to size_t, one entry for each of three boxes.
    Text boxes[3];
    bool unrepresentable[3] = {false, false, false};
    std::vector<Text> items;
    mutable int getTextCalls = 0;

private:
    static std::size_t index(EditBox box) { return static_cast<std::size_t>(box); }
};

class FakeDialogs : public Dialogs {
public:
    void showMessage(const Text& message) override { messages.push_back(message); }
    std::string chooseFolder(const Text& title) override {
        titles.push_back(title);
        return nextFolder;
    }

    std::vector<Text> messages;
    std::vector<Text> titles;
    std::string nextFolder;  // UTF-8; empty means the user cancelled
};

}  // namespace pelloran::testing
