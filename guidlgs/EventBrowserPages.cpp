#include "guidlgs/EventBrowserPages.h"

#include "runtime/Log.h"

#include <cmath>
#include <memory>

CEventBrowserPreRoll::CEventBrowserPreRoll(win::ui::Window* owner, std::u16string address)
    : CEventBrowser(owner, std::move(address), PAGE_KIND_PRE_ROLL)
{
}

CEventBrowserSideCar::CEventBrowserSideCar(win::ui::Window* owner, std::u16string address)
    : CEventBrowser(owner, std::move(address), PAGE_KIND_SIDE_CAR)
{
}

CEventBrowserWatchTogetherSearch::CEventBrowserWatchTogetherSearch(win::ui::Window* owner, std::u16string address)
    : CEventBrowser(owner, std::move(address), PAGE_KIND_WATCH_TOGETHER_SEARCH)
{
    BindElement(
        u"videochosen",
        [this](const CPageElementEvent& e) {
            LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherSearch::OnVideoChosen() - caught the event");
            auto video = std::make_shared<CWatchTogetherVideo>(CWatchTogetherVideo{
                e.Attribute(u"movieId"), e.Attribute(u"movieUrl"), e.Attribute(u"movieName"), e.Attribute(u"postOG")});
            if (!video->movieId.empty())
                PostPayloadToOwner(WM_WT_VIDEO_CHOSEN, 0, std::move(video));
        },
        {u"movieId", u"movieUrl", u"movieName", u"postOG"});
    BindElement(u"fblogin", [this](const CPageElementEvent&) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherSearch::OnFacebookLogin() - caught the event");
        PostToOwner(WM_WT_FACEBOOK_LOGIN);
    });
}

CEventBrowserWatchTogetherPlayer::CEventBrowserWatchTogetherPlayer(win::ui::Window* owner, std::u16string address)
    : CEventBrowser(owner, std::move(address), PAGE_KIND_WATCH_TOGETHER_PLAYER)
{
    BindElement(u"startwatchtogethersearch", [this](const CPageElementEvent&) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherPlayer::OnStartWatchTogetherSearch() - caught the event");
        PostToOwner(WM_WT_START_SEARCH);
    });
    BindElement(u"player_event", [this](const CPageElementEvent& e) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherPlayer::OnPlayerEvent() - caught the event");
        if (!e.value.empty())
            PostPayloadToOwner(WM_WT_PLAYER_EVENT, 0, std::make_shared<std::u16string>(e.value));
    });
    BindElement(u"volume_event", [this](const CPageElementEvent& e) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherPlayer::OnVolumeEvent() - caught the event");
        PostToOwner(WM_WT_PLAYER_VOLUME, static_cast<WPARAM>(static_cast<LONG>(std::lround(PageNumber(e.value) * 100))));
    });
    BindElement(u"posted_og", [this](const CPageElementEvent& e) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherPlayer::OnPostedOpenGraph() - caught the event");
        PostPayloadToOwner(WM_VC_PLAYER_COMMAND_TEXT, 0, std::make_shared<std::u16string>(e.value));
    });
    BindElement(u"closew2gwin", [this](const CPageElementEvent&) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherPlayer::OnCloseWindow() - caught the event");
        PostToOwner(WM_WT_CLOSE);
    });
    BindElement(
        u"player_rtm_state",
        [this](const CPageElementEvent& e) {
            LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherPlayer::OnPlayerRtmState() - caught the event");
            PostPayloadToOwner(WM_WT_PLAYER_RTM_STATE, 0,
                               std::make_shared<CPlayerRtmState>(
                                   CPlayerRtmState{e.Attribute(u"state"), e.Attribute(u"code"), e.Attribute(u"movieId")}));
        },
        {u"state", u"code", u"movieId"});
    BindElement(u"unmute_event", [this](const CPageElementEvent&) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowserWatchTogetherPlayer::OnUnmute() - caught the event");
        PostToOwner(WM_WT_UNMUTE);
    });
}

CEventBrowserReportAbuse::CEventBrowserReportAbuse(win::ui::Window* owner, std::u16string address)
    : CEventBrowser(owner, std::move(address), PAGE_KIND_REPORT_ABUSE)
{
    BindElement(u"hdnCancel", [this](const CPageElementEvent&) {
        PostToOwner(WM_REPORT_ABUSE_CANCEL);
        LogWrite(LOG_SITE("guts", LOG_INFO),
                 u"CEventBrowserReportAbuse::OnReportAbuseCancel() - received cancel from REport Abuse");
    });
}
