#pragma once

// Who besides its user may reach a folder of the journal, as the folder's access list tells.

#include <windows.h>

namespace pelloran::journal {

struct AccessByOthers {
    bool read = false;    // enter or list it
    bool write = false;   // add, change or remove what it holds
    bool rename = false;  // remove or rename what it holds, or change who may

    friend bool operator==(const AccessByOthers&, const AccessByOthers&) = default;
};

/// What `acl` lets anyone do but `user`, `owner` (the owner the user's token gives what it
/// makes), the system and administrators. `heldFolder` is the journal's own folder, where
/// entries handed down to the files it holds count too.
AccessByOthers accessByOthers(PACL acl, PSID user, PSID owner, bool heldFolder);

}  // namespace pelloran::journal
