// What a sign-in reply tells the main window itself (rather than the global parameters): the banner
// address of each module window with the word of bits that enables the user's parameters on them and
// the package number they carry, the welcome pop-up the service asks for, the contact-list and
// invitation limits, and the period of the pushable-roster question. The sign-in pane reads them
// from each reply it takes (model/SignInSessionReader.h) and hands them to the main window.
#pragma once

#include "platform/win/WinTypes.h"

#include <map>
#include <string>

struct SignInSessionValues {
    // The most banner addresses one reply may give: the module ids of the banner map end below it.
    static constexpr int kMaxBannerModules = 64;

    // Module id (enModules) to banner address, as the reply's "banners" element lists them.
    std::map<int, std::u16string> bannerUrls;
    // The banners element's enable word and package number; kept from before when not given.
    bool hasBannerFlags = false;
    DWORD bannerFlags = 0;
    bool hasPackage = false;
    int32_t package = 0;
    // The version element's welcome pop-up: whether the service asked for it, its version and page.
    bool hasWelcome = false;
    bool showWelcome = false;
    int32_t welcomeVersion = -1;
    std::u16string welcomePageId;
    // The params element's limits and push period (minutes); 0: not given.
    int32_t rosterMaxAllowed = 0;
    int32_t unknownMaxAllowed = 0;
    int32_t inviteMax = 0;
    int32_t pushablePeriodMinutes = 0;
    // 1 when the sign-in pane found a newer version than this one among those the service accepts:
    // the update notice follows the sign-in.
    int updateFlag = 0;
};
