// The users that the desktop command handlers name: found through the main window, and read from
// the lists of a command text.
#pragma once

#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"
#include "services/CmdClientReplies.h"
#include "services/MainDlg.h"

#include <functional>
#include <string>

// The user of an id (no domain) through the main window, or none.
CObjPtr<CGUIUser> CmdLookUpUser(const std::u16string& id);
// Visits each item of a list cut at any of `separators`, trimmed of white space at both ends; empty
// items are skipped. The walk stops when `visit` answers false, and then answers false itself.
bool CmdForEachListItem(const std::u16string& list, const char16_t* separators,
                        const std::function<bool(const std::u16string& item)>& visit);
// Whether a contact of this presence takes part in a chat now: busy, online or away.
inline bool CmdIsReachable(int presence)
{
    return presence == PRESENCE_BUSY || presence == PRESENCE_ONLINE || presence == PRESENCE_AWAY;
}
// The main window for a command that needs its rest and a signed-in user: null after error 3 for an
// empty rest or error 4 while nobody is signed in.
IMainDlgHost* CmdSignedInHost(ICmdClientReplies& client, const std::u16string& rest);
