#pragma once

#include <array>
#include <optional>
#include <utility>

#include "run/window.h"
#include "ui/window/layout.h"
#include "values/text.h"

namespace pelloran::window {

/// What setText last put into each edit box and how the box showed it, so that reading the box
/// back gives the very bytes set while the user has not changed them, even bytes that are not
/// valid GBK. `Shown` is the platform's string.
template <class Shown>
class TextsLastSet {
public:
    /// Keeps `bytes`, shown as `shown`; returns what the box is to show.
    const Shown& keep(EditBox box, const Text& bytes, Shown shown) {
        return set_[slot(box)].emplace(Entry{bytes, std::move(shown)}).shown;
    }
    /// The box was given a text that reads back through the strict conversion.
    void forget(EditBox box) { set_[slot(box)].reset(); }
    /// The bytes last set, if the box still shows them.
    std::optional<Text> unchanged(EditBox box, const Shown& shownNow) const {
        const std::optional<Entry>& entry = set_[slot(box)];
        if (entry && entry->shown == shownNow) return entry->bytes;
        return std::nullopt;
    }

private:
    struct Entry {
        Text bytes;
        Shown shown;
    };
    std::array<std::optional<Entry>, kEditBoxes.size()> set_;
};

}  // namespace pelloran::window
