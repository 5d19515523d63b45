#pragma once
// The numbers the main window's files share: its timers, its tray icon, a contact's blocked flag, the
// camera check's purpose of a call and the statistic of a call started from the web. One file sets a
// timer or flag and another answers it, so each number is defined here once.

#include "platform/win/WinTypes.h"

// The main window's timers.
constexpr UINT_PTR kTimerSignInAnimation = 1, kTimerResubscribe = 8, kTimerJabberReconnect = 11,
                   kTimerUpdatePeriod = 12, kTimerGracePeriod = 13, kTimerResumeReconnect = 14,
                   kTimerBuddyMessage = 15, kTimerFacebookFriends = 17, kTimerPushableRosters = 18;
// The tray icon's id.
constexpr UINT kTrayIconId = 101;
// A contact's subscription flag of a blocked contact.
constexpr DWORD kSubscriptionBlocked = 0x8;
// The camera check's purpose of a call being started.
constexpr int kPurposeStartCall = 35;
// The statistic of a call started from the web.
constexpr WPARAM kStatisticWebCallStart = 223;
