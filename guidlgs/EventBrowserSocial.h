// The social-network sign-in pages: Facebook, Twitter and web mail (Gmail, Yahoo, AOL). Each stores
// what the page hands over in the global parameters and reports each step to its owner. Tokens and
// page values are never logged.
#pragma once

#include "guidlgs/EventBrowser.h"

// Kind 1. "Result" (with "Token" and "ErrorReason") posts WM_FACEBOOK_INFO; "hiddenGatewayLogout" and
// "fbstatus" WM_FACEBOOK_LOGOUT 0, "hiddenGatewayCancel" WM_FACEBOOK_LOGOUT 1; "hdnFriendsNum"
// WM_FACEBOOK_INVITE_COUNT; "returnDetails" (the "fbUsr" XML) step 1 or WM_FACEBOOK_DETAILS_ERROR;
// "hdnGetFriends" step 2; "sendRTM" step 3; "hdnGetNonVelmoFriends" step 4.
class CEventBrowserFacebook : public CEventBrowser {
public:
    CEventBrowserFacebook(win::ui::Window* owner, std::u16string address);
};

// Kind 2. "TwitterId" (with "AccessToken" and "AccessTokenSecret") step 1; "GetMyTwitterFriends" step
// 2; "GetMyTwitterFriendsView" one chunk of the friend details, step 3; "NumOfChunks" the number of
// chunks to come (the friend details start again); "Error".
class CEventBrowserTwitter : public CEventBrowser {
public:
    // The friend details kept from all chunks together, at most this many UTF-16 units.
    static constexpr size_t kMaxFriendsView = 8u << 20;
    CEventBrowserTwitter(win::ui::Window* owner, std::u16string address);
};

// Kind 9 for Gmail, 8 for Yahoo and AOL (`yahooOrAol`). "GetMyGmail", "GetMyYahoo", "GetMyAOL" the own
// account id, step 1; "GetGmailContacts", "GetYahooContacts", "GetAOLContacts" the contact list, step
// 2; "GetMyGmailToken" the Gmail access token, step 3; "Error"; "hdnClosed".
class CEventBrowserMail : public CEventBrowser {
public:
    CEventBrowserMail(win::ui::Window* owner, BOOL yahooOrAol, std::u16string address);
};
