// The main window's web-page pop-ups and after-call offers on the offscreen platform: the marketing
// page every N-th sign-in in its own size, centred, with its close button placed (a real window whose
// grabbed picture shows the button where it was put), never over another pop-up; the one reusable
// pop-up window for the survey pages; the welcome check handing on to the marketing check; the
// social-network invitation window fed with call participants; the new phone-book entry offer.
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/VCallHostsRegistrar.h"
#include "app/VelmoDlg.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/ui/Window.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace velmo_dlg_survey_test {

namespace {

// A web-page pop-up whose window paints white with a red close button where it is placed.
struct TestWebPopup : CModuleWebPopup {
    TestWebPopup()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&page);
        page.setAutoFillBackground(true);
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        page.setPalette(white);
        close.setAutoFillBackground(true);
        QPalette red;
        red.setColor(QPalette::Window, Qt::red);
        close.setPalette(red);
        close.setFixedSize(20, 20);
        close.move(0, 0);
    }
    win::ui::Window* Window() override { return &window; }
    bool Create(const std::u16string& a, int m) override
    {
        addresses.push_back(a);
        mode = m;
        return true;
    }
    void Navigate(const std::u16string& a) override { addresses.push_back(a); }
    void SetMode(int m) override { mode = m; }
    void PlaceCloseButton(int x, int y) override
    {
        close.move(x, y);
        close.raise();
    }
    win::ui::Window window;
    QWidget page;
    QWidget close{&window};
    std::vector<std::u16string> addresses;
    int mode = 0;
};

struct TestInvite : CModuleInviteSocialUsers {
    explicit TestInvite(CGUIUsers* u) : users(u->Clone()) {}
    win::ui::Window* Window() override { return &window; }
    CGUIUsers* Users() override { return users.Get(); }
    void Refresh() override { ++refreshes; }
    win::ui::Window window;
    CObjPtr<CGUIUsers> users;
    int refreshes = 0;
};

struct TestModal : CModuleModalDlg {
    int DoModal() override { return 1; }
    void EndDialog(int) override {}
};

class SurveyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeWebPopup = [this] {
            auto p = std::make_unique<TestWebPopup>();
            popups.push_back(p.get());
            return p;
        };
        CurrentModuleFactories().makeInviteSocialUsers = [this](CGUIUsers* users, WPARAM value) {
            auto w = std::make_unique<TestInvite>(users);
            invites.push_back(w.get());
            inviteValues.push_back(value);
            return w;
        };
        CurrentModuleFactories().makeNewPhoneEntry = [this](const std::u16string& name, HWND) {
            phoneEntries.push_back(name);
            return std::make_unique<TestModal>();
        };
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.m_bSignedIn = TRUE;
        Posted();
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_nMarketPopup = 3;
        params->m_sMarketPopupUrl = u"https://market.velmo.test/p";
    }
    void TearDown() override
    {
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_nMarketPopup = 0;
        params->m_sMarketPopupUrl.clear();
        GetSignedInUser()->m_dwLoginCount = 0;
        dlg.m_bSignedIn = FALSE;
        dlg.DestroyWindow();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    std::vector<UINT> Posted()
    {
        std::vector<UINT> ids;
        MSG msg;
        while (PeekMessageW(&msg, dlg.GetSafeHwnd(), 0x1000, 0x10FF, PM_REMOVE))
            ids.push_back(msg.message);
        return ids;
    }
    // A marketing check at a login counter: whether it opened a pop-up.
    bool MarketingAt(DWORD counter)
    {
        GetSignedInUser()->m_dwLoginCount = counter;
        const size_t before = popups.size();
        dlg.SendMessage(CVelmoDlg::WM_SHOW_MARKETING_POPUP, 0, 0);
        return popups.size() > before;
    }
    // The user closes the pop-up.
    void ClosePopup()
    {
        win::ui::Window* window = dlg.Modules().webPopup.window;
        ASSERT_NE(window, nullptr);
        window->hide();
        dlg.SendMessage(WM_MODULE_IS_CLOSING, MODULE_VC_SURVEY, reinterpret_cast<LPARAM>(window));
    }
    static CObjPtr<CGUIUsers> List(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> user = GetOrCreateUser(jid, created, true);
            list->SetAt(user->GetUserName(), user);
        }
        return list;
    }
    // A list handed to a message with one reference for its handler.
    static LPARAM Posting(CGUIUsers* list)
    {
        list->AddRefObj();
        return reinterpret_cast<LPARAM>(list);
    }

    apptest::UserFolders folders{"vsrv"};
    velmo_test::ScriptedDialogHost boxes;
    ModuleFactories saved;
    std::vector<TestWebPopup*> popups;
    std::vector<TestInvite*> invites;
    std::vector<WPARAM> inviteValues;
    std::vector<std::u16string> phoneEntries;
    CVelmoDlg dlg{nullptr, nullptr};
};

} // namespace

// With N = 3 the counter 9 shows the marketing page and 10 does not; the page comes in its own size,
// centred in the work area, with the close button 85 pixels left of and 23 above its bottom-right
// corner.
TEST_F(SurveyTest, TheMarketingPageShowsEveryNthSignInInItsOwnSizeWithItsCloseButton)
{
    EXPECT_FALSE(MarketingAt(10));
    ASSERT_TRUE(MarketingAt(9));
    TestWebPopup* shown = popups.back();
    EXPECT_EQ(shown->mode, CModuleWebPopup::kModeMarketing);
    EXPECT_EQ(shown->addresses, std::vector<std::u16string>{u"https://market.velmo.test/p?n=3"});
    EXPECT_TRUE(dlg.m_bPopupShown);
    win::ui::Window& window = shown->window;
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(721, 436));
    const QRect work = window.screen()->availableGeometry();
    EXPECT_EQ(window.frameGeometry().center().x() - work.center().x(), 0);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - work.center().y()), 1);
    const QImage picture = window.grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(721 - 85 + 10, 436 - 23 + 10)), QColor(Qt::red)) << "the close button";
    EXPECT_EQ(QColor(picture.pixel(721 - 85 - 5, 436 - 23 - 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(picture.pixel(5, 5)), QColor(Qt::white)) << "the button was moved away from the corner";

    // While it is open, no other marketing page comes; once it was closed, the next multiple does.
    EXPECT_FALSE(MarketingAt(12));
    ClosePopup();
    EXPECT_FALSE(dlg.m_bPopupShown);
    EXPECT_TRUE(MarketingAt(12));
}

// The cases that show nothing, and the counter's reset above 10000.
TEST_F(SurveyTest, TheMarketingPageStaysAwayWhenItIsOffOrAnotherWindowIsOpen)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    CSettingsReg::CNotifications notifications;
    struct Case {
        const char* what;
        std::function<void()> set, undo;
    };
    const Case cases[] = {
        {"N is 0", [&] { params->m_nMarketPopup = 0; }, [&] { params->m_nMarketPopup = 3; }},
        {"no page", [&] { params->m_sMarketPopupUrl.clear(); },
         [&] { params->m_sMarketPopupUrl = u"https://market.velmo.test/p"; }},
        {"not a web page", [&] { params->m_sMarketPopupUrl = u"file:///etc/passwd"; },
         [&] { params->m_sMarketPopupUrl = u"https://market.velmo.test/p"; }},
        {"tips off",
         [&] { notifications.Reset(); notifications.ShowTips = 0; ASSERT_TRUE(notifications.Save()); },
         [&] { notifications.Reset(); ASSERT_TRUE(notifications.Save()); }},
        {"the welcome window is open", [&] { dlg.m_bWelcomeDlgOpen = TRUE; }, [&] { dlg.m_bWelcomeDlgOpen = FALSE; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_FALSE(MarketingAt(9));
        c.undo();
    }
    // A survey page is open at sign-in: no marketing page over it.
    dlg.ShowVCSurvey(u"https://survey.velmo.test/a", CModuleWebPopup::kModeSurvey);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_FALSE(MarketingAt(9));
    ClosePopup();
    GetSignedInUser()->m_dwLoginCount = 10002;
    dlg.SendMessage(CVelmoDlg::WM_SHOW_MARKETING_POPUP, 0, 0);
    EXPECT_EQ(GetSignedInUser()->m_dwLoginCount, 0u);
    EXPECT_EQ(popups.size(), 2u) << "10002 is a multiple of 3";
}

// One pop-up window serves every survey page: made once, then hidden and given the next page.
TEST_F(SurveyTest, SurveyPagesReuseTheOnePopupWindow)
{
    dlg.ShowVCSurvey(u"https://survey.velmo.test/a", CModuleWebPopup::kModeSurvey);
    dlg.ShowVCSurvey(u"https://survey.velmo.test/b", 5);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->addresses, (std::vector<std::u16string>{u"https://survey.velmo.test/a", u"https://survey.velmo.test/b"}));
    EXPECT_EQ(popups[0]->mode, 5);
    EXPECT_TRUE(popups[0]->window.isVisible());
    ClosePopup();
    dlg.ShowVCSurvey(u"https://survey.velmo.test/c", CModuleWebPopup::kModeSurvey);
    EXPECT_EQ(popups.size(), 2u);
    EXPECT_TRUE(dlg.m_bPopupShown);
    // The sign-out forgets the flag.
    dlg.DisconnectAll();
    EXPECT_FALSE(dlg.m_bPopupShown);
}

// Without the welcome the marketing check follows, unless a pop-up is open.
TEST_F(SurveyTest, NoWelcomeHandsOnToTheMarketingCheck)
{
    dlg.m_bServerShowWelcome = FALSE;
    dlg.SendMessage(CVelmoDlg::kMsgShowWelcomeDlg, 0, 0);
    EXPECT_EQ(Posted(), std::vector<UINT>{CVelmoDlg::kMsgNoWelcomeShown});
    dlg.SendMessage(CVelmoDlg::kMsgNoWelcomeShown, 0, 0);
    EXPECT_EQ(Posted(), std::vector<UINT>{CVelmoDlg::WM_SHOW_MARKETING_POPUP});
    dlg.m_bPopupShown = TRUE;
    dlg.SendMessage(CVelmoDlg::kMsgNoWelcomeShown, 0, 0);
    EXPECT_TRUE(Posted().empty());
    dlg.m_bPopupShown = FALSE;
}

// The invitation window gets the call's social-network participants; a later list adds only the
// users it does not hold yet, and refreshes it only then.
TEST_F(SurveyTest, TheInvitationWindowCollectsTheCallsParticipants)
{
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgInviteFacebookUsers, 4, 0), 0);
    EXPECT_TRUE(invites.empty());
    CObjPtr<CGUIUsers> first = List({u"FACEBOOK:ann@chat.facebook.com", u"FACEBOOK:bob@chat.facebook.com"});
    dlg.m_bSignedIn = FALSE;
    dlg.SendMessage(CVelmoDlg::kMsgInviteFacebookUsers, 4, Posting(first.Get()));
    EXPECT_TRUE(invites.empty()) << "signed out";
    dlg.m_bSignedIn = TRUE;
    dlg.SendMessage(CVelmoDlg::kMsgInviteFacebookUsers, 4, Posting(first.Get()));
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(inviteValues[0], 4u);
    EXPECT_TRUE(invites[0]->window.isVisible());
    EXPECT_EQ(invites[0]->users->GetCount(), 2u);

    dlg.SendMessage(CVelmoDlg::kMsgInviteFacebookUsers, 4, Posting(first.Get()));
    EXPECT_EQ(invites[0]->refreshes, 0) << "nobody new";
    CObjPtr<CGUIUsers> second = List({u"FACEBOOK:bob@chat.facebook.com", u"FACEBOOK:cat@chat.facebook.com"});
    dlg.SendMessage(CVelmoDlg::kMsgInviteFacebookUsers, 4, Posting(second.Get()));
    EXPECT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0]->users->GetCount(), 3u);
    EXPECT_EQ(invites[0]->refreshes, 1);
    EXPECT_EQ(first->RefCountObj(), 1) << "the messages' references were taken";
}

// The new phone-book entry is offered only while signed in.
TEST_F(SurveyTest, TheNewPhoneBookEntryIsOfferedWhileSignedIn)
{
    CObjPtr<CGUIUsers> list = List({u"+15550001@phone"});
    CObjPtr<CGUIUser> contact = list->GetAt(0);
    contact->AddRefObj();
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgSavePhoneNumber, 0, reinterpret_cast<LPARAM>(contact.Get())), 0);
    ASSERT_EQ(phoneEntries.size(), 1u);
    EXPECT_EQ(phoneEntries[0], contact->GetGuiName());
    dlg.m_bSignedIn = FALSE;
    contact->AddRefObj();
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgSavePhoneNumber, 0, reinterpret_cast<LPARAM>(contact.Get())), -1);
    EXPECT_EQ(phoneEntries.size(), 1u);
}


// A telephone call that finds the credit used up opens the calling-credit purchase page in the one
// web pop-up, as call control asks the program's windows host: the partner link for buying credit
// while the service has sent none of its own.
TEST_F(SurveyTest, CallControlOpensTheCreditPurchasePageInThePopup)
{
    ASSERT_EQ(&CallWindows(), dlg.CallHosts().Hosts().windows);
    CallWindows().ShowCreditPurchase();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->addresses, std::vector<std::u16string>{CCredits::GetDefaultBuyCreditsUrl()});
    EXPECT_EQ(popups[0]->mode, CModuleWebPopup::kModeSurvey);
    EXPECT_TRUE(popups[0]->window.isVisible());
}

} // namespace velmo_dlg_survey_test
