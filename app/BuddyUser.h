// The contact list's promotional "buddy" entry (jid "BUDDY:buddy", user type 6): a pseudo contact that
// invites the user to call friends who have no account and carries the service's latest promotional
// video message. The main window makes it at most once a session, under the user name "buddy".
#pragma once

#include "model/GUIUser.h"

class CBuddyUser : public CGUIUser {
public:
    // Whether a promotional video message of the buddy exists. It is the contact's waiting-message
    // mark, which the contact tree draws on the entry (a buddy made elsewhere as a plain contact, as a
    // stored video message's sender, carries the same mark).
    bool HasBuddyMessage() const { return m_bHasVideoMessage != 0; }
    void SetHasBuddyMessage(bool has) { m_bHasVideoMessage = has ? 1 : 0; }
};
