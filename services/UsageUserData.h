// What the usage statistics and the call billing tracker need of the application model: the signed-in
// user's folder and bookkeeping values, the adapter's address and the translated calendar names. The
// model implements it and registers it at start-up; services never reach into the model itself.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

struct IUsageUserData {
    // "<user data>/Velmo Details/Users/<signed-in user>", made when missing; empty when nobody is
    // signed in.
    virtual std::u16string GetCurrentUserFolder() = 0;
    // The first network adapter's hardware address text; empty without an adapter.
    virtual std::u16string GetMacAddressText() = 0;

    // The signed-in user's statistics-already-sent flag.
    virtual DWORD GetStatisticsSent() = 0;
    virtual void SetStatisticsSent(DWORD value) = 0;

    // The signed-in user's billed time (ms) and money that the service has not yet confirmed.
    virtual void GetInProcess(DWORD& ms, float& money) = 0;
    virtual void SetInProcess(DWORD ms, float money) = 0;

    // 0 or more when the two ids name the same user.
    virtual int IsSameUserId(std::u16string_view a, std::u16string_view b) = 0;
    // A calendar name ("Jan", "Mon") through the translation catalogue.
    virtual std::u16string Translate(std::u16string_view text) = 0;

protected:
    ~IUsageUserData() = default;
};

// Registers (or, with null, removes) the model's side. Not owned.
void SetUsageUserData(IUsageUserData* source);
// The registered model side, or null.
IUsageUserData* GetUsageUserData();
