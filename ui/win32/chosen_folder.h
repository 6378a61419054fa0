#pragma once

// The file-system path of the folder chosen in the shell's chooser, checked against the item
// itself: the shell's own path calls may cut a long path at MAX_PATH, and a cut path can name
// another folder that exists.

// shlobj.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <memory>
#include <string>

namespace pelloran {

struct ItemIdFree {
    void operator()(ITEMIDLIST* item) const noexcept { ::CoTaskMemFree(item); }
};
/// An item identifier list the shell allocated, freed with its allocator.
using ItemId = std::unique_ptr<ITEMIDLIST, ItemIdFree>;

/// Releases a COM object held in a std::unique_ptr.
struct ComRelease {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};

/// What can be had of a chosen item's path.
struct ChosenPath {
    enum class Outcome {
        whole,     // `path` names the chosen folder itself
        none,      // the item has no file-system path (a virtual folder)
        notWhole,  // it has one, but no path that leads back to it could be made
    };
    Outcome outcome = Outcome::none;
    std::wstring path;
};

/// The path of `item`, checked: the shell's own when it parses back into the item or is the
/// one the item's levels spell (each level's parsing name within its parent), else the one the
/// levels spell when that parses back into the item.
ChosenPath pathOfChosenItem(PCIDLIST_ABSOLUTE item);

}  // namespace pelloran
