// What lies over the call's picture: the push-to-talk strip while watch together runs (beside the
// phones panel and the dial pad, above the phones strip, away while the watch-together tile shows),
// the ribbon sliding in from the upper third of the window, and the side bar taking the call's
// drawing and the add-to-call panel while it shows.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "platform/ui/AppBar.h"
#include "render/FlatVideoObject.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/CallMeLinkDlg.h"
#include "rosterui/DialerDlgEx.h"
#include "rosterui/DialerPages.h"
#include "vcall/ui/PinnedWindow.h"
#include "vcall/ui/PushToTalk.h"
#include "vcall/ui/tests/RenderWndSupport.h"
#include "vcalldlg/VCAppBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <set>

namespace {

using namespace vcalldlg_test;

class OverlayTest : public CallEventsTest {
protected:
    void SetUp() override
    {
        scriptedRender = &render;
        engine->CreateLayers();
        phonesStrip = new RenderEngine::CImplRenderObj(u"PHONES_BG");
        engine->AddChild(phonesStrip.Get());
        render.engine = engine.Get();
        incall::InCallWindowMakers makers;
        makers.dialer = [this] {
            auto made = std::make_unique<DialerDouble>();
            pad = made.get();
            return made;
        };
        incall::SetInCallWindowMakers(makers);
        // The add-to-call panel's link and telephone pages, as the program registers them.
        ForEachDialerMaker([this](const char* name, bool registered) {
            if (std::string(name) == "PickerLinkPageMaker")
                linkPageRegistered = !registered;
            if (std::string(name) == "PickerPhonePageMaker")
                phonePageRegistered = !registered;
        });
        if (linkPageRegistered)
            RegisterCallMeLinkPage();
        if (phonePageRegistered)
            RegisterDialerPhonePage();
        // With watch together on, the call window makes its push-to-talk strip.
        CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 1;
        CallEventsTest::SetUp();
        CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 0;
        ASSERT_TRUE(dlg->GetPushToTalk() && dlg->GetPushToTalk()->GetWnd());
        ASSERT_TRUE(pad);
    }
    void TearDown() override
    {
        CallEventsTest::TearDown();
        if (linkPageRegistered)
            RegisterPickerLinkPageMaker(nullptr);
        if (phonePageRegistered)
            RegisterPickerPhonePageMaker(nullptr);
        render.engine = nullptr;
        engine->RemoveAllChildren();
    }
    // The watch-together participant's tile in the engine's video group.
    ComPtr<RenderEngine::IRenderObj> AddWatchTogetherTile()
    {
        CObjPtr<CVCUser> player(new CVCUser(std::u16string(CVCUser::kWatchTogetherId)));
        ComPtr<RenderEngine::IRenderObj> tile(new RenderEngine::CImplFlatVideoObject(u"", player.Get(), 0));
        tile->SetName(u"watchtogether");
        engine->GetVideoGroup()->AddChild(tile.Get());
        return tile;
    }

    rwtest::ScriptedRenderMgr render;
    ComPtr<render_test::RecordingVCEngine> engine{new render_test::RecordingVCEngine};
    ComPtr<RenderEngine::IRenderObj> phonesStrip;
    DialerDouble* pad = nullptr;
    bool linkPageRegistered = false;
    bool phonePageRegistered = false;
};

std::string Geometry(const QWidget& w)
{
    return std::to_string(w.x()) + "," + std::to_string(w.y()) + " " + std::to_string(w.width()) + "x" +
           std::to_string(w.height());
}

// ---- The push-to-talk strip -----------------------------------------------------------------------

TEST_F(OverlayTest, ThePushToTalkStripNarrowsBesideThePanelsAndRisesOverThePhonesStrip)
{
    VelmoUI::PushToTalk& ptt = *dlg->GetPushToTalk();
    QWidget& strip = *ptt.GetWnd();
    const RECT client = dlg->GetClientRect();
    const int width = client.right - client.left;
    const int top = client.bottom - dlg->GetBannerHeight() - 74;
    const auto at = [&](int y, int w) { return std::to_string(client.left) + "," + std::to_string(y) + " " +
                                               std::to_string(w) + "x40"; };
    const struct {
        const char* name;
        bool active, phones, dialPad, stripShown, stripVisible;
        std::string expected;
    } cases[] = {
        // Without watch together the strip keeps the client's width above the toolbar.
        {"inactive", false, true, true, true, true, at(top, width)},
        {"active", true, false, false, false, false, at(top, width)},
        {"phones panel", true, true, false, false, false, at(top, width - 120)},
        {"dial pad", true, false, true, false, false, at(top, width - 144)},
        {"both", true, true, true, false, false, at(top, width - 264)},
        {"phones strip", true, false, false, true, true, at(top - 45, width)},
        // The phones strip raises it only while it is both visible and shown.
        {"strip hidden", true, false, false, false, true, at(top, width)},
        {"strip not shown", true, false, false, true, false, at(top, width)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ptt.SetActive(c.active);
        if (c.phones)
            dlg->PhonesPanel().show();
        else
            dlg->PhonesPanel().hide();
        if (c.dialPad)
            pad->Show();
        else
            pad->Hide();
        phonesStrip->SetShown(c.stripShown);
        phonesStrip->SetVisible(c.stripVisible);
        dlg->LayoutPushToTalk();
        EXPECT_EQ(Geometry(strip), c.expected);
        if (c.active) {
            EXPECT_TRUE(strip.isVisible());
        }
    }
}

// While the watch-together tile shows, the strip keeps out of the way; a hidden tile does not count.
TEST_F(OverlayTest, AShownWatchTogetherTileHidesThePushToTalkStrip)
{
    VelmoUI::PushToTalk& ptt = *dlg->GetPushToTalk();
    QWidget& strip = *ptt.GetWnd();
    ptt.SetActive(true);
    const ComPtr<RenderEngine::IRenderObj> tile = AddWatchTogetherTile();
    tile->SetShown(false);
    dlg->LayoutPushToTalk();
    EXPECT_TRUE(strip.isVisible());
    tile->SetShown(true);
    dlg->LayoutPushToTalk();
    EXPECT_FALSE(strip.isVisible());
    // Through the watch-together manager's request, as the call's changes ask for it.
    tile->SetShown(false);
    dlg->GetWatchMgr()->MovePushToTalk();
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip.isVisible());
}

// ---- The ribbon sliding in ------------------------------------------------------------------------------

// A move in the upper third of the window brings a hidden ribbon in; a pinned one, or one that shows
// already, is left to itself.
TEST_F(OverlayTest, TheRibbonSlidesInFromTheUpperThirdOnlyWhenItHidesItself)
{
    VelmoUI::Ribbon& ribbon = *dlg->GetRibbon();
    ASSERT_FALSE(ribbon.IsPinned());
    QWidget& wnd = *ribbon.GetWnd();
    EXPECT_FALSE(wnd.isVisible()) << "it starts hidden, though the call window shows its children";
    const int third = RectHeight(dlg->GetClientRect()) / 3;
    // The pointer moves over the call's picture (which begins below the window's top) to a point of the
    // call window.
    const auto ViewTop = [&] {
        const QPoint origin = dlg->RenderWnd().mapToGlobal(QPoint(0, 0));
        return dlg->ScreenToClient(POINT{origin.x(), origin.y()}).y;
    };
    const auto move = [&](LONG y) {
        QWidget& view = dlg->RenderWnd();
        const POINT screen = dlg->ClientToScreen(POINT{200, y});
        const QPoint local = view.mapFromGlobal(QPoint(screen.x, screen.y));
        QMouseEvent event(QEvent::MouseMove, QPointF(local), QPointF(view.mapToGlobal(local)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    const struct {
        LONG y;
        bool shows;
    } moves[] = {{third + 1, false}, {third, true}, {ViewTop() + 5, true}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.y);
        wnd.hide();
        move(m.y);
        EXPECT_EQ(wnd.isVisible(), m.shows);
    }
    // Pinned and hidden (as while a page lies over the call), it stays hidden.
    auto pin = std::dynamic_pointer_cast<VelmoUI::PinButton>(ribbon.GetRoot()->FindChild(VelmoUI::kPinButtonId));
    ASSERT_TRUE(pin);
    pin->SetPinned();
    ASSERT_TRUE(ribbon.IsPinned());
    wnd.hide();
    move(ViewTop() + 10);
    EXPECT_FALSE(wnd.isVisible());
}

// ---- The side bar -------------------------------------------------------------------------------------

// While the side bar shows, the call is drawn in the bar's render window and the add-to-call pages the
// bar docks go to the bar, not into a panel of the hidden call window; the broadcast link, which the
// bar has no page for, still opens its panel with the link.
TEST_F(OverlayTest, TheShownSideBarTakesTheDrawingAndTheDockedPages)
{
    EXPECT_EQ(dlg->GetRenderTarget(), dlg->RenderWnd().GetSafeHwnd());
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(dlg->GetRenderTarget(), bar->RenderWnd().GetSafeHwnd());

    const auto callPanels = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* panel = dynamic_cast<CAddContactsDlg*>(w);
                panel && !panel->IsDestroyed() && panel->m_nMode == CAddContactsDlg::MODE_CALL)
                ++n;
        return n;
    };
    const auto docked = [&] { return dynamic_cast<CAddContactsDlg*>(bar->GetAddContactsPanel()); };
    for (WORD page : {CAddContactsDlg::PAGE_CONTACTS, CAddContactsDlg::PAGE_PHONE, CAddContactsDlg::PAGE_CALLME_LINK}) {
        SCOPED_TRACE(page);
        dlg->ShowAddToCallPanel(page, nullptr, u"");
        QCoreApplication::processEvents();
        EXPECT_FALSE(dlg->GetAddToCallPanel());
        EXPECT_EQ(callPanels(), 0);
        ASSERT_TRUE(docked()) << "the bar docks the panel";
        EXPECT_EQ(docked()->m_nMode, CAddContactsDlg::MODE_SIDE_BAR);
        EXPECT_EQ(docked()->m_nPages, page);
    }

    // The call-me link the main window learns reaches the docked panel's link page, enabled.
    auto* linkPage = dynamic_cast<CCallMeLinkDlg*>(docked()->m_linkPage.get());
    ASSERT_TRUE(linkPage);
    dlg->OnCallMeLink(u"http://velmo.test/me/alice", 1);
    EXPECT_EQ(linkPage->GetLink(), u"http://velmo.test/me/alice");
    EXPECT_TRUE(linkPage->IsLinkEnabled());

    // Closing the add-to-call panel from the main window closes the docked telephone page only.
    QPointer<win::ui::Window> callMe(docked());
    dlg->CloseAddToCallPanel();
    ASSERT_TRUE(callMe && !callMe->IsDestroyed()) << "not the telephone page: left open";
    callMe->SendMessage(WM_CLOSE, 0, 0);
    dlg->ShowAddToCallPanel(CAddContactsDlg::PAGE_PHONE, nullptr, u"");
    QPointer<win::ui::Window> phone(docked());
    ASSERT_TRUE(phone);
    dlg->CloseAddToCallPanel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(!phone || phone->IsDestroyed());
    EXPECT_FALSE(bar->GetAddContactsPanel());
    dlg->ShowAddToCallPanel(CAddContactsDlg::PAGE_BROADCAST_LINK, nullptr, u"http://velmo.test/live/1");
    auto* link = dynamic_cast<CAddContactsDlg*>(dlg->GetAddToCallPanel());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->m_strLinkText, u"http://velmo.test/live/1");
    link->SendMessage(WM_CLOSE, 0, 0);
    QCoreApplication::processEvents();

    // Back in the call window, the call is drawn there again.
    dlg->ShowSideBar(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->GetRenderTarget(), dlg->RenderWnd().GetSafeHwnd());
}

// Full screen asked for from the side bar leaves the bar, not the call window: the bar is kept but
// hidden and the desktop gets its strip back; leaving full screen docks the bar again, and the call
// window, hidden all along, stays so.
TEST_F(OverlayTest, FullScreenFromTheSideBarHidesTheBarAndDocksItAgain)
{
    struct CountingDesk : TakingDesk {
        UINT_PTR Message(DWORD message, win::ui::APPBARDATA& data) override
        {
            if (message == win::ui::ABM_NEW)
                bars.insert(data.hWnd);
            if (message == win::ui::ABM_REMOVE)
                bars.erase(data.hWnd);
            return TRUE;
        }
        std::set<win::ui::Window*> bars;
    } desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar && bar->isVisible());
    ASSERT_EQ(desk.bars.size(), 1u);
    ASSERT_FALSE(dlg->isVisible());

    dlg->SetFullScreen(true, nullptr, false);
    ASSERT_TRUE(dlg->GetFullScreenWnd());
    EXPECT_EQ(dlg->GetSideBar(), bar) << "the bar is kept";
    EXPECT_TRUE(dlg->IsSideBarOpen());
    EXPECT_FALSE(bar->IsDestroyed());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(desk.bars.empty()) << "the desktop has its strip back";
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->GetRenderTarget(), dlg->GetFullScreenWnd()->GetSafeHwnd());

    dlg->SetFullScreen(false, nullptr, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->GetFullScreenWnd());
    ASSERT_EQ(dlg->GetSideBar(), bar);
    EXPECT_TRUE(bar->isVisible()) << "the bar is back";
    EXPECT_EQ(desk.bars.size(), 1u) << "docked again";
    EXPECT_FALSE(dlg->isVisible()) << "the call stays in the bar";
    EXPECT_EQ(dlg->GetRenderTarget(), bar->RenderWnd().GetSafeHwnd());

    // Without the bar, full screen leaves and gives back the call window as before.
    dlg->ShowSideBar(false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->isVisible());
    dlg->SetFullScreen(true, nullptr, false);
    EXPECT_FALSE(dlg->isVisible());
    dlg->SetFullScreen(false, nullptr, false);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsSideBarOpen());
}

// The one-second refresh counts the tiles of the side bar's view: when one comes or goes, the dial pad
// inside the bar moves below the lowest tile, never closer than 50 pixels to the bar's bottom; the
// same count leaves the pad where it is, and without an active participant nothing is counted.
TEST_F(OverlayTest, TheSecondsRefreshMovesTheSideBarsDialPadBelowTheTilesWhenTheirCountChanges)
{
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar && bar->isVisible());
    VelmoUI::CRenderWnd& view = bar->RenderWnd();
    const RECT client = view.GetClientRect();
    const POINT origin = view.ClientToScreen(POINT{client.left, client.top});
    const auto tile = [&](const std::u16string& id, int y, int height) {
        CObjPtr<CVCUser> user(new CVCUser(id));
        ComPtr<RenderEngine::IRenderObj> t(new RenderEngine::CImplFlatVideoObject(u"", user.Get(), 0));
        t->SetPlacement(RenderEngine::ObjPlacement::FromRect(2, y, 150, height));
        engine->GetVideoGroup()->AddChild(t.Get());
        return t;
    };
    const auto second = [&] {
        pad->rect = RECT{};
        dlg->OnTimer(CVCallDlg::kTimerSecond);
        return pad->rect;
    };

    const ComPtr<RenderEngine::IRenderObj> first = tile(u"bob@velmo.com", 10, 100);
    EXPECT_EQ(second().top, 0) << "no active participant: nothing counted";
    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 2);
    ASSERT_GT(mgr->GetActiveParticipants()->GetCount(), 0u);

    RECT r = second();
    EXPECT_EQ(r.top, origin.y + 110) << "below the one tile";
    EXPECT_EQ(r.bottom - r.top, 24);
    EXPECT_EQ(r.right - r.left, 139);
    EXPECT_GE(r.left, origin.x);
    EXPECT_TRUE(pad->visible);
    EXPECT_EQ(second().top, 0) << "the same count moves nothing";

    // A tile that does not show is not counted; one that shows is, and the pad goes below it.
    const ComPtr<RenderEngine::IRenderObj> hidden = tile(u"carol@velmo.com", 120, 100);
    hidden->SetShown(false);
    EXPECT_EQ(second().top, 0);
    hidden->SetShown(true);
    EXPECT_EQ(second().top, origin.y + 220);

    // Tiles down to the bar's bottom: the pad stays 50 pixels above it.
    tile(u"dave@velmo.com", 230, RectHeight(client));
    r = second();
    EXPECT_EQ(r.bottom, origin.y + client.bottom - 50);

    dlg->ShowSideBar(false);
    QCoreApplication::processEvents();
    engine->GetVideoGroup()->RemoveAllChildren();
}

// Opening the side bar with a participant in the call takes the dial pad along into the bar's view,
// hidden, and reports the opening (with the accepted call's second figure); a second open while the
// bar shows does nothing; closing gives the pad back to the call window.
TEST_F(OverlayTest, OpeningTheSideBarTakesTheDialPadIntoTheBarAndReportsIt)
{
    TakingDesk desk;
    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 2);
    ASSERT_GT(mgr->GetActiveParticipants()->GetCount(), 0u);
    ASSERT_TRUE(pad && pad->IsWindow());
    pad->visible = true;
    stats.sets.clear();
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(pad->parent, &bar->RenderWnd()) << "the pad is in the bar's view";
    EXPECT_FALSE(pad->visible);
    EXPECT_EQ(stats.Values(100), std::vector<DWORD>{0});
    EXPECT_FALSE(dlg->isVisible());

    stats.sets.clear();
    dlg->ShowSideBar(true);
    EXPECT_TRUE(stats.Values(100).empty()) << "an open bar is not opened again";

    dlg->ShowSideBar(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(pad->parent, dlg.get()) << "the pad is back in the call window";
    EXPECT_EQ(stats.Values(101), std::vector<DWORD>{0});
}

} // namespace
