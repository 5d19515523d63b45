// Test support: the main window's contact look-up answered from the user directory, making a contact
// it does not know, with a reference for the caller (as the main window hands them out).
#pragma once

#include "model/GUIUsers.h"

#include <string>

namespace guidlgs_tests {

inline CGUIUser* DirectoryUserById(const std::u16string& id)
{
    int created = 0;
    CObjPtr<CGUIUser> u = GetOrCreateUser(id, created, true);
    if (u)
        u->AddRefObj(); // the caller's reference
    return u.Get();
}

} // namespace guidlgs_tests
