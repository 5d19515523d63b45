// The sign-in pane against the SOAP stand-in's InitializeLogin (over nginx's TLS, in a network
// namespace of the test's own): a sign-in sends the stored account, reads the reply's values, starts
// the main XMPP context with the account and the reply's servers, and tells the main window the
// sign-in completed; a failed request or an unreadable reply is a failed sign-in. The remembered
// password is stored enciphered.
#include "guidlgs/IMLoginDlg.h"

#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/GoldenPicture.h"
#include "testing/RealSkin.h"
#include "testing/ScriptedHosts.h"
#include "testing/QuietJabberCtx.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <string>
#include <vector>

namespace im_login_dlg_tests {

namespace {

using win::ui::GuiLoopKind;

// The main XMPP context as the pane starts it.
struct RecordingJabber : testsupport::QuietJabberCtx {
    bool Init(const std::u16string& user, const std::u16string& password, const std::u16string& resource) override
    {
        inits.push_back(user + u"/" + password + u"/" + resource);
        return true;
    }
    void ReadXmppTag(const std::u16string& servers) override { this->servers = servers; }
    void SetJabberDomain(const std::u16string& domain) override { this->domain = domain; }
    void LoadRosterFromDB(bool) override { inits.push_back(u"stored roster"); }
    std::vector<std::u16string> inits;
    std::u16string servers;
    std::u16string domain;
};

// The User group's remembered account and the General group's automatic sign-in.
void RememberAccount(const std::u16string& user, const std::u16string& password, DWORD mode, DWORD signAuto)
{
    CIMLoginDlg p(nullptr);
    p.m_strUser = user;
    p.m_strPassword = password;
    p.m_nSignInMode = static_cast<int>(mode);
    p.WriteRegistryParams();
    CRegSettings general;
    ASSERT_TRUE(general.OpenSection(u"General", true, KEY_ALL_ACCESS));
    ASSERT_TRUE(general.WriteDword(u"SignAuto", signAuto));
}

class SignInPane : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.mainJabber = &jabber;
    }
    void TearDown() override
    {
        pane.reset();
        GetSignedInUser()->m_sPassword.clear();
        WebEngineTest::TearDown();
    }

    // The stand-in answers InitializeLogin with `reply` (its inner document); "" keeps its echo.
    void StartService(const std::string& reply)
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common3::CInput_InitializeLogin")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        if (!reply.empty())
            json.replace(json.rfind('}'), 1, ",\"replies\":{\"WM001\":\"" + reply + "\"}}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, service.Path() + "/calls.log"));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        pane = std::make_unique<CIMLoginDlg>(nullptr);
        ASSERT_TRUE(pane->CreateModeless());
    }
    std::string Calls() const
    {
        std::ifstream in(service.Path() + "/calls.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    velmo_test::ScopedMainDlgHost host;
    RecordingJabber jabber;
    std::unique_ptr<CIMLoginDlg> pane;
    testsupport::TempFolder service{"velmo-signin"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

} // namespace

// The empty pane in the program's own skin, as a user sees it at the first start.
TEST_P(SignInPane, TheEmptyPaneInTheProgramsSkinLooksAsKept)
{
    auto skin = testsupport::UseRealSkin();
    pane = std::make_unique<CIMLoginDlg>(nullptr);
    ASSERT_TRUE(pane->CreateModeless());
    pane->resize(300, 500);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    pane->repaint();
    testsupport::ExpectLikeKeptPicture(pane->grab().toImage(), "guidlgs/tests/res", "guidlgs/tests-out",
                                       "real_skin_sign_in_pane");
}

// A sign-in reaches the service with the account, and its reply starts the XMPP context with the
// account, resource "home" and the reply's servers, gives the pane its call-me link and protocol, and
// completes the sign-in once.
TEST_P(SignInPane, ASignInStartsTheXmppContextAndCompletes)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("<iq r='0'><login><params vcall_protocol='3' default_xml='1'/>"
                 "<callme link='https://velmo.test/c/ann' enable='1' pwd='cm' visible='2'/>"
                 "<xmpp xmppiplist='127.0.0.1:5222'/></login></iq>");
    pane->SignInWith(u"ann", u"pw-ann");
    EXPECT_EQ(pane->m_bSigningIn, 1);
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 0 || pane->m_nFailures > 0; }));
    EXPECT_EQ(host.signInsCompleted, 1);
    EXPECT_EQ(pane->m_nFailures, 0);
    EXPECT_EQ(pane->m_bSigningIn, 0);
    EXPECT_EQ(jabber.inits, (std::vector<std::u16string>{u"ann/pw-ann/home", u"stored roster"}));
    EXPECT_EQ(jabber.servers, u"127.0.0.1:5222");
    EXPECT_EQ(GetSignedInUser()->GetPassword(), u"pw-ann");
    EXPECT_EQ(pane->m_strCallMeLink, u"https://velmo.test/c/ann");
    EXPECT_EQ(pane->m_strCallMeEnable, u"1");
    EXPECT_EQ(pane->m_dwCallMeVisible, 2u);
    EXPECT_EQ(pane->m_nVCallProtocol, 3);
    EXPECT_TRUE(pane->m_bDefaultConfig) << "the service gave its default configuration";
    EXPECT_EQ(host.portMappings, std::vector<bool>{true}) << "no UPnP value: the router library is tried";
    const std::string calls = Calls();
    EXPECT_NE(calls.find("from='ann'"), std::string::npos) << calls;
}

// Every sign-in reply asks the main window for the port mapping; its UPnP value 0 leaves the router
// library out.
TEST_P(SignInPane, EverySignInAsksForThePortMapping)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("<iq r='0'><login><params vcall_protocol='3' UPnP='0' default_xml='-1'/>"
                 "<xmpp xmppiplist='127.0.0.1:5222'/></login></iq>");
    pane->SignInWith(u"ann", u"pw-ann");
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 0 || pane->m_nFailures > 0; }));
    pane->SignInWith(u"ann", u"pw-ann");
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 1 || pane->m_nFailures > 0; }));
    EXPECT_EQ(host.portMappings, (std::vector<bool>{false, false}));
    EXPECT_FALSE(pane->m_bDefaultConfig) << "a negative default_xml counts as 0";
}

// The service's error and a reply that is not a sign-in reply end the sign-in as failed: status 1, no
// XMPP start, no completion.
TEST_P(SignInPane, AFailedRequestOrAnUnreadableReplyFailsTheSignIn)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("<iq r='0'><login><params vcall_protocol='soon'/></login></iq>");
    pane->SignInWith(u"ann", u"pw-ann");
    ASSERT_TRUE(Run([&] { return pane->m_nFailures > 0 || host.signInsCompleted > 0; }));
    EXPECT_EQ(pane->m_nLoginStatus, 1);
    EXPECT_TRUE(jabber.inits.empty());
    EXPECT_EQ(host.signInsCompleted, 0);

    // A SOAP fault.
    pane->SignInWith(u"fail-500", u"x");
    ASSERT_TRUE(Run([&] { return pane->m_nFailures > 1 || host.signInsCompleted > 0; }));
    EXPECT_EQ(pane->m_nFailures, 2);
    EXPECT_EQ(host.signInsCompleted, 0);
    EXPECT_EQ(host.trayIcons, (std::vector<int>{1, 1})) << "each failure shows on the tray icon";
    // Without an id nothing is sent.
    pane->SignInWith(u"", u"x");
    EXPECT_EQ(pane->m_bSigningIn, 0);
}

// The remembered password is stored enciphered and read back; a pane that does not keep the password
// stores none.
TEST_P(SignInPane, TheRememberedPasswordIsStoredEnciphered)
{
    CIMLoginDlg p(nullptr);
    p.m_strUser = u"ann";
    p.m_strPassword = u"pw-ann";
    p.m_nSignInMode = 3;
    p.WriteRegistryParams();
    CRegSettings user;
    ASSERT_TRUE(user.OpenSection(u"User", false, KEY_READ));
    const std::u16string stored = user.ReadStringRaw(u"Password");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(u"pw-ann"), std::u16string::npos);
    CIMLoginDlg back(nullptr);
    back.ReadRegistryParams();
    EXPECT_EQ(back.m_strUser, u"ann");
    EXPECT_EQ(back.m_strPassword, u"pw-ann");
    EXPECT_EQ(back.m_nSignInMode, 3);

    p.m_nSignInMode = 0;
    p.WriteRegistryParams();
    CIMLoginDlg none(nullptr);
    none.ReadRegistryParams();
    EXPECT_TRUE(none.m_strPassword.empty());
}

// A remembered account fills the pane's boxes when it is made; at start it signs in by itself when the
// General settings ask for it, and the reply's XMPP domain reaches the XMPP context.
TEST_P(SignInPane, ARememberedAccountFillsTheBoxesAndSignsInAtStart)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    RememberAccount(u"ann", u"pw-ann", 2, 1);
    StartService("<iq r='0'><login><params vcall_protocol='3' jabberdomain='velmo.test'/>"
                 "<xmpp xmppiplist='127.0.0.1:5222'/></login></iq>");
    EXPECT_EQ(pane->IdBox().GetWindowText(), u"ann");
    EXPECT_EQ(pane->PasswordBox().GetWindowText(), u"pw-ann");
    ASSERT_TRUE(pane->SignInAutomatically());
    EXPECT_FALSE(pane->SignInAutomatically()) << "a sign-in runs already";
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 0 || pane->m_nFailures > 0; }));
    EXPECT_EQ(host.signInsCompleted, 1);
    EXPECT_EQ(jabber.inits, (std::vector<std::u16string>{u"ann/pw-ann/home", u"stored roster"}));
    EXPECT_EQ(jabber.domain, u"velmo.test");
}

// The account that signed in is offered again at the next start; "Keep me logged in", ticked by the
// user, decides whether its password is kept too (and the next pane shows the box ticked).
TEST_P(SignInPane, KeepMeLoggedInDecidesWhetherTheSignedInAccountKeepsItsPassword)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("<iq r='0'><login><params/></login></iq>");
    pane->resize(300, 500);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    EXPECT_FALSE(pane->KeepSignedInBox().IsChecked());
    const auto signIn = [&](int completed) {
        pane->IdBox().SetWindowText(u"ann");
        pane->PasswordBox().SetWindowText(u"pw-ann");
        pane->SendMessage(WM_COMMAND, CIMLoginDlg::IDC_LOG_IN, 0);
        ASSERT_TRUE(Run([&] { return host.signInsCompleted >= completed || pane->m_nFailures > 0; }));
        ASSERT_EQ(host.signInsCompleted, completed);
    };
    ASSERT_NO_FATAL_FAILURE(signIn(1));
    {
        CIMLoginDlg next(nullptr);
        next.ReadRegistryParams();
        EXPECT_EQ(next.m_strUser, u"ann");
        EXPECT_TRUE(next.m_strPassword.empty()) << "the box was not ticked";
    }
    QTest::mouseClick(&pane->KeepSignedInBox(), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_TRUE(pane->KeepSignedInBox().IsChecked());
    ASSERT_NO_FATAL_FAILURE(signIn(2));
    CIMLoginDlg again(nullptr);
    ASSERT_TRUE(again.CreateModeless());
    EXPECT_TRUE(again.StoresPassword());
    EXPECT_TRUE(again.KeepSignedInBox().IsChecked());
    EXPECT_EQ(again.IdBox().GetWindowText(), u"ann");
    EXPECT_EQ(again.PasswordBox().GetWindowText(), u"pw-ann");
    again.DestroyWindow();
}

// Each sign-in status has its line, shown under the buttons once it is set; a sign-in that completes
// clears it.
TEST_P(SignInPane, AFailedSignInSaysWhyUnderTheButtons)
{
    struct Row {
        int status;
        bool retrying;
        const char16_t* text;
    };
    for (const Row& r : {Row{0, false, u"Connection was lost. Please wait..."}, Row{1, false, u"Failed to log in."},
                         Row{1, true, u"Failed to log in. Please wait..."},
                         Row{2, false, u"The email/Velmo ID or password are incorrect."},
                         Row{4, false, u"You have logged in from another location."}, Row{-1, false, u""},
                         Row{3, false, u""}})
        EXPECT_EQ(CIMLoginDlg::StatusText(r.status, r.retrying), r.text) << r.status << " " << r.retrying;

    pane = std::make_unique<CIMLoginDlg>(nullptr);
    ASSERT_TRUE(pane->CreateModeless());
    pane->resize(300, 500);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    const QRect under(pane->ConnectFacebookButton().geometry().left(), pane->ConnectFacebookButton().geometry().bottom() + 4,
                      pane->ConnectFacebookButton().width(), 40);
    const auto textPixels = [&] {
        pane->repaint();
        const QImage shot = pane->grab().toImage().copy(under);
        int light = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                light += qGray(shot.pixel(x, y)) > 0x90;
        return light;
    };
    EXPECT_EQ(textPixels(), 0);
    pane->SetLoginStatus(2);
    EXPECT_EQ(pane->GetStatusLine(), u"The email/Velmo ID or password are incorrect.");
    EXPECT_GT(textPixels(), 30) << "the status line is not shown";
    pane->SetLoginStatus(-1);
    EXPECT_EQ(textPixels(), 0);
}

// Without the General settings' consent, or without a remembered password, nothing signs in at start;
// a password that is not kept leaves the password box empty.
TEST_P(SignInPane, NoSignInAtStartWithoutConsentOrPassword)
{
    const struct {
        DWORD mode, signAuto;
        const char16_t* password;
        const char16_t* shown;
    } cases[] = {{2, 0, u"pw-ann", u"pw-ann"}, {0, 1, u"pw-ann", u""}, {2, 1, u"", u""}};
    for (const auto& c : cases) {
        RememberAccount(u"ann", c.password, c.mode, c.signAuto);
        CIMLoginDlg p(nullptr);
        ASSERT_TRUE(p.CreateModeless());
        EXPECT_EQ(p.IdBox().GetWindowText(), u"ann");
        EXPECT_EQ(p.PasswordBox().GetWindowText(), c.shown) << "mode " << c.mode;
        EXPECT_FALSE(p.SignInAutomatically()) << "mode " << c.mode << ", SignAuto " << c.signAuto;
        EXPECT_EQ(p.m_nSignInsStarted, 0);
    }
}

// The pane shows the id and password boxes over "Log In" and "Connect with Facebook"; Log In signs in
// with what was typed, and a second click while the sign-in runs cancels it, so its reply never
// arrives; Connect with Facebook starts the social-network sign-in.
TEST_P(SignInPane, TheLogInButtonSignsInWithWhatWasTypedOrCancels)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("<iq r='0'><login><params vcall_protocol='1'/></login></iq>");
    pane->resize(300, 500);
    pane->show();
    QApplication::processEvents();
    EXPECT_EQ(pane->LogInButton().GetWindowText(), u"Log In");
    EXPECT_EQ(pane->ConnectFacebookButton().GetWindowText(), u"Connect with Facebook");
    const QWidget* column[] = {&pane->IdBox(), &pane->PasswordBox(), &pane->LogInButton(), &pane->ConnectFacebookButton()};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(column[i]->isVisible());
        EXPECT_TRUE(pane->rect().contains(column[i]->geometry()));
        if (i) {
            EXPECT_GE(column[i]->geometry().top(), column[i - 1]->geometry().bottom());
        }
    }
    EXPECT_NE(pane->PasswordBox().GetStyle() & ES_PASSWORD, 0u);
    // Each button paints its face and its text, whatever lies under it.
    for (CBtnEx* button : {&pane->LogInButton(), &pane->ConnectFacebookButton()}) {
        SCOPED_TRACE(win::Utf16ToUtf8(button->GetWindowText()));
        const QImage face = button->grab().toImage();
        ASSERT_FALSE(face.isNull());
        EXPECT_EQ(face.pixel(2, 2) & 0xFFFFFF, static_cast<QRgb>(CIMLoginDlg::kButtonFace));
        int text = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                text += qGray(face.pixel(x, y)) < 0x60;
        EXPECT_GT(text, 20) << "no text on the face";
    }

    pane->IdBox().SetWindowText(u"ann");
    pane->PasswordBox().SetWindowText(u"pw-ann");
    pane->SendMessage(WM_COMMAND, CIMLoginDlg::IDC_LOG_IN, 0);
    EXPECT_EQ(pane->m_bSigningIn, 1);
    EXPECT_EQ(pane->m_strSignInId, u"ann");
    pane->SendMessage(WM_COMMAND, CIMLoginDlg::IDC_LOG_IN, 0); // cancels
    EXPECT_EQ(pane->m_bSigningIn, 0);
    // A new sign-in after the cancelled one is the only one that completes.
    pane->SendMessage(WM_COMMAND, CIMLoginDlg::IDC_LOG_IN, 0);
    // The cancelled request went out first: had its reply not been dropped, it would have come first.
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 0 || pane->m_nFailures > 0; }));
    EXPECT_EQ(host.signInsCompleted, 1);
    EXPECT_EQ(jabber.inits, (std::vector<std::u16string>{u"ann/pw-ann/home", u"stored roster"}));

    // Enter in a box signs in as the button does; a second Enter while that runs cancels nothing.
    QLineEdit* box = pane->PasswordBox().findChild<QLineEdit*>();
    ASSERT_TRUE(box);
    ASSERT_EQ(pane->m_bSigningIn, 0);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(pane->m_bSigningIn, 1) << "Enter signs in";
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(pane->m_bSigningIn, 1) << "the second Enter cancelled the sign-in";
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 1 || pane->m_nFailures > 0; }));
    EXPECT_EQ(host.signInsCompleted, 2);

    pane->SendMessage(WM_COMMAND, CIMLoginDlg::IDC_CONNECT_FACEBOOK, 0);
    EXPECT_EQ(pane->m_nSocialSignInsStarted, 1);
}

// When the wait-for-internet timer fires the pane signs in again with the stored account, once.
TEST_P(SignInPane, TheWaitForInternetTimerSignsInAgain)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("<iq r='0'><login><params vcall_protocol='1'/></login></iq>");
    pane->m_strUser = u"ann";
    pane->m_strPassword = u"pw-ann";
    pane->SendMessage(WM_TIMER, CIMLoginDlg::IDT_GET_INTERNET_CONNECTION, 0);
    EXPECT_EQ(pane->m_nSignInsStarted, 1);
    EXPECT_EQ(pane->m_bSigningIn, 1);
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 0 || pane->m_nFailures > 0; }));
    EXPECT_EQ(host.signInsCompleted, 1);
    // Another timer of the pane starts nothing.
    pane->SendMessage(WM_TIMER, CIMLoginDlg::IDT_GET_INTERNET_CONNECTION + 1, 0);
    EXPECT_EQ(pane->m_nSignInsStarted, 1);
}

// The statuses the tray icon shows: a failed sign-in and a wrong id or password; the wrong password
// also asks the hidden main window for its failure command, a shown one not. Other statuses leave the
// tray alone.
TEST_P(SignInPane, AFailedSignInAndAWrongPasswordShowOnTheTrayIcon)
{
    struct Case {
        int status;
        bool visible;
        std::vector<int> tray;
        bool command;
    } const cases[] = {{1, true, {1}, false}, {2, true, {2}, false}, {2, false, {2}, true},
                       {0, false, {}, false}, {4, false, {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        host.trayIcons.clear();
        host.posted.clear();
        host.visible = c.visible;
        CIMLoginDlg p(nullptr);
        p.SetLoginStatus(c.status);
        EXPECT_EQ(p.m_nLoginStatus, c.status);
        EXPECT_EQ(host.trayIcons, c.tray);
        ASSERT_EQ(host.posted.size(), c.command ? 1u : 0u);
        if (c.command) {
            EXPECT_EQ(host.posted[0].message, WM_COMMAND);
            EXPECT_EQ(host.posted[0].wParam, 243u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Qt, SignInPane, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

// Each sign-in reply hands the main window its own values: the banner addresses with their enable
// word, the package, the welcome pop-up, the limits and the push period. The stand-in answers from a
// file rewritten for each case, with each element left out in turn: what it held is not given, the
// rest still is. Banners of an unknown module and values that are not numbers are left out alone.
TEST_P(SignInPane, TheReplyGivesTheMainWindowItsOwnValuesWithEachElementLeftOutInTurn)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    const std::string params = "<params vcall_protocol='3' invite_max='10' roster_max_allowed='250' "
                               "unknown_max_allowed='x' pushableperiod='30' package='7'/>";
    const std::string banners = "<banners flags='65552' pcalldelay='2'><banner module='42' url='https://ads.test/b?a=1'/>"
                                "<banner module='0' url='https://ads.test/chat'/><banner module='64' url='https://x.test/'/>"
                                "<banner module='-1' url='https://y.test/'/><banner url='https://z.test/'/></banners>";
    const std::string version = "<version show_welcome_popup='1' welcome_popup_version='6' welcome_popup_id='w6'/>";
    const std::string xmpp = "<xmpp xmppiplist='127.0.0.1:5222'/>";
    std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common3::CInput_InitializeLogin")};
    std::string json = soap_tests::CatalogueJson(rows, {});
    json.replace(json.rfind('}'), 1, ",\"canned\":{\"WM001\":\"login.xml\"}}");
    service.WriteFile("login.xml", "<iq r='0'/>");
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx));
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    pane = std::make_unique<CIMLoginDlg>(nullptr);
    ASSERT_TRUE(pane->CreateModeless());

    const struct {
        const char* name;
        std::string reply;
        bool hasParams, hasBanners, hasVersion;
    } cases[] = {
        {"all", params + banners + version + xmpp, true, true, true},
        {"no params", banners + version + xmpp, false, true, true},
        {"no banners", params + version + xmpp, true, false, true},
        {"no version", params + banners + xmpp, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.signInValues.clear();
        service.WriteFile("login.xml", "<iq r='0'><login>" + c.reply + "</login></iq>");
        const int before = host.signInsCompleted;
        pane->SignInWith(u"ann", u"pw-ann");
        ASSERT_TRUE(Run([&] { return host.signInsCompleted > before || pane->m_nFailures > 0; }));
        ASSERT_EQ(pane->m_nFailures, 0);
        ASSERT_EQ(host.signInValues.size(), 1u);
        const SignInSessionValues& v = host.signInValues.front();
        EXPECT_EQ(v.inviteMax, c.hasParams ? 10 : 0);
        EXPECT_EQ(v.rosterMaxAllowed, c.hasParams ? 250 : 0);
        EXPECT_EQ(v.unknownMaxAllowed, 0) << "not a number";
        EXPECT_EQ(v.pushablePeriodMinutes, c.hasParams ? 30 : 0);
        EXPECT_EQ(v.hasPackage, c.hasParams);
        EXPECT_EQ(v.package, c.hasParams ? 7 : 0);
        EXPECT_EQ(v.hasBannerFlags, c.hasBanners);
        EXPECT_EQ(v.bannerFlags, c.hasBanners ? 0x10010u : 0u);
        const std::map<int, std::u16string> urls =
            c.hasBanners ? std::map<int, std::u16string>{{0, u"https://ads.test/chat"}, {42, u"https://ads.test/b?a=1"}}
                         : std::map<int, std::u16string>{};
        EXPECT_EQ(v.bannerUrls, urls);
        EXPECT_EQ(v.showWelcome, c.hasVersion);
        EXPECT_EQ(v.welcomeVersion, c.hasVersion ? 6 : -1);
        EXPECT_EQ(v.welcomePageId, c.hasVersion ? u"w6" : u"");
    }
}

} // namespace im_login_dlg_tests
