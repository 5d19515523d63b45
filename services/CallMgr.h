// The one way for code below call control to reach the call manager: the balances that paid call
// features are billed against, the counts and the name of the running call and dropping every call.
// The call manager registers itself when it is built and removes itself when it goes; before that
// there is no call to ask about.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// What kind of call runs (GetCallPeerName).
enum CallPeerKind : int {
    kCallPeerNone = 0,
    kCallPeerOneOnOne = 1,
    kCallPeerConference = 2,
    kCallPeerRoom = 3,
};

struct ICallMgr {
    // The money balance (telephone credit) comes in two copies: the account's balance as the service
    // reported it, and the running call's balance. Both follow every change; the call's copy is the one
    // read while calls run.
    // The total, and the amount added to it while a call runs.
    virtual void SetCredits(float total, float added) = 0;
    // The remaining telephone credit; 0 when none is left.
    virtual float GetCredits() = 0;
    // The money balance (the call's copy), in the account's currency.
    virtual float GetMoneyBalance() = 0;

    // The included time (milliseconds, spent before money), in the same two copies.
    virtual void SetIncludedTime(DWORD milliseconds) = 0;
    virtual DWORD GetIncludedTime() = 0;

    // Lowers both copies of the included time and of the money balance by what was spent; neither
    // goes below 0.
    virtual void LowerBalances(DWORD includedMs, float money) = 0;

    // While set, a billing failure does not drop the paid calls.
    virtual bool IsDropGuarded() = 0;

    // Ends every running call.
    virtual void DropAllCalls() = 0;
    // Participants of the call that are accounts of the service.
    virtual DWORD GetRegularUsersCount() = 0;
    // The display text of the running call (the peer, the first conference user or the room) and its
    // kind; empty and kCallPeerNone without a call.
    virtual std::u16string GetCallPeerName(int& kind) = 0;
    // The billing of the telephone line added to the running call: its rate per minute and whether it
    // is paid from credits; 0 and false without one.
    virtual float GetAddCallerRate() = 0;
    virtual bool IsAddCallerCharged() = 0;
    // The current-call record's participant time of the tested kind so far (ms), its open intervals
    // restarted so that the next reading counts from now; 0 without a call.
    virtual DWORD GetCurrentCallPhoneTime() = 0;

protected:
    ~ICallMgr() = default;
};

// Lowers a balance by what was spent, never below 0.
inline void LowerBalance(DWORD& balance, DWORD spent) { balance = balance > spent ? balance - spent : 0; }
inline void LowerBalance(float& balance, float spent) { balance = balance > spent ? balance - spent : 0.0f; }

// Registers (or, with null, removes) the call manager. Not owned. GUI thread.
void SetCallMgr(ICallMgr* mgr);
// The registered call manager, or null.
ICallMgr* GetCallMgr();
