// In-call video advertisements and push-to-talk in the call window: the microphone and the player's
// volume around talk, when an ad is due and its timers, the player's silent ads on fixture ad pages of
// nginx (their reports as usage metrics read back through Python's JSON parser), the advertisement
// window beside the call window with its sound and its end, and the usage metric of the call's end.
#include "vcalldlg/web/tests/PlayerFixture.h"

#include "model/SignInReplyReaders.h"
#include "testing/XmlReply.h"

#include "platform/ui/AppBar.h"
#include "guiutils/ShRsrc.h"
#include "vcall/AVDeviceControl.h"
#include "vcall/VCUserBitmap.h"
#include "vcall/DeviceMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/PushToTalk.h"
#include "vcalldlg/AdvertisementDlg.h"
#include "vcalldlg/VCAppBar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QScreen>

using namespace player_test;

namespace {

// Call control's device side: every switch as a line, the answers from its fields.
class DeviceControl : public IAVDeviceControl {
public:
    void ActivateSpk(bool on) override { Add("spk", on); }
    void ActivateMic(bool on) override
    {
        Add("mic", on);
        micOff = !on;
    }
    void ActivateCam(bool on) override { Add("cam", on); }
    bool IsSpeakerOff() override { return speakerOff; }
    bool IsMicrophoneOff() override { return micOff; }
    bool IsCameraOff() override { return true; }
    bool IsSpeakerAvailable() override { return true; }
    bool IsMicrophoneAvailable() override { return true; }
    bool IsCameraAvailable() override { return false; }
    void SetSpkVolume(LONG) override {}
    void SetMicVolume(LONG) override {}
    void SetAudioDevice(const std::u16string&, bool) override {}
    void SetVideoDevice(const std::u16string&) override {}
    void SetCallAlert(int, bool) override {}
    void Add(const std::string& what, bool on) { calls.push_back(what + (on ? " on" : " off")); }
    bool speakerOff = false, micOff = true;
    std::vector<std::string> calls;
};

using vcalldlg_test::Count;
using vcalldlg_test::TakingDesk;

// The call window with its devices on the recording control, and the ad settings of a sign-in reply.
template <class Base>
class AdFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        this->main.dlg = reinterpret_cast<CVelmoDlg*>(&this->main);
        this->main.bannerMode = 1; // the window keeps a banner area
        InCallAdParams& ad = CGlobalParams::GetInstance()->m_InCallAd;
        ad.m_nAdWindowWidth = 640;
        ad.m_nAdWindowHeight = 360;
    }
    void TearDown() override
    {
        this->main.dlg = nullptr;
        Base::TearDown();
    }
    void Open()
    {
        this->OpenCallWindow();
        ASSERT_TRUE(this->call);
        this->call->GetDeviceMgr()->AddCallDevices(&control);
    }
    void Talk(WPARAM pressed, LPARAM button = 0)
    {
        this->call->SendMessage(WM_CALLUI_PUSH_TO_TALK, pressed, button);
        QCoreApplication::processEvents();
    }
    VelmoUI::WatchTogetherMgr& Watch() { return *this->call->GetWatchMgr(); }
    static InCallAdParams& Ad() { return CGlobalParams::GetInstance()->m_InCallAd; }
    DeviceControl control;
};

using AdCallTest = AdFixture<PlayerTest>;

// The ad pages: the campaign's page records the calls of its sound and placeholder functions and can
// be sent anywhere by the test (its requests are what the browser page intercepts).
class AdPageTest : public AdFixture<PlayerPageTest> {
protected:
    void SetUp() override
    {
        AdFixture<PlayerPageTest>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::ofstream(nginx.Dir() + "/www/ad.html")
            << "<html><head>" << kPageScript
            << "<script>var InCallAds = {player: {fadeVolume: rec('fadeVolume'),"
               " showPlaceHolder: rec('showPlaceHolder')}};\n"
               "function go(u) { location.href = u; return u; }</script>"
               "</head><body>ad</body></html>";
        Ad().m_sVideoAdUrl = Url("ad.html?site=velmo");
    }
    // The page asks for the campaign with its artwork (the ad runs), or reports a status.
    std::u16string Artwork(const std::string& campaign) const
    {
        return Url("ad.html?vcamp_id=" + campaign + "&banner_src=http%3A%2F%2Fads%2Fb.png&bkgimg_src=http%3A%2F%2Fads%2Fbg.png"
                   "&bkgimg_target=http%3A%2F%2Fads%2F");
    }
    // `answered`: waits for the page's answer (a request that closes the page's window gets none).
    void Go(CEventBrowser* page, const std::u16string& address, bool answered = true)
    {
        auto done = std::make_shared<bool>(false);
        const CJsArg arg[] = {address};
        ASSERT_EQ(page->ExecuteJSFunction(u"go", arg, 1, [done](bool, const std::u16string&) { *done = true; }), S_OK);
        if (answered) {
            ASSERT_TRUE(WaitFor([&] { return *done; }));
        }
    }
    // The recorded calls of a page once they hold `text`.
    bool PageRecorded(CEventBrowser* page, const std::string& text, std::string* last = nullptr)
    {
        auto state = std::make_shared<std::pair<std::string, bool>>();
        const bool ok = WaitFor([&] {
            if (!state->second && state->first.find(text) != std::string::npos)
                return true;
            if (!state->second) {
                state->second = true;
                page->ExecuteJSFunction(u"recorded", nullptr, 0, [state](bool, const std::u16string& v) {
                    state->first = N(v);
                    state->second = false;
                });
            }
            return false;
        });
        if (last)
            *last = state->first;
        EXPECT_TRUE(ok) << "record: " << state->first << "\nwanted: " << text;
        return ok;
    }
    CYouTubeDlg* SilentAd()
    {
        CYouTubeDlg* player = OpenPlayer();
        if (!player)
            return nullptr;
        call->GetDeviceMgr()->AddCallDevices(&control);
        player->StartAd(FALSE, FALSE);
        EXPECT_EQ(player->GetPageState(), kPlayerSilentAd);
        EXPECT_TRUE(WaitFor([&] { return player->IsPageLoaded(); }));
        EXPECT_NE(Location(player).find("/ad.html?site=velmo&lang=en"), std::string::npos) << Location(player);
        return player;
    }
};

} // namespace

// ---- Push-to-talk ---------------------------------------------------------------------------------------------

TEST_F(AdCallTest, PushToTalkOpensTheMicrophoneOnlyWhileHeldAndTheLockReachesTheStrip)
{
    Open();
    ASSERT_TRUE(call->GetPushToTalk());
    Talk(1);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"mic on"}));
    EXPECT_TRUE(Watch().IsPushToTalkPressed());
    EXPECT_EQ(Watch().GetMessageKind(), 3);
    Talk(0);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"mic on", "mic off"}));
    EXPECT_FALSE(Watch().IsPushToTalkPressed());
    EXPECT_EQ(Watch().GetMessageKind(), 6);

    // The lock: the manager and the strip's talk button are locked, the microphone open until unlocked.
    Talk(1, 1);
    EXPECT_TRUE(Watch().IsPushToTalkLocked());
    EXPECT_TRUE(call->GetPushToTalk()->TalkButton()->IsLocked());
    EXPECT_EQ(control.calls.back(), "mic on");
    Talk(0, 1);
    EXPECT_FALSE(Watch().IsPushToTalkLocked());
    EXPECT_FALSE(call->GetPushToTalk()->TalkButton()->IsLocked());
    EXPECT_EQ(control.calls.back(), "mic off");

    // The player's page says it unmuted: the speaker goes on.
    control.calls.clear();
    call->SendMessage(WM_WT_UNMUTE, 0, 0);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"spk on"}));
}

// ---- When an ad is due, and its timers ---------------------------------------------------------------------

TEST_F(AdCallTest, AnAdIsDueOnlyWithItsAddressABannerAreaAndEnoughMoviesAndItsTimersFollowTheSettings)
{
    Open();
    Ad().m_nWatchViewCount = 2;
    EXPECT_FALSE(call->IsVideoAdDue(false)) << "no ad address";
    Ad().m_sVideoAdUrl = u"http://127.0.0.1:9/ad?site=velmo";
    call->m_nMoviesStarted = 1;
    EXPECT_FALSE(call->IsVideoAdDue(false)) << "one movie of two";
    call->m_nMoviesStarted = 2;
    call->SetTimer(CVCallDlg::kTimerVideoAd, 5000);
    EXPECT_TRUE(call->IsVideoAdDue(false));
    EXPECT_TRUE(Watch().IsAdPlaying());
    EXPECT_FALSE(timers.Armed(CVCallDlg::kTimerVideoAd));
    EXPECT_FALSE(call->IsVideoAdDue(true)) << "an ad is pending";

    // The ad ends: its texts go, the banner comes back after the ext time, the next ad timer follows
    // the alternate start time; 0 leaves it stopped, and a negative delay counts as 0.
    const struct {
        int32_t alternate, ext;
        UINT timer18, timer19;
    } cases[] = {{45, 7, 45000, 7000}, {0, 0, 0, 0}, {-3, -1, 0, 0}};
    for (const auto& c : cases) {
        Ad().m_sAdCampaignId = u"c1";
        Ad().m_sBannerSrc = Ad().m_sBackgroundImageSrc = Ad().m_sBackgroundImageTarget = u"x";
        Ad().m_nBannerStartTimeAlt = c.alternate;
        Ad().m_nBannerExtTime = c.ext;
        Watch().SetAdPlaying(true);
        call->SetTimer(CVCallDlg::kTimerVideoAd, 1000);
        call->EndVideoAd(false, false);
        EXPECT_EQ(timers.Period(CVCallDlg::kTimerVideoAd), c.timer18) << c.alternate;
        EXPECT_EQ(timers.Period(CVCallDlg::kTimerBanner), c.timer19) << c.ext;
        EXPECT_FALSE(Watch().IsAdPlaying());
        EXPECT_EQ(Watch().GetMessageKind(), 6);
        EXPECT_TRUE(Ad().m_sAdCampaignId.empty() && Ad().m_sBannerSrc.empty() && Ad().m_sBackgroundImageSrc.empty() &&
                    Ad().m_sBackgroundImageTarget.empty());
        call->KillTimer(CVCallDlg::kTimerBanner);
    }
    // "No ad for the user" re-arms the ad timer the same way.
    Ad().m_nBannerStartTimeAlt = 20;
    EXPECT_EQ(call->SendMessage(WM_VC_AD_NONE, 0, 0), 0);
    EXPECT_EQ(timers.Period(CVCallDlg::kTimerVideoAd), 20000u);
    Ad().m_nBannerStartTimeAlt = 0;
    call->SendMessage(WM_VC_AD_NONE, 0, 0);
    EXPECT_FALSE(timers.Armed(CVCallDlg::kTimerVideoAd));
    EXPECT_EQ(AdTimerMs(INT32_MAX), UINT_MAX);
}

// ---- The call's end as a usage metric -----------------------------------------------------------------------

TEST_F(AdCallTest, APeerEndedOneToOneCallReportsDropWithTwoPartiesOnceAndNoneWithoutASecond)
{
    Open();
    mgr->GetOrCreateCallUser(u"bob@velmo.com");
    // The call starts a second before the 32-bit tick counter wraps.
    win::SetTickOffset(win::GetTickOffset() + (0x100000000LL - 1000) - static_cast<int64_t>(GetTickCount()));
    ASSERT_EQ(GetTickCount(), 0xFFFFFFFFu - 999u);
    auto* accepted = new CEvt_CALL_ACCEPTED;
    accepted->m_pUser = bob;
    CObjPtr<CEvtBase> event(accepted);
    event->AddRefObj();
    call->OnNotify(event.Get());
    QCoreApplication::processEvents();
    Advance(61500);
    call->SendMessage(WM_VC_END_OF_CALL, 0, 0);
    std::vector<std::string> ended = Metrics("1021");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(JsonAttributes(ended[0]), "ID=1021\nConfID=\nDuration=61\nEndVideoReason=Drop\nPartsCount=2\n");
    // The window's later ends send nothing more.
    call->SendMessage(WM_RENDER_FINISHED, 0, 0);
    EXPECT_EQ(Metrics("1021").size(), 1u);
}

TEST_F(AdCallTest, ACallWithoutASecondParticipantSendsNoEndMetric)
{
    Open();
    auto* accepted = new CEvt_CALL_ACCEPTED;
    accepted->m_pUser = own;
    CObjPtr<CEvtBase> event(accepted);
    event->AddRefObj();
    call->OnNotify(event.Get());
    QCoreApplication::processEvents();
    call->SendMessage(WM_VC_END_OF_CALL, 1, 0);
    call->SendMessage(WM_RENDER_FINISHED, 0, 0);
    EXPECT_TRUE(Metrics("1021").empty());
}

// ---- Where the advertisement window goes ---------------------------------------------------------------------

TEST(AdvertisementPlacement, BesideTheCallWindowInsideTheWorkAreaElseAgainstThePlayer)
{
    const RECT work{0, 0, 1600, 1000};
    const RECT player{300, 200, 700, 500};
    const struct {
        const char* name;
        bool minimized, fullScreen;
        RECT call;
        RECT expected;
    } cases[] = {
        {"minimized: centred, halves toward zero", true, false, {10, 10, 900, 700}, {479, 309, 1121, 691}},
        {"full screen: the corner", false, true, {0, 0, 1600, 1000}, {0, 0, 642, 382}},
        {"room on the right", false, false, {100, 50, 800, 600}, {800, 50, 1442, 432}},
        {"room only on the left", false, false, {700, 80, 1500, 700}, {58, 80, 700, 462}},
        {"low call window: pulled up", false, false, {100, 800, 800, 990}, {800, 618, 1442, 1000}},
        {"no room on either side", false, false, {200, 100, 1400, 900}, {58, 200, 700, 582}},
    };
    for (const auto& c : cases) {
        CAdvertisementDlg::Placement p;
        p.size = SIZE{642, 382};
        p.callMinimized = c.minimized;
        p.callFullScreen = c.fullScreen;
        p.call = c.call;
        p.player = player;
        p.work = work;
        const RECT r = CAdvertisementDlg::PlaceRect(p);
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.name;
    }
}

// ---- Silent ads in the player ------------------------------------------------------------------------------

TEST_F(AdPageTest, ASilentAdReportsAutoOnceItsArtworkCameThenFinishAndNoStop)
{
    CYouTubeDlg* player = SilentAd();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->GetPage()->GetPageKind(), PAGE_KIND_WATCH_TOGETHER_PLAYER);
    ASSERT_FALSE(announced.seen.empty());
    EXPECT_EQ(announced.seen.back().first, 5);
    mgr->GetOrCreateCallUser(u"bob@velmo.com");
    const size_t tiles = call->tiles.size();
    Go(player->GetPage(), Artwork("c1"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1027").size() == 1; }));
    EXPECT_EQ(JsonAttributes(Metrics("1027")[0]), "ID=1027\nConfID=\nPartsCount=1\nAdID=c1\nAdStartType=Auto\n");
    EXPECT_EQ(call->tiles.size(), tiles + 1);

    // The ad's thumbnail is on the watch-together tile.
    const CObjPtr<CVCUser> tile = mgr->GetWatchTogetherUser();
    ASSERT_TRUE(tile);
    BitmapCore adPicture;
    ASSERT_TRUE(adPicture.CreateFromImage(QImage(QSize(17, 9), QImage::Format_RGB32)));
    tile->ReloadPicture(std::make_unique<CVCUserBitmap>(adPicture));

    Advance(7000);
    Go(player->GetPage(), Url("ad.html?status=isComplete"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1028").size() == 1; }));
    EXPECT_EQ(JsonAttributes(Metrics("1028")[0]), "ID=1028\nConfID=\nAdID=c1\nAdEndReason=Finish\nDuration=7\n");
    // The call window ended the ad: the player is back on its start page and the tile shows the
    // default picture (none where the skin has none).
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
    {
        CObjPtr<ShRsrc> skin = ShRsrc::Instance();
        const ShRsrcImage* fallback = skin ? skin->GetDefaultUserPicture() : nullptr;
        const bool hasDefault = fallback && !fallback->GetCore().IsEmpty();
        CriticalSectionLock lock(tile->m_StateLock);
        const auto* shown = dynamic_cast<const CVCUserBitmap*>(tile->m_pPicture.get());
        ASSERT_EQ(shown != nullptr, hasDefault);
        if (shown) {
            EXPECT_EQ(shown->GetPicture().GetWidth(), fallback->GetCore().GetWidth());
            EXPECT_NE(shown->GetPicture().GetWidth(), 17);
        }
    }
    EXPECT_TRUE(Ad().m_sAdCampaignId.empty());
    player->ReportPlaybackEnd(FALSE, FALSE);
    EXPECT_EQ(Metrics("1028").size(), 1u);
}

TEST_F(AdPageTest, SharingASilentAdReportsShareAndSendsTheCampaignToEverybody)
{
    CYouTubeDlg* player = SilentAd();
    ASSERT_TRUE(player);
    Go(player->GetPage(), Artwork("c7"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1027").size() == 1; }));
    Advance(3000);
    Go(player->GetPage(), Url("ad.html?status=isShared"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1028").size() == 1; }));
    EXPECT_EQ(JsonAttributes(Metrics("1028")[0]), "ID=1028\nConfID=\nAdID=c7\nAdEndReason=Share\nDuration=3\n");
    std::vector<std::string> shared;
    for (const auto& m : MessagesSent())
        if (auto* ad = dynamic_cast<CM_ShowVideoAdCommand*>(m.message.get()))
            shared.push_back(std::to_string(m.to) + " " + N(ad->GetCampaignId()));
    EXPECT_EQ(shared, (std::vector<std::string>{"0 c7"}));
    EXPECT_EQ(windows.adsShown, (std::vector<std::u16string>{u"c7|You"}));
    // The silent ad's end is reported: a later stop of the player adds nothing.
    player->ReportPlaybackEnd(FALSE, FALSE);
    EXPECT_EQ(Metrics("1028").size(), 1u);
}

TEST_F(AdPageTest, AFallbackOfTheAdPageReachesTheCallWindowWhichRearmsItsTimer)
{
    Ad().m_nBannerStartTimeAlt = 30;
    CYouTubeDlg* player = SilentAd();
    ASSERT_TRUE(player);
    Go(player->GetPage(), Url("ad.html?event=fallback"));
    ASSERT_TRUE(WaitFor([&] { return timers.Period(CVCallDlg::kTimerVideoAd) == 30000u; }));
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
}

// Full screen does not take a playing ad along: the ad ends and the player goes back to its start page; the full-screen window holds the player while it shows, and leaving full screen gives
// the player back to the call window, told it is maximized, before that window goes.
TEST_F(AdPageTest, FullScreenStopsAPlayingAdAndLeavingItGivesThePlayerBackToTheCallWindow)
{
    CYouTubeDlg* player = SilentAd();
    ASSERT_TRUE(player);
    Go(player->GetPage(), Artwork("c4"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1027").size() == 1; }));
    // As the call window's ad timer marks an ad it starts.
    Watch().SetAdPlaying(true);

    call->SetFullScreen(true, nullptr, false);
    ASSERT_TRUE(call->GetFullScreenWnd());
    EXPECT_FALSE(Watch().IsAdPlaying());
    EXPECT_TRUE(Ad().m_sAdCampaignId.empty());
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
    EXPECT_EQ(player->parentWidget(), call->GetFullScreenWnd().get());

    QPointer<CYouTubeDlg> kept(player);
    call->SetFullScreen(false, nullptr, false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(kept) << "the player went down with the full-screen window";
    EXPECT_FALSE(call->GetFullScreenWnd());
    EXPECT_EQ(player->parentWidget(), call.get());
    EXPECT_TRUE(player->IsEchoSuppressed()) << "the player was not told it is maximized";
}

// ---- The advertisement window ------------------------------------------------------------------------------

TEST_F(AdPageTest, AReceivedAdEndsTheSilentOneOpensBesideAndFadesForTalkAndItsCloseButtonTellsTheCallWindow)
{
    CYouTubeDlg* player = SilentAd();
    ASSERT_TRUE(player);
    Go(player->GetPage(), Artwork("c1"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1027").size() == 1; }));

    // Bob's ad arrives: the silent one ends with "Receive", the player shows the placeholder.
    windows.adsShown.clear();
    call->StartVideoAd(u"c2", u"Bob", 1);
    CAdvertisementDlg* ad = call->GetAdvertisementDlg();
    ASSERT_TRUE(ad);
    ASSERT_EQ(Metrics("1028").size(), 1u);
    EXPECT_NE(JsonAttributes(Metrics("1028")[0]).find("AdEndReason=Receive"), std::string::npos);
    EXPECT_EQ(player->GetPageState(), kPlayerSharedAd);
    EXPECT_EQ(player->GetPage()->GetPageKind(), PAGE_KIND_SHARED_AD);
    ASSERT_TRUE(WaitRecorded(player, "showPlaceHolder[]"));
    EXPECT_EQ(announced.seen.back(), (std::pair<int, std::u16string>{4, u"Bob"}));

    // A second ad while this one plays is dropped.
    call->StartVideoAd(u"c3", u"Carol", 1);
    EXPECT_EQ(call->GetAdvertisementDlg(), ad);
    EXPECT_EQ(ad->GetCampaignId(), u"c2");

    // The window: 642 × 382 beside the call window, its page on the campaign inset under the strip.
    EXPECT_EQ(ad->geometry().size(), QSize(642, 382));
    CAdvertisementDlg::Placement p;
    p.size = SIZE{642, 382};
    p.call = call->GetWindowRect();
    p.player = call->GetPlayerScreenRect();
    const QRect work = ad->screen()->availableGeometry();
    p.work = RECT{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
    const RECT expected = CAdvertisementDlg::PlaceRect(p);
    EXPECT_EQ(ad->geometry().topLeft(), QPoint(expected.left, expected.top));
    ASSERT_TRUE(ad->GetPage());
    EXPECT_NE(N(ad->GetPage()->GetStartAddress()).find("/ad.html?site=velmo&vcamp_id=c2&lang=en"), std::string::npos);
    ASSERT_TRUE(PageRecorded(ad->GetPage(), "fadeVolume[0,75]"));
    EXPECT_EQ(ad->GetPage()->geometry(), QRect(1, 21, 640, 360));
    EXPECT_EQ(ad->CloseButton().pos(), QPoint(642 - 20, 3));
    // Black under a light grey outline.
    const QImage painted = ad->grab().toImage();
    EXPECT_TRUE(vcalldlg_test::Near(painted.pixel(0, 0), qRgb(0xC0, 0xC0, 0xC0)));
    EXPECT_TRUE(vcalldlg_test::Near(painted.pixel(641, 381), qRgb(0xC0, 0xC0, 0xC0)));
    EXPECT_TRUE(vcalldlg_test::Near(painted.pixel(6, 10), qRgb(0, 0, 0)));

    // Talk fades the ad to 10 and back.
    Talk(1);
    Talk(0);
    ASSERT_TRUE(PageRecorded(ad->GetPage(), "fadeVolume[75,10];fadeVolume[10,75]"));

    // The page reports the ad: "Receive", once.
    Go(ad->GetPage(), Artwork("c2"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1027").size() == 2; }));
    EXPECT_EQ(JsonAttributes(Metrics("1027")[1]), "ID=1027\nConfID=\nPartsCount=1\nAdID=c2\nAdStartType=Receive\n");
    ad->SendMessage(WM_AD_STARTED, 0, 0);
    EXPECT_EQ(Metrics("1027").size(), 2u);

    // The close button: "Stop", the window goes and the call window ends the ad.
    Advance(4000);
    QPointer<CAdvertisementDlg> alive(ad);
    ad->SendMessage(WM_COMMAND, CAdvertisementDlg::IDC_AD_CLOSE, 0);
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));
    ASSERT_EQ(Metrics("1028").size(), 2u);
    EXPECT_EQ(JsonAttributes(Metrics("1028")[1]), "ID=1028\nConfID=\nAdID=c2\nAdEndReason=Stop\nDuration=4\n");
    EXPECT_EQ(call->GetAdvertisementDlg(), nullptr);
    EXPECT_FALSE(Watch().IsAdPlaying());
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
}

// The "login" element of the sign-in reply the local service (tools/local-service/velmo_local.py)
// answers with, as its profile tool writes it into the stand-in's catalogue.
std::string LocalServiceLogin()
{
    const testsupport::ToolRun r = testsupport::RunShell(
        "'" + std::string(VELMO_BINARY_DIR) + "/tools/local-service/velmo-local-profile' catalogue localhost:5222 "
        "127.0.0.2:443 | /usr/bin/python3 -c 'import json, sys\n"
        "for s in json.load(sys.stdin):\n"
        "    if \"WM001\" in s.get(\"replies\", {}): print(s[\"replies\"][\"WM001\"])'");
    const size_t begin = r.out.find("<login>"), end = r.out.find("</login>");
    if (r.status != 0 || begin == std::string::npos || end == std::string::npos)
        return {};
    return r.out.substr(begin, end - begin);
}

// Sizes the service may send for the ad window: only one within a pixel and the screen's work area
// opens it, of that size; any other leaves the ad unplayed.
TEST_F(AdPageTest, TheAdWindowOpensOnlyForASizeTheScreenHolds)
{
    const std::string login = LocalServiceLogin();
    ASSERT_NE(login, "") << "the local service's sign-in reply";
    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    struct Case {
        const char* width;
        const char* height;
        bool opens;
    };
    const Case cases[] = {{"0", "250", false},          {"-1", "250", false}, {"2147483647", "250", false},
                          {"4294967295", "250", false}, {"300", "0", false},  {"300", "-1", false},
                          {"300", "2147483647", false}, {"300", "4294967295", false}, {"300", "250", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        const auto reply = testsupport::ParseReply(login + "<watchtogether enable='true'/><videoads adwnd_width='" +
                                                   c.width + "' adwnd_height='" + c.height + "'/></login>");
        ASSERT_TRUE(reply);
        ASSERT_TRUE(ReadWatchTogetherTag(reply.Get(), *CGlobalParams::GetInstance()));
        call->StartVideoAd(u"c7", u"Bob", 0);
        CAdvertisementDlg* ad = call->GetAdvertisementDlg();
        ASSERT_EQ(ad != nullptr, c.opens);
        if (!ad) {
            EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
            EXPECT_FALSE(Watch().IsAdPlaying());
            continue;
        }
        EXPECT_TRUE(ad->isVisible());
        EXPECT_EQ(ad->geometry().size(), QSize(302, 272)) << "the page with its frame and strip";
        ASSERT_TRUE(ad->GetPage());
        EXPECT_EQ(ad->GetPage()->geometry(), QRect(1, 21, 300, 250));
        call->EndVideoAd(true, true);
        ASSERT_TRUE(WaitFor([&] { return call->GetAdvertisementDlg() == nullptr; }));
    }
}

TEST_F(AdPageTest, ASharedStatusInTheWindowReportsFinishWithoutTellingTheCallWindowAndAMutedSpeakerSilencesIt)
{
    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    call->GetDeviceMgr()->AddCallDevices(&control);
    control.speakerOff = true;
    call->StartVideoAd(u"c5", u"You", 0);
    CAdvertisementDlg* ad = call->GetAdvertisementDlg();
    ASSERT_TRUE(ad);
    EXPECT_FALSE(ad->IsReceived());
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage) << "an ad this side shared leaves the player";
    ASSERT_TRUE(PageRecorded(ad->GetPage(), "fadeVolume[100,0]"));
    EXPECT_EQ(ad->GetAdVolume(), 0.0);
    // Muted, talk changes nothing; the player's volume is never asked for.
    std::string record;
    Talk(1);
    Talk(0);
    EXPECT_EQ(player->m_bVolumeDucked, false);
    Go(ad->GetPage(), Artwork("c5"));
    ASSERT_TRUE(WaitFor([&] { return Metrics("1027").size() == 1; }));
    EXPECT_NE(JsonAttributes(Metrics("1027")[0]).find("AdStartType=Share"), std::string::npos);
    ASSERT_TRUE(PageRecorded(ad->GetPage(), "fadeVolume[100,0]", &record));
    EXPECT_EQ(Count(record, "fadeVolume[0,75]") + Count(record, ",10]"), 0u) << record;

    Watch().SetAdPlaying(true);
    QPointer<CAdvertisementDlg> alive(ad);
    Go(ad->GetPage(), Url("ad.html?status=isShared"), false);
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));
    ASSERT_EQ(Metrics("1028").size(), 1u);
    EXPECT_NE(JsonAttributes(Metrics("1028")[0]).find("AdEndReason=Finish"), std::string::npos);
    EXPECT_EQ(call->GetAdvertisementDlg(), nullptr);
    EXPECT_TRUE(Watch().IsAdPlaying()) << "the call window was not told";
}

TEST_F(AdPageTest, AnAdArrivingWhileTheSideBarIsOpenIsDropped)
{
    TakingDesk desk;
    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    call->ShowSideBar(true);
    ASSERT_TRUE(call->IsSideBarOpen());
    call->StartVideoAd(u"c9", u"Bob", 1);
    EXPECT_EQ(call->GetAdvertisementDlg(), nullptr);
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
    EXPECT_EQ(call->GetSavedMicState(), 0);
    call->ShowSideBar(false);
    // The bar deletes itself after its window.
    ASSERT_TRUE(WaitFor([&] { return !call->IsSideBarOpen(); }));
    CloseCallWindow();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
