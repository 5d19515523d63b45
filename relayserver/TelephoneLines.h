// The calls to telephone numbers that a relay server's users place: the telephone messages
// (PHONE_MAKE_CALL to PHONE_PLAY_DTMF) the server itself does not handle, and the leaving of a user
// whose lines end with it. The server hosts no telephone lines of its own; a program that puts calls
// through to telephones installs its lines (CAvsServer::SetTelephoneLines). Without them, these
// messages are dropped.
#pragma once

#include "netutils/AvsMsg.h"
#include "runtime/ObjPtr.h"

class CUserBase;

class ITelephoneLines {
public:
    virtual ~ITelephoneLines() = default;
    // A telephone message from `caller`, the logged-in user of the connection it came on (a call
    // placed in another user's name never gets here). The server's private thread.
    virtual void OnPhoneMsg(CObjPtr<CUserBase> caller, CObjPtr<CAvsMsg> message) = 0;
    // `caller` logged out or lost its connection. Any thread.
    virtual void OnCallerLeft(CObjPtr<CUserBase> caller) = 0;
};
