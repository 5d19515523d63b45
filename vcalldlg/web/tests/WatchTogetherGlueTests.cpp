// The watch-together picker and the call window's tile glue on the browser engine, over fixture pages
// of nginx on loopback and the call window's own render engine: the picker's page address, its one
// size, the chosen video handed to the main window, the Facebook sign-in's answers to the page, its
// closing; the chosen video in the player, the "watchtogether" tile added once, the player over the
// tile and the question to enlarge a window whose tile is too narrow.
#include "vcalldlg/web/tests/PlayerFixture.h"

#include "platform/ui/Menu.h"
#include "render/VCRenEng.h"
#include "render/VCRenderIfaces.h"
#include "rosterui/DialerPages.h"
#include "runtime/ImportHooks.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcalldlg/WatchTogetherSelectionDlg.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace player_test;

namespace {

// The main window as the picker sees it: the chosen videos and the requests it gets.
class MainWindowRecorder : public win::ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_WT_VIDEO_CHOSEN) {
            if (const auto video = win::CurrentPayloadAs<CWatchTogetherVideo>())
                videos.push_back(*video);
        } else if (message == CWatchTogetherSelectionDlg::kMsgConnectFacebook) {
            ++connectFacebook;
        }
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<CWatchTogetherVideo> videos;
    int connectFacebook = 0;
};

// The Facebook sign-in as the user ends it: signed in (the token then held) or not.
struct SignInDouble : IPublishLinkDialog {
    explicit SignInDouble(int r) : result(r) {}
    int DoModal() override
    {
        if (result == 3)
            CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken = u"fb-token'1";
        return result;
    }
    int GetState() const override { return result; }
    int result;
};

class WatchTogetherGlueTest : public PlayerPageTest {
protected:
    void SetUp() override
    {
        PlayerPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::ofstream(nginx.Dir() + "/www/search.html")
            << "<html><head>" << kPageScript
            << "<script>function onFBLoginOk() { calls.push('onFBLoginOk' + JSON.stringify("
               "Array.prototype.slice.call(arguments))); }\n"
               "function onFBLoginFail() { calls.push('onFBLoginFail' + JSON.stringify("
               "Array.prototype.slice.call(arguments))); }</script>"
            << "</head><body>search<input type='hidden' id='videochosen'><input type='hidden' id='fblogin'>"
               "</body></html>";
        RegisterPublishLinkDialogMaker([this](win::ui::Window*, int mode, int, bool linkOnly, bool modal) {
            signInForms.push_back(mode == 23 && linkOnly && modal);
            return std::make_unique<SignInDouble>(signInResult);
        });
    }
    void TearDown() override
    {
        RegisterPublishLinkDialogMaker({});
        incall::SetInCallWindowMakers({});
        PlayerPageTest::TearDown();
    }
    bool WaitPageRecorded(CEventBrowser* page, const std::string& text)
    {
        std::string last;
        const bool ok = WaitFor([&] {
            last = CallOn(page, u"recorded");
            return last.find(text) != std::string::npos;
        });
        EXPECT_TRUE(ok) << "record: " << last << "\nwanted: " << text;
        return ok;
    }
    // The engine of the call window's render window and its watch-together tiles.
    ComPtr<RenderEngine::IVCRenEng> Engine()
    {
        return RenderEngine::QueryRenderInterface<RenderEngine::IVCRenEng>(
            call->RenderWnd().RenderMgr()->GetRender(call->RenderWnd().GetSafeHwnd()).Get());
    }
    int WatchTiles() { return vcalldlg_test::WatchTogetherTiles(call->RenderWnd()); }
    // Gives the tile a placement of that width (the engine is paused: it keeps it).
    void SetTileWidth(LONG width)
    {
        const ComPtr<RenderEngine::IVCRenEng> engine = Engine();
        ASSERT_TRUE(engine && engine->GetVideoGroup());
        CriticalSectionLock lock(*engine->GetLock());
        ComPtr<RenderEngine::IRenderObj> tile = engine->GetVideoGroup()->FindChild(u"watchtogether");
        ASSERT_TRUE(tile);
        tile->SetVisible(true);
        tile->SetPlacement(RenderEngine::ObjPlacement::FromRect(20, 10, width, 180));
    }

    int signInResult = 0;
    std::vector<bool> signInForms;
};

} // namespace

TEST_F(WatchTogetherGlueTest, ThePickerLoadsItsEncodedPageKeepsItsSizeAndHandsOnWhatThePageAsks)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_WatchTogether.m_sSearchLink = Url("search.html");
    params->m_Facebook.m_sAccessToken = u"kept-secret";
    mgr->m_ConfId = u"conf&7 x";
    OpenCallWindow();
    MainWindowRecorder mainWindow;
    auto dlg = std::make_unique<CWatchTogetherSelectionDlg>(call.get(), mainWindow.GetSafeHwnd());
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->show();
    CEventBrowserWatchTogetherSearch* page = dlg->GetPage();
    ASSERT_TRUE(page);
    const HWND pageWindow = page->GetSafeHwnd();
    const std::vector<HWND> focus = GetBrowserFocusWindows();
    EXPECT_NE(std::find(focus.begin(), focus.end(), pageWindow), focus.end());

    ASSERT_TRUE(WaitFor([&] { return page->width() > 0 && N(page->GetLocationURL()).find("search.html") != std::string::npos; }));
    // The values are encoded (the "&" of the conference id splits nothing); the token stays off a
    // plain http page.
    const std::string log = AccessLogWith("/search.html");
    EXPECT_NE(log.find("/search.html?displaywarning=1&conferenceID=conf%267%20x&userID=alice&lang=en&access_token="
                       "&ogenabled=1"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("kept-secret"), std::string::npos) << log;
    EXPECT_NE(N(page->GetStartAddress()).find("/search.html?"), std::string::npos) << N(page->GetStartAddress());

    // One size against every resize.
    EXPECT_EQ(dlg->size(), QSize(CWatchTogetherSelectionDlg::kWidth, CWatchTogetherSelectionDlg::kHeight));
    for (const QSize asked : {QSize(500, 700), QSize(100, 100), QSize(348, 900)}) {
        dlg->resize(asked);
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->size(), QSize(348, 611)) << asked.width() << "x" << asked.height();
    }

    // The page's choice goes to the main window as the video's record; one without a movie id does not.
    CallOn(page, u"clickIt", {std::u16string(u"videochosen")});
    for (const auto& [name, value] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"movieId", u"abc"}, {u"movieUrl", u"http://v.test/abc"}, {u"movieName", u"A & B"}, {u"postOG", u"1"}})
        CallOn(page, u"setAttr", {std::u16string(u"videochosen"), name, value});
    CallOn(page, u"clickIt", {std::u16string(u"videochosen")});
    ASSERT_TRUE(WaitFor([&] { return !mainWindow.videos.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(mainWindow.videos.size(), 1u);
    EXPECT_EQ(mainWindow.videos[0].movieId, u"abc");
    EXPECT_EQ(mainWindow.videos[0].movieUrl, u"http://v.test/abc");
    EXPECT_EQ(mainWindow.videos[0].movieName, u"A & B");
    EXPECT_EQ(mainWindow.videos[0].openGraph, u"1");

    // A cancelled sign-in answers the page without arguments; a sign-in hands it the token, and asks
    // the main window to connect Facebook only while its session is down.
    CallOn(page, u"clickIt", {std::u16string(u"fblogin")});
    ASSERT_TRUE(WaitPageRecorded(page, "onFBLoginFail[]"));
    EXPECT_EQ(signInForms, std::vector<bool>{true});
    EXPECT_EQ(mainWindow.connectFacebook, 0);
    signInResult = 3;
    main.facebookChatConnected = true;
    CallOn(page, u"clickIt", {std::u16string(u"fblogin")});
    ASSERT_TRUE(WaitPageRecorded(page, R"(onFBLoginOk["fb-token'1"])"));
    main.facebookChatConnected = false;
    CallOn(page, u"clickIt", {std::u16string(u"fblogin")});
    ASSERT_TRUE(WaitFor([&] { return mainWindow.connectFacebook == 1; }));
    EXPECT_EQ(signInForms.size(), 3u);

    // Closing tells the call window, which tells the main window that the search is over.
    main.posted.clear();
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    ASSERT_TRUE(WaitFor([&] {
        return std::any_of(main.posted.begin(), main.posted.end(),
                           [](const auto& p) { return p.message == WM_WATCH_TOGETHER_PANEL_USED && p.wParam == 0; });
    }));
    const std::vector<HWND> after = GetBrowserFocusWindows();
    EXPECT_EQ(std::find(after.begin(), after.end(), pageWindow), after.end());
}

TEST_F(WatchTogetherGlueTest, AChosenVideoPlaysOverOneTileAndATooNarrowTileAsksToEnlargeTheWindow)
{
    // Without a player the record is freed and nothing is made.
    OpenCallWindow();
    auto record = std::make_shared<CWatchTogetherVideo>(CWatchTogetherVideo{u"abc", u"", u"First", u"0"});
    const std::weak_ptr<CWatchTogetherVideo> kept = record;
    ASSERT_TRUE(win::PostMessagePayload(call->GetSafeHwnd(), WM_VC_VIDEO_CHOSEN, 0, std::move(record)));
    ASSERT_TRUE(WaitFor([&] { return kept.expired(); }));
    EXPECT_EQ(call->GetPlayer(), nullptr);
    CloseCallWindow();

    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    call->realPlayerTile = true;
    ASSERT_TRUE(WaitFor([&] { return Engine() != nullptr; })) << "the call window's render engine";
    EXPECT_EQ(WatchTiles(), 0);
    EXPECT_FALSE(call->HasPlayerTile());

    // The chosen video loads in the player; its page ready, the tile is added to the engine.
    win::PostMessagePayload(call->GetSafeHwnd(), WM_VC_VIDEO_CHOSEN, 0,
                            std::make_shared<CWatchTogetherVideo>(CWatchTogetherVideo{u"abc", u"", u"Movie", u"0"}));
    ASSERT_TRUE(WaitReady(player));
    EXPECT_NE(Location(player).find("&movieId=abc&"), std::string::npos) << Location(player);
    EXPECT_EQ(player->GetMovieId(), u"abc");
    ASSERT_TRUE(WaitFor([&] { return WatchTiles() == 1; })) << WatchTiles();
    EXPECT_TRUE(call->HasPlayerTile());
    EXPECT_FALSE(call->GetRibbon()->FindButton(VelmoUI::kRibbonView)->IsItemEnabled(u"3D"));
    // Shown while the local user watches together.
    EXPECT_FALSE(call->IsPlayerTileShown());
    own->m_Status.SetWatchFlags(1);
    EXPECT_TRUE(call->IsPlayerTileShown());

    // Neither a second show nor another video while the player shows adds a tile.
    call->ShowPlayerTile(true);
    player->show();
    win::PostMessagePayload(call->GetSafeHwnd(), WM_VC_VIDEO_CHOSEN, 0,
                            std::make_shared<CWatchTogetherVideo>(CWatchTogetherVideo{u"def", u"", u"Next", u"0"}));
    ASSERT_TRUE(WaitFor([&] { return player->GetMovieId() == u"def"; }));
    ASSERT_TRUE(WaitReady(player));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(WatchTiles(), 1);

    // A tile narrower than 230 pixels hides the player and asks once; after the refusal it asks again
    // only once a placement has shown the player.
    int asked = 0, answer = 0;
    incall::InCallWindowMakers makers;
    makers.runSharingNotice = [&](win::ui::Window* owner, bool recording, bool watchTile, bool resize) {
        EXPECT_EQ(owner, call.get());
        EXPECT_FALSE(recording || watchTile);
        EXPECT_TRUE(resize);
        ++asked;
        return answer;
    };
    incall::SetInCallWindowMakers(makers);
    call->RenderWnd().RenderMgr()->Pause(call->RenderWnd().GetSafeHwnd(), true);
    SetTileWidth(229);
    call->PlacePlayer(false);
    EXPECT_FALSE(player->isVisible());
    EXPECT_EQ(asked, 1);
    call->PlacePlayer(false);
    EXPECT_EQ(asked, 1) << "refused: not asked again";
    SetTileWidth(230);
    call->PlacePlayer(false);
    EXPECT_TRUE(player->isVisible());
    const QPoint origin = call->RenderWnd().geometry().topLeft();
    EXPECT_EQ(player->geometry(), QRect(origin.x() + 20, origin.y() + 10, 230, 180));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(call->AreAllTilesNarrow());
    SetTileWidth(229);
    answer = 1;
    call->PlacePlayer(false);
    EXPECT_EQ(asked, 2) << "shown in between: asked again";
    ASSERT_TRUE(WaitFor([&] { return call->isMaximized(); }));

    // The participant menu of the minimized tile, as the render window opens it: while no tile is
    // wide enough for the player the tile is offered full screen, else restored.
    std::vector<std::u16string> entries;
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) {
        for (const win::ui::MenuItem& item : menu.items)
            entries.push_back(item.text);
        return UINT_PTR{0};
    });
    const CObjPtr<CVCUser> tileUser = mgr->GetWatchTogetherUser();
    const std::pair<LONG, std::u16string> menus[] = {{229, u"Full screen"}, {230, u"Restore"}, {120, u"Full screen"}};
    for (const auto& [width, entry] : menus) {
        SetTileWidth(width);
        entries.clear();
        win::PostMessagePayload(call->RenderWnd().GetSafeHwnd(), RenderEngine::WM_RENDER_USER_MENU, 1,
                                std::make_shared<CObjPtr<CVCUser>>(tileUser));
        ASSERT_TRUE(WaitFor([&] { return !entries.empty(); })) << width;
        EXPECT_EQ(entries, std::vector<std::u16string>{entry}) << width;
    }
    win::ui::SetMenuTracker(nullptr);
    call->RenderWnd().RenderMgr()->Pause(call->RenderWnd().GetSafeHwnd(), false);

    // The engine's note that the tile went to the phones strip hides the player.
    player->show();
    call->SendMessage(RenderEngine::WM_RENDER_WATCH_MINIMIZED, 0, 0);
    EXPECT_FALSE(player->isVisible());

    // Removed: the tile goes, the player is back on its start page, "3D" may be chosen again.
    call->RemovePlayerTile();
    // The engine lets the tile go after its departure, on its own clock (the test's).
    ASSERT_TRUE(WaitFor([&] {
        Advance(100);
        return WatchTiles() == 0;
    }));
    EXPECT_TRUE(call->GetRibbon()->FindButton(VelmoUI::kRibbonView)->IsItemEnabled(u"3D"));
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
}

// Two sides of a call in turn (one call window per process): the video chosen on this side starts in
// its player, whose page shares the play with the participants; that command, as the other side's
// call manager receives it from the relay, loads the same movie in the other side's player.
TEST_F(WatchTogetherGlueTest, AVideoChosenOnOneSidePlaysInTheOtherSidesPlayer)
{
    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    win::PostMessagePayload(call->GetSafeHwnd(), WM_VC_VIDEO_CHOSEN, 0,
                            std::make_shared<CWatchTogetherVideo>(CWatchTogetherVideo{u"abc", u"", u"Movie", u"0"}));
    ASSERT_TRUE(WaitReady(player));
    // The movie page's player starts: the page tells the participants.
    Call(player, u"clickIt", {std::u16string(u"player_event"), std::u16string(u"play|abc||0|true")});
    ASSERT_TRUE(WaitFor([&] { return !CommandsSent().empty(); }));
    const std::string sent = CommandsSent().back();
    ASSERT_EQ(sent.rfind("0 play|abc|", 0), 0u) << sent;
    CloseCallWindow();

    // The other side: its call window and player, the command arriving from the chooser (Bob here).
    CYouTubeDlg* other = OpenPlayer();
    ASSERT_TRUE(other);
    windows.watchCommands.clear();
    mgr->OnCustomMessage(
        CM_WatchTogetherCommand(bob->GetRemoteId(), W(sent.substr(2)), CM_WatchTogetherCommand::kCommand).Serialize(),
        bob->GetRemoteId());
    // Call control hands it to the main window's face of the call window, which gives it to the call
    // window (the program's face does that; here it is handed on as it does).
    ASSERT_EQ(windows.watchCommands.size(), 1u);
    EXPECT_EQ(windows.watchCommands[0].second, bob.Get());
    call->RelayWatchTogetherCommand(windows.watchCommands[0].first, windows.watchCommands[0].second);
    ASSERT_TRUE(WaitReady(other));
    EXPECT_NE(Location(other).find("&movieId=abc&"), std::string::npos) << Location(other);
    EXPECT_EQ(other->GetMovieId(), u"abc");
}
