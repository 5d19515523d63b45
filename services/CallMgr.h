// The one way for code below call control to reach the call manager: the balance it bills telephone
// calls against, the counts of the running call and dropping every call. The call manager registers
// itself when it is built and removes itself when it goes; before that there is no call to ask about.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

struct ICallMgr {
    // The telephone credit: the total, and the amount added to it while a call runs.
    virtual void SetCredits(float total, float added) = 0;
    // The remaining telephone credit; 0 when none is left.
    virtual float GetCredits() = 0;
    // Ends every running call.
    virtual void DropAllCalls() = 0;
    // Participants of the call that are accounts of the service.
    virtual DWORD GetRegularUsersCount() = 0;
    // The other party of a one-on-one call (empty without one).
    virtual std::u16string GetCallPeerName() = 0;

protected:
    ~ICallMgr() = default;
};

// Registers (or, with null, removes) the call manager. Not owned. GUI thread.
void SetCallMgr(ICallMgr* mgr);
// The registered call manager, or null.
ICallMgr* GetCallMgr();
