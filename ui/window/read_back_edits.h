#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "run/window.h"
#include "ui/window/layout.h"
#include "values/text.h"

namespace pelloran::window {

/// The edit boxes' side of WindowOperations, the same on every window: reading a box back gives
/// the very bytes setText put there while the box still shows them, even bytes that are not
/// valid GBK; anything else reads through the strict conversion. `Shown` is the platform's
/// string; the window supplies the box and the conversions.
template <class Shown>
class ReadBackEdits : public WindowOperations {
public:
    std::optional<Text> getText(EditBox box) const final {
        const Shown shown = boxText(box);
        const std::optional<Entry>& set = set_[slot(box)];
        if (set && set->shown == shown) return set->bytes;
        return gbkOf(shown);
    }
    void setText(EditBox box, const Text& text) final {
        setBoxText(box, set_[slot(box)].emplace(Entry{text, displayed(text)}).shown);
    }
    void setTextUtf8(EditBox box, std::string_view utf8) final {
        // Reading back goes through the strict conversion, which refuses what GBK cannot hold.
        set_[slot(box)].reset();
        setBoxText(box, displayedUtf8(utf8));
    }

protected:
    /// What the box shows now; shows a text in it.
    virtual Shown boxText(EditBox box) const = 0;
    virtual void setBoxText(EditBox box, const Shown& text) = 0;
    /// GBK bytes as shown, each byte GBK cannot read as a stand-in character.
    virtual Shown displayed(const Text& gbk) const = 0;
    /// A UTF-8 text as shown.
    virtual Shown displayedUtf8(std::string_view utf8) const = 0;
    /// A shown text as GBK; nothing when GBK cannot hold it.
    virtual std::optional<Text> gbkOf(const Shown& shown) const = 0;

private:
    struct Entry {
        Text bytes;
        Shown shown;
    };
    std::array<std::optional<Entry>, kEditBoxes.size()> set_;
};

}  // namespace pelloran::window
