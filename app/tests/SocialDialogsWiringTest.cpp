// The social-network dialogs as the user reaches them on the main window the program makes (its own
// host, factory rows and module windows): a chat with a social-network contact whose Velmo account is
// no contact ends and the invitation shows that contact; the contact menu's link command (879) shows
// the link dialog, whose confirmed link signs the window out; the unlink command (859) shows the unlink
// dialog while the social-network chat is up. The service is the SOAP stand-in in a network namespace
// of its own; the social-network chat service stands in as a context that reports itself connecting.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/AppFactories.h"
#include "app/VelmoDlg.h"
#include "guidlgs/InviteFacebookUsersDlg.h"
#include "guidlgs/LinkVelmoFBAccountDlg.h"
#include "guidlgs/UnlinkFBAccountDlg.h"
#include "im/JabberCtxFacebook.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace social_dialogs_wiring_test {

namespace {

// The social network's chat service, as far as the main window asks: a connection being made.
class ConnectingSocialCtx : public CJabberCtxFacebook {
public:
    bool IsConnecting() override { return true; }
};

template <class Dlg>
Dlg* ShownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<Dlg*>(w); found && !found->IsDestroyed() && found->isVisible())
            return found;
    return nullptr;
}

class SocialDialogsWiring : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        SetSocialChatDomain(u"chat.facebook.com");
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        saved = CurrentModuleFactories();
        savedSocial = CGlobalParams::GetInstance()->m_Facebook;
        AssembleProgram();
        roster = CExtendedRosterMgr::GetInstance();
        roster->OpenDB(win::Utf8ToUtf16(service.Path() + "/ExtendedRoster.db"));
        Drain();
        ASSERT_TRUE(roster->IsDBReady());
        host = std::make_unique<CMainDlgHost>(nullptr, &social);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        ASSERT_NE(dlg, nullptr);
        dlg->m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* invite = dynamic_cast<CInviteFacebookUsersDlg*>(w); invite && !invite->IsDestroyed())
                invite->DestroyWindow();
        QApplication::processEvents();
        if (dlg)
            dlg->m_bSignedIn = FALSE;
        host.reset();
        roster->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        CGlobalParams::GetInstance()->m_Facebook = savedSocial;
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> sync(new CExtendedRosterTaskSync(roster));
        ASSERT_TRUE(sync->PushAndWait(services_tests::kLimit));
    }
    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common4::CInput_MapByFaceboook")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"replies\":{\"WM003\":\"<iq r='0'/>\"}}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }

    velmo_test::ScriptedDialogHost boxes;
    ModuleFactories saved;
    FacebookParams savedSocial;
    CExtendedRosterMgr* roster = nullptr;
    ConnectingSocialCtx social;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
    testsupport::TempFolder service{"velmo-fbwire"};
    std::string record = service.Path() + "/calls.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

} // namespace

// The chat's social-network contact, linked to a Velmo account that is no contact, is offered in the
// invitation window when the chat ends; Escape closes it and the main window forgets it.
TEST_P(SocialDialogsWiring, AChatWithASocialContactEndsInTheInvitation)
{
    int created = 0;
    CObjPtr<CGUIUser> ann = GetOrCreateUser(u"-111@chat.facebook.com", created, true);
    ann->SetDisplayName(u"Ann Social");
    ann->SetServiceId(u"ann@velmo.test");
    roster->DBUpdateFacebookVelmoUser(ann->GetUserName(), u"ann@velmo.test");
    Drain();
    ASSERT_EQ(ann->GetUserType(), USER_FACEBOOK);
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(ann->GetUserName(), ann);
    win::ui::Window* chat = dlg->ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", 0);
    ASSERT_NE(chat, nullptr);
    dlg->OnModuleIsClosing(MODULE_CHAT, reinterpret_cast<LPARAM>(chat));
    chat->DestroyWindow();
    EXPECT_TRUE(Run([] { return ShownWindow<CInviteFacebookUsersDlg>() != nullptr; }));
    CInviteFacebookUsersDlg* invite = ShownWindow<CInviteFacebookUsersDlg>();
    ASSERT_NE(invite, nullptr);
    ASSERT_EQ(invite->GetUsers()->GetCount(), 1u);
    EXPECT_EQ(invite->GetUsers()->GetAt(0).Get(), ann.Get());
    EXPECT_EQ(invite->GetWindowText(), u"Invite Ann Social");
    EXPECT_EQ(dlg->Modules().inviteSocialUsers.window, static_cast<win::ui::Window*>(invite));
    QTest::keyClick(invite, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(ShownWindow<CInviteFacebookUsersDlg>(), nullptr);
    EXPECT_TRUE(IsGone(dlg->Modules().inviteSocialUsers));
}

// Command 879 shows the link dialog; sending the link resets the window's social sign-up marks, the
// service confirms it and the main window signs out.
TEST_P(SocialDialogsWiring, TheLinkCommandLinksAndSignsOut)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    int shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* link = ShownWindow<CLinkVelmoFBAccountDlg>();
        // Once: after the answer the dialog shows until its loop has ended.
        if (shown || !link || !link->IsModalRunning())
            return;
        ++shown;
        link->IdEdit().SetWindowText(u"alice7");
        link->PasswordEdit().SetWindowText(u"secret77");
        link->LinkButton().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
        link->LinkButton().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    });
    poll.start(5);
    // This run's account came from a social sign-up: the link forgets that.
    dlg->m_bNewRegistration = TRUE;
    dlg->m_bAccountCreated = TRUE;
    dlg->SendMessage(WM_COMMAND, 879, 0);
    poll.stop();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(dlg->m_bNewRegistration);
    EXPECT_FALSE(dlg->m_bAccountCreated);
    const auto calls = soap_tests::RecordedCalls(record);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "WM003");
    EXPECT_FALSE(dlg->m_bSignedIn) << "signed out after the link";
}

// Command 859 while the social-network chat is being connected shows the unlink dialog; cancelled,
// the linked account stays as it was.
TEST_P(SocialDialogsWiring, TheUnlinkCommandShowsTheUnlinkDialog)
{
    CGlobalParams::GetInstance()->m_Facebook.m_sFacebookId = u"100200";
    int shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* unlink = ShownWindow<CUnlinkFBAccountDlg>();
        if (shown || !unlink || !unlink->IsModalRunning())
            return;
        ++shown;
        EXPECT_EQ(unlink->GetWindowText(), u"Unlink Account");
        const RECT cancel = unlink->CancelLinkRect();
        const LPARAM at = MAKELPARAM((cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2);
        unlink->SendMessage(WM_MOUSEMOVE, 0, at);
        unlink->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    });
    poll.start(5);
    dlg->SendMessage(WM_COMMAND, 859, 0);
    poll.stop();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(CGlobalParams::GetInstance()->m_Facebook.m_sFacebookId, u"100200");
    EXPECT_TRUE(dlg->m_bSignedIn);
}

INSTANTIATE_TEST_SUITE_P(Qt, SocialDialogsWiring, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace social_dialogs_wiring_test
