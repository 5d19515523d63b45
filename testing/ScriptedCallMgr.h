// A scripted call manager for the folders below call control: it answers from its fields, counts what
// it was asked to do and is the registered call manager for as long as it lives.
#pragma once

#include "services/CallMgr.h"

#include <string>
#include <utility>
#include <vector>

namespace velmo_test {

class ScriptedCallMgr : public ICallMgr {
public:
    ScriptedCallMgr() : m_pPrevious(GetCallMgr()) { SetCallMgr(this); }
    ~ScriptedCallMgr() { SetCallMgr(m_pPrevious); }
    ScriptedCallMgr(const ScriptedCallMgr&) = delete;
    ScriptedCallMgr& operator=(const ScriptedCallMgr&) = delete;

    // Both copies of each balance, as the real call manager keeps them.
    float accountMoney = 0.0f;
    float callMoney = 0.0f;
    DWORD accountIncludedMs = 0;
    DWORD callIncludedMs = 0;
    bool dropGuard = false;
    DWORD regularUsers = 0;
    std::u16string peerName;
    int peerKind = kCallPeerNone;
    int drops = 0;
    int lowerings = 0;
    // Every (total, added) pair SetCredits was given, in order.
    std::vector<std::pair<float, float>> creditsSet;

    void SetCredits(float total, float added) override
    {
        creditsSet.emplace_back(total, added);
        if (added > 0) {
            accountMoney += added;
            callMoney += added;
        } else {
            accountMoney = callMoney = total;
        }
    }
    float GetCredits() override { return callMoney > 0 ? callMoney : 0.0f; }
    float GetMoneyBalance() override { return callMoney; }
    void SetIncludedTime(DWORD milliseconds) override { accountIncludedMs = callIncludedMs = milliseconds; }
    DWORD GetIncludedTime() override { return callIncludedMs; }
    void LowerBalances(DWORD includedMs, float money) override
    {
        ++lowerings;
        LowerBalance(accountIncludedMs, includedMs);
        LowerBalance(callIncludedMs, includedMs);
        LowerBalance(accountMoney, money);
        LowerBalance(callMoney, money);
    }
    bool IsDropGuarded() override { return dropGuard; }
    void DropAllCalls() override { ++drops; }
    DWORD GetRegularUsersCount() override { return regularUsers; }
    std::u16string GetCallPeerName(int& kind) override
    {
        kind = peerKind;
        return peerName;
    }
    // The added telephone line's billing.
    float addCallerRate = 0.0f;
    bool addCallerCharged = false;
    float GetAddCallerRate() override { return addCallerRate; }
    bool IsAddCallerCharged() override { return addCallerCharged; }
    // The current call's telephone time handed to the next reading, then 0.
    DWORD phoneTime = 0;
    DWORD GetCurrentCallPhoneTime() override { return std::exchange(phoneTime, 0); }

private:
    ICallMgr* const m_pPrevious;
};

} // namespace velmo_test
