// The offers the main window makes about the people of a call or chat that just ended: social-network
// contacts whose service account is not a contact yet, a dialled participant's phone-book link moved
// onto the service user of its entry, and the users the after-call action is for.
#pragma once

#include "model/GUIUsers.h"
#include "runtime/ObjPtr.h"

#include <string>
#include <utility>
#include <vector>

class CGUIUser;
class CVelmoDlg;

namespace closing_offers {

// A social-network contact to invite: it has a linked service account, the extended roster holds the
// pair for its user name, and the linked account is not a contact (or unknown here).
bool IsSocialContactToInvite(CVelmoDlg& dlg, CGUIUser& social);

// For a participant linked to a phone-book entry: the service user of that entry ("-" followed by the
// entry's JID) takes the participant's name when it has none, and the participant's phone-book link
// when it has none of its own. The service user, or null when the participant has no link or the
// service user is unknown.
CObjPtr<CGUIUser> TakeOverPhoneBookLink(CVelmoDlg& dlg, CGUIUser& participant);

// The users the after-call action is for, from the call's users: social-network chat users left out,
// and a user of the social network's XMPP domain replaced by its service user ("-" and its user name).
// `social` tells whether such a replacement happened (the action is then a chat).
struct AfterCallUsers {
    CObjPtr<CGUIUsers> users;
    bool social = false;
};
AfterCallUsers UsersForAfterCall(CVelmoDlg& dlg,
                                 const std::vector<std::pair<std::u16string, CObjPtr<CGUIUser>>>& callUsers);

} // namespace closing_offers
