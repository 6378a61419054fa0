#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "values/text.h"

// How on-disk names (bytes, usually UTF-8, sometimes GBK from Windows) become GBK texts and
// back, and how a folder's names are matched and ordered.
namespace pelloran {

/// The GBK text a folder listing shows for an on-disk name.
struct ListedName {
    Text text;
    bool lossy = false;  // some character or byte showed as '?': the text cannot be opened
};

/// UTF-8 names become their GBK text, names that are not UTF-8 but are GBK stay as they are,
/// anything else shows each character GBK cannot hold and each stray byte as '?'.
ListedName listedName(std::string_view onDisk);

/// The on-disk names whose listing gives `component` without loss, best guess first: its UTF-8
/// spelling, and its GBK bytes when those are not UTF-8 themselves. Empty when none can.
std::vector<std::string> spellingsOf(const Text& component);

/// The name as UTF-16 with letters folded to upper case: the key the listing is ordered by.
std::u16string orderKey(std::string_view onDisk);

/// The listing's order: by order key, then by the on-disk bytes so that the order is total.
bool listedBefore(const std::u16string& keyA, std::string_view nameA, const std::u16string& keyB,
                  std::string_view nameB) noexcept;

}  // namespace pelloran
