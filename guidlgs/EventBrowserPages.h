// The pages of the call window: the pre-roll and side-car pages around a call, the watch-together
// search and player pages (the player also shows the in-call ads), and the report-abuse page. Each is
// made with its owner and address and loads the address when its window is created.
#pragma once

#include "guidlgs/EventBrowser.h"

class CEventBrowserPreRoll : public CEventBrowser {
public:
    CEventBrowserPreRoll(win::ui::Window* owner, std::u16string address);
};

class CEventBrowserSideCar : public CEventBrowser {
public:
    CEventBrowserSideCar(win::ui::Window* owner, std::u16string address);
};

// Clicks: "videochosen" 1090 (its "movieId", "movieUrl", "movieName" and "postOG" as a
// CWatchTogetherVideo; nothing without a movie id), "fblogin" 4294.
class CEventBrowserWatchTogetherSearch : public CEventBrowser {
public:
    CEventBrowserWatchTogetherSearch(win::ui::Window* owner, std::u16string address);
};

// Kind 10; the owner sets 12 while a shared ad plays. Clicks: "startwatchtogethersearch" 1089,
// "player_event" 1088 (its value, when not empty), "volume_event" 1094 (value x 100), "posted_og" 4298
// (its value), "closew2gwin" 4300, "player_rtm_state" 1095 (its "state", "code" and "movieId"),
// "unmute_event" 1096.
class CEventBrowserWatchTogetherPlayer : public CEventBrowser {
public:
    CEventBrowserWatchTogetherPlayer(win::ui::Window* owner, std::u16string address);
};

// Kind 7; a click on "hdnCancel" posts WM_REPORT_ABUSE_CANCEL.
class CEventBrowserReportAbuse : public CEventBrowser {
public:
    CEventBrowserReportAbuse(win::ui::Window* owner, std::u16string address);
};
