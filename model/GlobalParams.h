// The process-wide parameters of the client: what the service tells it at sign-in (feature switches,
// social-network links, watch-together and in-call advertising, support number, abuse and picture
// links), what the user's stored values add after sign-in, and what the client fills later (invite
// texts per language, invite networks, the referral cookie). Used on the GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "model/EMail.h"
#include "model/VelmoCookieClient.h"
#include "runtime/ObjPtr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TwitterParams {
    std::u16string m_sLink;              // copy of "linkinvite"
    std::u16string m_sLinkLogin;
    std::u16string m_sLinkInvite;
    std::u16string m_sAccessToken;       // never logged
    std::u16string m_sAccessTokenSecret; // never logged
    std::u16string m_sTwitterId;
    std::u16string m_sFriends;
    std::u16string m_sFriendsView;
};

struct YouTubeParams {
    std::u16string m_sUser;
    std::u16string m_sPassword; // enciphered under kMarkerYouTubePass; deciphered only for the upload URL
    std::u16string m_sLink;
    std::u16string m_sLinkLogin;
};

struct WatchTogetherParams {
    int32_t m_bEnabled = 0;
    std::u16string m_sSearchLink;
    std::u16string m_sStartLink;
    std::u16string m_sPlayerLink;
    std::u16string m_sEndMovieLink;
};

struct InCallAdParams {
    int32_t m_nBannerStartTime = 0;
    int32_t m_nBannerStartTimeAlt = 0;
    int32_t m_nWatchViewCount = 0;
    int32_t m_nAdWindowWidth = 0;
    int32_t m_nAdWindowHeight = 0;
    int32_t m_nBannerExtTime = 0;
    std::u16string m_sVideoAdUrl;
    std::u16string m_sAdCampaignId;
    std::u16string m_sBannerSrc;
    std::u16string m_sBackgroundImageSrc;
    std::u16string m_sBackgroundImageTarget;
};

struct FacebookParams {
    int32_t m_bChatNotify = 1;
    int32_t m_bDetailsError = 0;
    int32_t m_bSignedInWithFacebook = 0;
    std::u16string m_sLink;
    std::u16string m_sLinkInvite;
    std::u16string m_sDone;
    std::u16string m_sFacebookId;
    std::u16string m_sEmail;
    std::u16string m_sAccessToken; // never logged
    std::u16string m_sProfileImage;
    std::u16string m_sJson;
    std::u16string m_sName;
    std::u16string m_sAppLink;
    std::u16string m_sAppId;
    std::u16string m_sXmppDomain;
    std::u16string m_sFriends;
    std::u16string m_sNonUserFriends;
    int32_t m_nUsersRefresh = -1;
    int32_t m_nMinUsers = -1;
    int32_t m_bShow = 0;
};

struct PreCallLinks {
    std::u16string m_sGet12Way;
    std::u16string m_sCancel12Way;
    std::u16string m_sPreCallVideo;
};

// Invite texts: 8 kinds x 10 language slots, and the slot of each two-letter language code.
struct InviteMessageTable {
    enum Kind : int {
        kFacebook = 0,
        kTwitter = 1,
        kGmail = 2,
        kYahoo = 3,
        kOutlook = 4,
        kMail = 5,
        kVelmoUser = 6,
        kNonVelmoUser = 7,
    };
    static constexpr int kKinds = 8;
    static constexpr int kSlots = 10;

    std::u16string m_sTexts[kKinds][kSlots];
    std::map<std::u16string, int> m_mapLanguageToIndex;
    std::u16string m_sIndexToLanguage[kSlots];
    int m_nCount = 0;
};

// The networks the invite and import dialogs offer, by category, and an entry per network type.
class InviteNetworks {
public:
    struct Entry {
        std::u16string m_sName;
        std::u16string m_sLogoUrl;
        DWORD m_dwType = 0;
    };
    enum Category : int { kImport = 0, kInvite = 1, kInstantMessaging = 2, kSocialNetwork = 3, kCategories = 4 };

    // Takes the children "import", "invite", "im" and "sn" of the reply element (attributes "name",
    // "type", "url"); other children are skipped. A type named twice keeps its last entry.
    void ReadXml(IUnknown* element);
    void Add(Category category, Entry entry);
    void Clear();
    const std::vector<DWORD>& GetList(Category category) const { return m_lstTypes[category]; }
    const Entry* Find(DWORD type) const;
    bool IsEmpty() const { return m_mapEntries.empty(); }

private:
    std::vector<DWORD> m_lstTypes[kCategories];
    std::map<DWORD, std::unique_ptr<Entry>> m_mapEntries;
};

class CGlobalParams : public CAObject {
public:
    // The single instance, made on the first call; the process holds it, so a caller that only uses it
    // takes no reference, and one that keeps it beyond ReleaseInstance takes one.
    static CGlobalParams* GetInstance();
    // The instance when one exists, without making it; no reference added.
    static CGlobalParams* PeekInstance();
    // Gives up the process's reference: the next GetInstance makes a new instance.
    static void ReleaseInstance();
    ~CGlobalParams() override;

    std::u16string GetCookieValue(int kind) const { return m_CookieClient.GetValue(kind); }
    std::u16string GetPictureStoreUrl() const { return m_sPictureStoreUrl; }
    // A non-empty text as it is; the empty text gives "https://<web API host>/picture_store".
    void SetPictureStoreUrl(const std::u16string& url);
    std::u16string GetAbuseUrl() const { return m_sAbuseUrl; }
    // The upload page with the video site's user, the deciphered password, the account and language.
    std::u16string GetYouTubeUploadUrl(bool useLoginLink) const;
    std::u16string GetTwitterPageUrl() const;
    std::u16string GetFacebookLogoutUrl() const { return m_Facebook.m_sAppLink + u"?action=logout"; }
    std::u16string GetLinkedFacebookId() const { return m_Facebook.m_sFacebookId; }
    // Whether a web registration is to create its account in the program (0 until a setting sets it).
    int32_t m_bWebAccountCreateAccount = 0;

    // Kind 0..7 in the current UI language; empty for another kind or a language without a slot.
    std::u16string GetInviteText(int kind) const;
    // Ignored for a language without a slot or a kind outside 0..7.
    void SetInviteText(const std::u16string& language, const std::u16string& text, int kind);
    std::u16string GetInviteLanguage(int index) const;
    // The invite-messages reply: each kind element's child named by a slot's language gives its text.
    void ReadInviteTexts(IUnknown* reply);

    // The upload dialog's sign-in to the video site: the password is kept enciphered.
    void SetYouTubeCredentials(const std::u16string& user, const std::u16string& password);
    void ClearYouTubeCredentials();

    // The user-defined parameters the main window keeps for the user, by the names of UserParamNames:
    // loaded after sign-in from the stored values (a missing one counts as empty; the enciphered tokens
    // are deciphered, an empty one leaves its field; the stored Facebook token counts only without a
    // Facebook sign-in and for a linked Facebook id; a token from a Facebook sign-in wants the chat; a
    // watch counter reset by the service gives 0) and collected for saving in the order they are
    // written (the tokens enciphered; the Facebook token always, empty when there is none; a Twitter
    // value only when it is not empty).
    void LoadUserParams(const std::map<std::u16string, std::u16string>& values);
    std::vector<std::pair<std::u16string, std::u16string>> CollectUserParams() const;
    static const std::vector<const WCHAR*>& UserParamNames();

    // The main window's disconnect.
    void ResetForSignOut();
    // The installation's vendor (campaign) id: "VendorID" of the User settings, taken into
    // m_nCampaignId when it is not empty (the sign-in reply's "cid" replaces it later).
    void ReadVendorId();

    int32_t m_nPostCallDelay = 0;
    int32_t m_nPostCallCount = 0;
    int32_t m_bUserParamsLoaded = 0;
    BitmapCore* m_pLogo = nullptr; // owned
    int32_t m_nCampaignId = -1;
    int32_t m_bParlorEnabled = 1;
    int32_t m_bAdvancedSearch = 0;
    int32_t m_bShowBuddy = 1;
    int32_t m_bUserShowsBuddy = 1;
    int32_t m_bConnectFacebookChat = 0;
    TwitterParams m_Twitter;
    int32_t m_bShowTwitter = 0;
    YouTubeParams m_YouTube;
    int32_t m_bShowYouTube = 1;
    WatchTogetherParams m_WatchTogether;
    int32_t m_nWatchCount = 5;
    int32_t m_nWatchShowCounter = 0;
    // Calls accepted in this session (a watch-together hold compares the show counter with it).
    int32_t m_nCallCounter = 0;
    int32_t m_bWatchShowSearchMsg = 1;
    int32_t m_bWatchSearchShowFacebookOn = 1;
    InCallAdParams m_InCallAd;
    FacebookParams m_Facebook;
    CEMail m_Yahoo;
    CEMail m_Aol;
    CGmail m_Gmail;
    PreCallLinks m_PreCall;
    InviteMessageTable m_InviteTexts;
    int32_t m_bWebForgotPassword = 0;
    int32_t m_bPartnerDispatcher = 0;
    int32_t m_bWebCreateAccount = 0;
    std::u16string m_sSupportPhone;
    // The support center's address for signed-in users ("support_url").
    std::u16string m_sSupportUrl;
    InviteNetworks m_InviteNetworks;
    CVelmoCookieClient m_CookieClient;
    std::u16string m_sAbuseUrl;
    // The marketing pop-up of the params element: every N-th sign-in ("market_popup", 0 none) shows
    // the page "market_popup_url".
    int32_t m_nMarketPopup = 0;
    std::u16string m_sMarketPopupUrl;
    std::u16string m_sPictureStoreUrl;
    uint32_t m_nPrivacyFlags = 3;
    // Call options of the account; bit 1: calls start with the camera on.
    uint32_t m_nCallFlags = 0;
    bool m_bMultiLogin = false;

private:
    CGlobalParams();
    void LoadLogo();
    void AssignInviteSlots();
};
