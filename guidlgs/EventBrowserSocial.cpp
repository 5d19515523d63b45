#include "guidlgs/EventBrowserSocial.h"

#include "model/GlobalParams.h"
#include "runtime/Log.h"

#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

CGlobalParams& Params() { return *CGlobalParams::GetInstance(); }

WPARAM Count(const std::u16string& value) { return static_cast<WPARAM>(std::max<long>(0, std::lround(PageNumber(value)))); }

} // namespace

CEventBrowserFacebook::CEventBrowserFacebook(win::ui::Window* owner, std::u16string address)
    : CEventBrowser(owner, std::move(address), PAGE_KIND_FACEBOOK)
{
    BindElement(
        u"Result",
        [this](const CPageElementEvent& e) {
            auto info = std::make_shared<CFacebookInfo>();
            info->m_bResult = e.value == u"1";
            info->m_sToken = e.ValueOf(u"Token");
            info->m_sErrorReason = e.ValueOf(u"ErrorReason");
            LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserFacebook::OnFacebookInfo() - result %d", info->m_bResult ? 1 : 0);
            PostPayloadToOwner(WM_FACEBOOK_INFO, 0, std::move(info));
        },
        {}, {u"Token", u"ErrorReason"});
    for (const char16_t* id : {u"hiddenGatewayLogout", u"fbstatus"})
        BindElement(id, [this](const CPageElementEvent&) { PostToOwner(WM_FACEBOOK_LOGOUT, 0); });
    BindElement(u"hiddenGatewayCancel", [this](const CPageElementEvent&) { PostToOwner(WM_FACEBOOK_LOGOUT, 1); });
    BindElement(u"hdnFriendsNum",
                [this](const CPageElementEvent& e) { PostToOwner(WM_FACEBOOK_INVITE_COUNT, Count(e.value)); });
    BindElement(u"returnDetails", [this](const CPageElementEvent& e) {
        const std::optional<CFacebookDetails> d = ParseFacebookDetails(e.value);
        if (!d) {
            LogWrite(LOG_SITE("guts", LOG_WARNING), u"CEventBrowserFacebook::OnReturnDetails() - the user details are no fbUsr XML");
            return;
        }
        FacebookParams& fb = Params().m_Facebook;
        if (d->errorMark == u"1") {
            fb.m_bDetailsError = 1;
            LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserFacebook::OnReturnDetails() - the user details carry an error");
            PostToOwner(WM_FACEBOOK_DETAILS_ERROR);
            return;
        }
        fb.m_bDetailsError = 0;
        fb.m_sFacebookId = d->id;
        fb.m_sEmail = d->email;
        fb.m_sAccessToken = d->accessToken;
        fb.m_sProfileImage = d->profileImage;
        fb.m_sJson = d->json;
        fb.m_sName = d->name;
        PostToOwner(WM_FACEBOOK_STEP, 1);
    });
    BindElement(u"hdnGetFriends", [this](const CPageElementEvent& e) {
        Params().m_Facebook.m_sFriends = e.value;
        PostToOwner(WM_FACEBOOK_STEP, 2);
    });
    BindElement(u"sendRTM", [this](const CPageElementEvent& e) { PostToOwner(WM_FACEBOOK_STEP, 3, e.value == u"true" ? 1 : 0); });
    BindElement(u"hdnGetNonVelmoFriends", [this](const CPageElementEvent& e) {
        Params().m_Facebook.m_sNonUserFriends = e.value;
        PostToOwner(WM_FACEBOOK_STEP, 4);
    });
}

CEventBrowserTwitter::CEventBrowserTwitter(win::ui::Window* owner, std::u16string address)
    : CEventBrowser(owner, std::move(address), PAGE_KIND_TWITTER)
{
    BindElement(
        u"TwitterId",
        [this](const CPageElementEvent& e) {
            TwitterParams& tw = Params().m_Twitter;
            tw.m_sTwitterId = e.value;
            tw.m_sAccessToken = e.ValueOf(u"AccessToken");
            tw.m_sAccessTokenSecret = e.ValueOf(u"AccessTokenSecret");
            PostToOwner(WM_TWITTER_STEP, 1);
        },
        {}, {u"AccessToken", u"AccessTokenSecret"});
    BindElement(u"GetMyTwitterFriends", [this](const CPageElementEvent& e) {
        Params().m_Twitter.m_sFriends = e.value;
        PostToOwner(WM_TWITTER_STEP, 2);
    });
    BindElement(u"GetMyTwitterFriendsView", [this](const CPageElementEvent& e) {
        std::u16string& view = Params().m_Twitter.m_sFriendsView;
        if (view.size() + e.value.size() > kMaxFriendsView) {
            LogWrite(LOG_SITE("guts", LOG_WARNING), u"CEventBrowserTwitter::OnFriendsView() - the friend details grew too long, chunk dropped");
            return;
        }
        view += e.value;
        PostToOwner(WM_TWITTER_STEP, 3);
    });
    BindElement(u"NumOfChunks", [this](const CPageElementEvent& e) {
        Params().m_Twitter.m_sFriendsView.clear();
        PostToOwner(WM_TWITTER_CHUNKS, Count(e.value));
    });
    BindElement(u"Error", [this](const CPageElementEvent&) { PostToOwner(WM_TWITTER_ERROR); });
}

CEventBrowserMail::CEventBrowserMail(win::ui::Window* owner, BOOL yahooOrAol, std::u16string address)
    : CEventBrowser(owner, std::move(address), yahooOrAol ? PAGE_KIND_MAIL : PAGE_KIND_GMAIL)
{
    // The record is looked up at each event: the global parameters may be made anew meanwhile.
    struct Provider {
        const char16_t* ownId;
        const char16_t* contacts;
        CEMail& (*record)();
    };
    std::vector<Provider> providers;
    if (yahooOrAol)
        providers = {{u"GetMyYahoo", u"GetYahooContacts", [] () -> CEMail& { return Params().m_Yahoo; }},
                     {u"GetMyAOL", u"GetAOLContacts", [] () -> CEMail& { return Params().m_Aol; }}};
    else
        providers = {{u"GetMyGmail", u"GetGmailContacts", [] () -> CEMail& { return Params().m_Gmail; }}};
    for (const Provider& provider : providers) {
        auto record = provider.record;
        BindElement(provider.ownId, [this, record](const CPageElementEvent& e) {
            record().m_sOwnId = e.value;
            PostToOwner(WM_MAIL_STEP, 1);
        });
        BindElement(provider.contacts, [this, record](const CPageElementEvent& e) {
            record().m_sFriends = e.value;
            PostToOwner(WM_MAIL_STEP, 2);
        });
    }
    if (!yahooOrAol) {
        BindElement(u"GetMyGmailToken", [this](const CPageElementEvent& e) {
            Params().m_Gmail.m_sAccessToken = e.value;
            PostToOwner(WM_MAIL_STEP, 3);
        });
    }
    BindElement(u"Error", [this](const CPageElementEvent&) { PostToOwner(WM_MAIL_ERROR); });
    BindElement(u"hdnClosed", [this](const CPageElementEvent&) { PostToOwner(WM_MAIL_CLOSED); });
}
