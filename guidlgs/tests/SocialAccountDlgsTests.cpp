// The social-network dialogs: the invitation of chat contacts to Velmo (its two layouts, whom "Yes" and
// "Not now" record in the extended roster, read back with sqlite3), the link of the social-network
// sign-in to a Velmo account (the checks of what was typed, the service's answers) and the unlink (the
// network text, the refusal with its support link). The service is the SOAP stand-in, in a network
// namespace of its own; what the requests carried is read from its record.
#include "guidlgs/InviteFacebookUsersDlg.h"
#include "guidlgs/LinkVelmoFBAccountDlg.h"
#include "guidlgs/UnlinkFBAccountDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/EnvGuard.h"
#include "testing/OpenerPipe.h"
#include "testing/RealSkin.h"
#include "testing/ScriptedHosts.h"
#include "testing/SqliteShell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace social_account_dlgs_tests {

namespace {

using win::ui::GuiLoopKind;

// A press and a release on a control, as its window receives them (one click each time, however soon
// after the last one).
void Click(win::ui::Window& control)
{
    if (!control.isEnabled())
        return;
    control.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    control.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
}

// A click at a point of the window's client area.
void ClickAt(win::ui::Window& w, const RECT& r)
{
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    w.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    w.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
}

// One typed character, as the keyboard gives it to the edit's editor.
void Type(CEditMsg& edit, const QString& text, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit.Editor(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit.Editor(), &release);
}

// A button's place in body coordinates.
QPoint BodyPlace(CVelmoBaseDlg& dlg, QWidget& control)
{
    RECT body;
    dlg.GetBodyRect(&body);
    const QMargins in = dlg.NonClientInsets();
    return control.pos() - QPoint(in.left() + body.left, in.top() + body.top);
}

// The service's three methods, each answering with its canned file (a missing file is a SOAP fault).
class SocialDialogs : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        SetSocialChatDomain(u"chat.facebook.com");
        me = GetSignedInUser().Get();
        me->SetJid(u"ann@velmo.com");
        me->m_sPassword = u"own-Secret-77";
        me->m_sAuthKey = u"own-Key-88";
        FacebookParams& social = CGlobalParams::GetInstance()->m_Facebook;
        saved = social;
        social.m_sFacebookId = u"100200";
        social.m_sEmail = u"ann@mail.test";
        social.m_sJson = u"{\"name\":\"Ann & co\"}";
        social.m_sXmppDomain = u"chat.facebook.com";
    }
    void TearDown() override
    {
        if (roster) {
            roster->CloseDB();
            CExtendedRosterMgr::ReleaseInstance();
        }
        CGlobalParams::GetInstance()->m_Facebook = saved;
        me->SetJid(u"");
        me->m_sPassword.clear();
        me->m_sAuthKey.clear();
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common4::CInput_MapByFaceboook"),
                                                    SOAPUtils::FindSoapMethod("Common4::CInput_UnlinkFacebookFromVelmo"),
                                                    SOAPUtils::FindSoapMethod("Common4::CInput_SendFacebookInviteMail")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1,
                     ",\"canned\":{\"WM003\":\"map.xml\",\"WM005\":\"unlink.xml\",\"WM006\":\"invite.xml\"}}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    std::vector<std::pair<std::string, std::string>> Calls() const { return soap_tests::RecordedCalls(record); }
    void OpenRoster()
    {
        roster = CExtendedRosterMgr::GetInstance();
        roster->OpenDB(win::Utf8ToUtf16(RosterPath()));
        Drain();
        ASSERT_TRUE(roster->IsDBReady());
    }
    void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> sync(new CExtendedRosterTaskSync(roster));
        ASSERT_TRUE(sync->PushAndWait(services_tests::kLimit));
    }
    std::string RosterPath() const { return service.Path() + "/ExtendedRoster.db"; }
    // The ids recorded as invited, in order, as sqlite3 reads them.
    std::string Invited()
    {
        Drain();
        const testsupport::SqliteShellResult r =
            testsupport::RunSqliteShell(RosterPath(), "SELECT facebook_id FROM Facebook_Invited_Users ORDER BY rowid;\n");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    static CObjPtr<CGUIUser> Contact(const char16_t* jid, const char16_t* name)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetDisplayName(name);
        u->m_sRosterName = u"roster name";
        return u;
    }
    static CObjPtr<CGUIUsers> List(std::initializer_list<CObjPtr<CGUIUser>> users)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const auto& u : users)
            list->SetAt(u->GetUserName(), u);
        return list;
    }

    velmo_test::ScopedMainDlgHost host;
    CGUIUser* me = nullptr;
    FacebookParams saved;
    CExtendedRosterMgr* roster = nullptr;
    testsupport::TempFolder service{"velmo-fbdlg"};
    std::string record = service.Path() + "/calls.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

// ---- the invitation ----

// A modeless invitation that deletes itself; the test's pointer goes with the window.
struct OpenInvitation {
    explicit OpenInvitation(CGUIUsers* users) : dlg(new CInviteFacebookUsersDlg(users))
    {
        if (dlg->CreateModeless())
            dlg->SetAutoDelete(true);
        dlg->show();
    }
    ~OpenInvitation()
    {
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        QApplication::processEvents();
    }
    QPointer<CInviteFacebookUsersDlg> dlg;
};

// One contact: no list, the caption and the title name it, the buttons at height 202 and the roster name
// gone; a second one while it is open switches to the list with both checked and the buttons at 363.
// Clearing every box disables "Yes"; the "Don't show again" box says nothing about it.
TEST_P(SocialDialogs, OneContactSwitchesToTheListWhenASecondArrives)
{
    const CObjPtr<CGUIUser> bob = Contact(u"-111@chat.facebook.com", u"Bob Ray");
    CObjPtr<CGUIUsers> users = List({bob});
    OpenInvitation open(users.Get());
    CInviteFacebookUsersDlg& dlg = *open.dlg;
    EXPECT_FALSE(dlg.ShowsList());
    EXPECT_FALSE(dlg.GetList().isVisible());
    EXPECT_EQ(dlg.GetWindowText(), u"Invite Bob Ray");
    EXPECT_EQ(bob->m_sRosterName, u"");
    EXPECT_EQ(BodyPlace(dlg, dlg.GetYesButton()), QPoint(223, 202));
    EXPECT_EQ(BodyPlace(dlg, dlg.GetNotNowButton()).y(), 202);
    EXPECT_EQ(dlg.height(), 224 + 36);
    EXPECT_EQ(dlg.NotNowFontHeight(), 11);

    const CObjPtr<CGUIUser> cid = Contact(u"-222@chat.facebook.com", u"Cid Moe");
    users->SetAt(cid->GetUserName(), cid);
    dlg.AddUsers(users.Get());
    EXPECT_TRUE(dlg.ShowsList());
    EXPECT_TRUE(dlg.GetList().isVisible());
    EXPECT_EQ(dlg.GetWindowText(), u"Invite friends");
    EXPECT_EQ(dlg.height(), 385 + 36);
    EXPECT_EQ(BodyPlace(dlg, dlg.GetYesButton()), QPoint(223, 363));
    EXPECT_EQ(BodyPlace(dlg, dlg.GetNotNowButton()),
              QPoint(223 + dlg.GetYesButton().width() + 5, 363));
    ASSERT_EQ(dlg.GetList().GetItemCount(), 2);
    EXPECT_EQ(dlg.GetList().GetCheckedCount(), 2);
    EXPECT_EQ(cid->m_sRosterName, u"");

    // The user clears both boxes and ticks one again; the "Don't show again" box says nothing of it.
    const auto clickRow = [&](int row) {
        skintest::Click(&dlg.GetList(), QPoint(120, win::ui::ListCtrl::kDefaultHeaderHeight + row * 34 + 15));
    };
    clickRow(0);
    EXPECT_TRUE(dlg.GetYesButton().isEnabled());
    clickRow(1);
    EXPECT_EQ(dlg.GetList().GetCheckedCount(), 0);
    EXPECT_FALSE(dlg.GetYesButton().isEnabled());
    Click(dlg.GetDontShowBox());
    EXPECT_TRUE(dlg.GetDontShowBox().IsChecked());
    EXPECT_FALSE(dlg.GetYesButton().isEnabled());
    clickRow(1);
    EXPECT_TRUE(dlg.GetYesButton().isEnabled());
}

// "Not now" records nothing without the box; with it ticked only the contacts still checked; Escape
// closes without recording.
TEST_P(SocialDialogs, NotNowRecordsTheCheckedContactsOnlyWithTheBoxTicked)
{
    OpenRoster();
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob"), cid = Contact(u"cid@velmo.com", u"Cid"),
                            dan = Contact(u"dan@velmo.com", u"Dan");
    {
        OpenInvitation open(List({bob, cid}).Get());
        Click(open.dlg->GetNotNowButton());
        EXPECT_TRUE(Run([&] { return !open.dlg || open.dlg->IsDestroyed(); }));
    }
    EXPECT_EQ(Invited(), "");
    {
        OpenInvitation open(List({bob, cid}).Get());
        QTest::keyClick(open.dlg.data(), Qt::Key_Escape);
        EXPECT_TRUE(Run([&] { return !open.dlg || open.dlg->IsDestroyed(); }));
    }
    EXPECT_EQ(Invited(), "");
    {
        OpenInvitation open(List({bob, cid, dan}).Get());
        CInviteFacebookUsersDlg& dlg = *open.dlg;
        Click(dlg.GetDontShowBox());
        ASSERT_TRUE(dlg.GetDontShowBox().IsChecked());
        dlg.GetList().SetCheckState(cid->GetJid(), CHECKBOX_UNCHECKED);
        // The pointer still over a ticked box: ticked all the same.
        dlg.GetList().SetCheckState(dan->GetJid(), CHECKBOX_CHECKED_HOT);
        Click(dlg.GetNotNowButton());
        EXPECT_TRUE(Run([&] { return !open.dlg || open.dlg->IsDestroyed(); }));
    }
    EXPECT_EQ(Invited(), "bob\ndan\n");
}

// "Yes" sends the linked id and the checked contacts in their order with every '-' taken out of the
// user names; the answer, or a fault alike, records them and closes. A chat contact is recorded by its
// service user, as the main window gives it for "-" and its user name.
TEST_P(SocialDialogs, YesInvitesTheCheckedContactsAndRecordsThemWhateverTheAnswer)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    OpenRoster();
    const CObjPtr<CGUIUser> bob = Contact(u"-1-11@chat.facebook.com", u"Bob <Ray>"),
                            cid = Contact(u"-222@chat.facebook.com", u"Cid"), dan = Contact(u"-333@chat.facebook.com", u"Dan");
    std::vector<std::u16string> asked;
    host.userById = [&](const std::u16string& jid) -> CGUIUser* {
        asked.push_back(jid);
        int created = 0;
        return GetOrCreateUser(jid + u"@velmo.com", created, true).Detach();
    };
    service.WriteFile("invite.xml", "<iq r='0'/>");
    {
        OpenInvitation open(List({bob, cid, dan}).Get());
        open.dlg->GetList().SetCheckState(cid->GetJid(), CHECKBOX_UNCHECKED);
        Click(open.dlg->GetYesButton());
        EXPECT_TRUE(open.dlg->IsWaiting());
        EXPECT_TRUE(Run([&] { return !open.dlg || open.dlg->IsDestroyed(); }));
    }
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "WM006");
    const std::string& p1 = calls[0].second;
    EXPECT_NE(p1.find("fbId='100200'"), std::string::npos) << p1;
    const size_t first = p1.find("<fbfriend fbId='111' fbname='Bob &lt;Ray&gt;'>");
    const size_t second = p1.find("<fbfriend fbId='333' fbname='Dan'>");
    EXPECT_NE(first, std::string::npos) << p1;
    EXPECT_NE(second, std::string::npos) << p1;
    EXPECT_LT(first, second);
    EXPECT_EQ(p1.find("222"), std::string::npos) << p1;
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"--1-11", u"--333"}));
    EXPECT_EQ(Invited(), "--1-11\n--333\n");

    // A fault: recorded and closed just the same.
    std::filesystem::remove(service.Path() + "/invite.xml");
    {
        OpenInvitation open(List({cid}).Get());
        Click(open.dlg->GetYesButton());
        EXPECT_TRUE(Run([&] { return !open.dlg || open.dlg->IsDestroyed(); }));
    }
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Invited(), "--1-11\n--333\n--222\n");
}

// ---- the link ----

// A link dialog made as a window of its own (its modal run is the service tests').
struct OpenLink {
    OpenLink() { dlg.CreateModeless(); }
    ~OpenLink()
    {
        if (!dlg.IsDestroyed())
            dlg.DestroyWindow();
    }
    CLinkVelmoFBAccountDlg dlg{nullptr};
};

// What was typed is checked before anything is sent: the password first (its field's error, even with
// no ID), then the ID (the general error). Nothing goes out for any of them.
TEST_P(SocialDialogs, TheLinkChecksWhatWasTypedFirst)
{
    const struct {
        std::u16string id, password;
        std::u16string fieldError, generalError;
    } cases[] = {
        {u"", u"", u"Please enter a password.", u""},
        {u"bobby7", u"abc12", u"Your password must contain at least 6 characters.", u""},
        {u"bobby7", u"abc def1", u"You can only use Latin letters for your new password.", u""},
        {u"bobby7", u"abc-def1", u"You can only use Latin letters for your new password.", u""},
        {u"", u"secret1", u"", u"Please enter your email or Velmo ID."},
        {u"   ", u"secret1", u"", u"Please enter your email or Velmo ID."},
        {u"bob", u"secret1", u"", u"The email/Velmo ID or password are incorrect."},
        {u"-bobby7", u"secret1", u"", u"The email/Velmo ID or password are incorrect."},
        {u"_bobby7", u"secret1", u"", u"The email/Velmo ID or password are incorrect."},
        {u"bob by7", u"secret1", u"", u"The email/Velmo ID or password are incorrect."},
        {u"bob@", u"secret1", u"", u"The e-mail address is not in a standard format."},
    };
    OpenLink open;
    CLinkVelmoFBAccountDlg& dlg = open.dlg;
    for (const auto& c : cases) {
        SCOPED_TRACE(win::Utf16ToUtf8(c.id + u" / " + c.password));
        dlg.IdEdit().SetWindowText(c.id);
        dlg.PasswordEdit().SetWindowText(c.password);
        EXPECT_FALSE(dlg.HasFieldError(CLinkVelmoFBAccountDlg::kFieldPassword)) << "editing cleared it";
        Click(dlg.LinkButton());
        EXPECT_EQ(dlg.FieldError(CLinkVelmoFBAccountDlg::kFieldPassword), c.fieldError);
        EXPECT_EQ(dlg.HasFieldError(CLinkVelmoFBAccountDlg::kFieldPassword), !c.fieldError.empty());
        EXPECT_EQ(dlg.GeneralError(), c.generalError);
        EXPECT_FALSE(dlg.IsWaiting());
        EXPECT_TRUE(dlg.LinkButton().isEnabled());
        EXPECT_EQ(host.socialSignUpResets, 0);
    }
}

// The password edit takes letters and digits only from the keyboard and shows bullets only while it
// holds something; Link while the password shows its error does nothing until the field is edited.
TEST_P(SocialDialogs, ThePasswordEditTakesLettersAndDigits)
{
    OpenLink open;
    CLinkVelmoFBAccountDlg& dlg = open.dlg;
    CEditMsg& password = dlg.PasswordEdit();
    EXPECT_EQ(password.GetStyle() & ES_PASSWORD, 0u) << "the cue reads plainly";
    Type(password, "a", Qt::Key_A);
    Type(password, " ", Qt::Key_Space);
    Type(password, "-", Qt::Key_Minus);
    Type(password, "7", Qt::Key_7);
    EXPECT_EQ(password.GetWindowText(), u"a7");
    EXPECT_NE(password.GetStyle() & ES_PASSWORD, 0u);

    Click(dlg.LinkButton());
    EXPECT_EQ(dlg.FieldError(CLinkVelmoFBAccountDlg::kFieldPassword), u"Your password must contain at least 6 characters.");
    dlg.PasswordEdit().SetWindowText(u"");
    EXPECT_EQ(password.GetStyle() & ES_PASSWORD, 0u);
    EXPECT_FALSE(dlg.HasFieldError(CLinkVelmoFBAccountDlg::kFieldPassword));
    Click(dlg.LinkButton());
    EXPECT_EQ(dlg.FieldError(CLinkVelmoFBAccountDlg::kFieldPassword), u"Please enter a password.");
    // Link again while the mark is shown: the same error, nothing else checked.
    dlg.IdEdit().blockSignals(true);
    Click(dlg.LinkButton());
    EXPECT_EQ(dlg.FieldError(CLinkVelmoFBAccountDlg::kFieldPassword), u"Please enter a password.");
    EXPECT_EQ(dlg.GeneralError(), u"");
}

// The request carries the edits as they stand (the ID untrimmed, the password as typed), then the
// social-network identity; the service's answers each show their text and keep the dialog open, OK ends
// it with IDOK. Neither the password nor the key reaches the log.
TEST_P(SocialDialogs, TheLinkShowsTheServicesAnswers)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    ASSERT_TRUE(log_tests::StartTestLog());
    const struct {
        const char* answer;
        std::u16string text;
    } refusals[] = {
        {"<iq r='-10'/>", u"The email/Velmo ID or password are incorrect."},
        {"<iq r='-104'/>", u"There are several Velmo ID's using this email, please login using your Velmo ID."},
        {"<iq r='-3'/>", u"The operation has failed. please try again"},
        {nullptr, u"The operation has failed. please try again"}, // a fault
    };
    CLinkVelmoFBAccountDlg dlg(nullptr);
    int result = -1;
    QTimer::singleShot(0, [&] {
        dlg.IdEdit().SetWindowText(u" bobby7 ");
        dlg.PasswordEdit().SetWindowText(u"Typed9Pass");
        for (const auto& r : refusals) {
            SCOPED_TRACE(win::Utf16ToUtf8(r.text));
            if (r.answer)
                service.WriteFile("map.xml", r.answer);
            else
                std::filesystem::remove(service.Path() + "/map.xml");
            Click(dlg.LinkButton());
            EXPECT_FALSE(dlg.LinkButton().isEnabled());
            EXPECT_TRUE(Run([&] { return !dlg.IsWaiting(); }));
            EXPECT_EQ(dlg.GeneralError(), r.text);
            EXPECT_TRUE(dlg.LinkButton().isEnabled());
            EXPECT_TRUE(dlg.IsModalRunning());
        }
        service.WriteFile("map.xml", "<iq r='0'/>");
        Click(dlg.LinkButton());
        EXPECT_TRUE(dlg.GeneralError().empty()) << "a new try clears the last answer";
    });
    result = static_cast<int>(dlg.DoModal());
    EXPECT_EQ(result, win::ui::IDOK);
    EXPECT_EQ(host.socialSignUpResets, 5);

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 5u);
    const std::string& p1 = calls.back().second;
    EXPECT_EQ(calls.back().first, "WM003");
    EXPECT_NE(p1.find("<iq from=\"ann\" pwd=\"own-Secret-77\" authkey=\"own-Key-88\""), std::string::npos) << p1;
    EXPECT_NE(p1.find("<vcard><velmoid> bobby7 </velmoid><password>Typed9Pass</password></vcard>"
                      "<fbUsr><id>100200</id><mail>ann@mail.test</mail><fbJson>{\"name\":\"Ann &amp; co\"}</fbJson></fbUsr>"),
              std::string::npos)
        << p1;

    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    int completions = 0;
    for (const log_tests::LogRecord& r : log.records) {
        const std::string text = win::Utf16ToUtf8(r.text);
        EXPECT_EQ(text.find("Typed9Pass"), std::string::npos) << text;
        EXPECT_EQ(text.find("own-Secret-77"), std::string::npos) << text;
        EXPECT_EQ(text.find("own-Key-88"), std::string::npos) << text;
        completions += text.rfind("SOAP Method WM003 executed in ", 0) == 0;
    }
    EXPECT_EQ(completions, 5);
}

// Cancel while the service holds its answer ends the dialog at once; the late answer changes nothing.
TEST_P(SocialDialogs, CancelDuringTheLinkEndsAtOnce)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    service.WriteFile("map.xml", "<iq r='0'/>");
    service.WriteFile("hold-map.xml", "");
    // The stand-in's files change without any event of this process: a tick keeps the loop looking.
    QTimer tick;
    tick.start(10);
    CLinkVelmoFBAccountDlg dlg(nullptr);
    QTimer::singleShot(0, [&] {
        dlg.IdEdit().SetWindowText(u"bobby7");
        dlg.PasswordEdit().SetWindowText(u"secret1");
        Click(dlg.LinkButton());
        EXPECT_TRUE(Run([&] { return Calls().size() == 1; }));
        ClickAt(dlg, dlg.CancelLinkRect());
    });
    EXPECT_EQ(dlg.DoModal(), win::ui::IDCANCEL);
    EXPECT_FALSE(dlg.IsWaiting());
    std::filesystem::remove(service.Path() + "/hold-map.xml");
    EXPECT_TRUE(Run([&] { return std::filesystem::exists(service.Path() + "/canned.log"); }));
    tick.stop();
    WorkerBarrier();
    QApplication::processEvents();
    // An answer that had reached the dialog would have given the button back.
    EXPECT_FALSE(dlg.LinkButton().isEnabled());
    EXPECT_TRUE(dlg.GeneralError().empty());
    EXPECT_FALSE(dlg.IsModalRunning());
}

// ---- the unlink ----

// The request names the signed-in account with its password and key and the linked id. A refusal
// shows its text with the support link, which opens the support site and leaves the dialog open; a
// new try hides the link; OK ends with IDOK. No service at all: the plain text without the link. The
// log keeps neither the password nor the key.
TEST_P(SocialDialogs, TheUnlinkTellsARefusalFromANetworkFailure)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    const std::filesystem::path bin = std::filesystem::path(service.Path()) / "bin";
    std::filesystem::create_directories(bin);
    testsupport::OpenerPipe opened(service.Path() + "/opened");
    opened.WriteOpener(bin.string());
    testsupport::EnvGuard path;
    path.Set("PATH", bin.string() + ":" + std::getenv("PATH"));

    UseLoopbackEndpoints(pki.Path("ca.pem"));
    ASSERT_TRUE(log_tests::StartTestLog());
    {
        CUnlinkFBAccountDlg dlg(nullptr);
        QTimer::singleShot(0, [&] {
            Click(dlg.UnlinkButton());
            EXPECT_TRUE(Run([&] { return !dlg.IsWaiting(); }));
            EXPECT_EQ(dlg.ErrorText(), u"The operation has failed. please try again");
            EXPECT_TRUE(IsRectEmpty(dlg.SupportLinkRect()));
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        EXPECT_EQ(dlg.DoModal(), win::ui::IDCANCEL);
    }

    StartService();
    CUnlinkFBAccountDlg dlg(nullptr);
    QTimer::singleShot(0, [&] {
        Click(dlg.UnlinkButton());
        EXPECT_TRUE(Run([&] { return !dlg.IsWaiting(); }));
        EXPECT_TRUE(dlg.HasError());
        EXPECT_EQ(dlg.ErrorText(), u"Failed to unlink your account.");
        ASSERT_FALSE(IsRectEmpty(dlg.SupportLinkRect()));
        ClickAt(dlg, dlg.SupportLinkRect());
        EXPECT_EQ(dlg.cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(opened.Next(), win::Utf16ToUtf8(CUnlinkFBAccountDlg::SupportAddress()) + "\n");
        EXPECT_TRUE(dlg.IsModalRunning());

        service.WriteFile("unlink.xml", "<iq r='0'/>");
        service.WriteFile("hold-unlink.xml", "");
        Click(dlg.UnlinkButton());
        EXPECT_FALSE(dlg.HasError());
        EXPECT_TRUE(IsRectEmpty(dlg.SupportLinkRect())) << "hidden until the next failure";
        std::filesystem::remove(service.Path() + "/hold-unlink.xml");
    });
    EXPECT_EQ(dlg.DoModal(), win::ui::IDOK);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "WM005");
    EXPECT_NE(calls[1].second.find("<vcard><velmoid>ann</velmoid><password>own-Secret-77</password>"
                                   "<authkey>own-Key-88</authkey></vcard><fbUsr><id>100200</id></fbUsr>"),
              std::string::npos)
        << calls[1].second;

    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    int completions = 0;
    for (const log_tests::LogRecord& r : log.records) {
        const std::string text = win::Utf16ToUtf8(r.text);
        EXPECT_EQ(text.find("own-Secret-77"), std::string::npos) << text;
        EXPECT_EQ(text.find("own-Key-88"), std::string::npos) << text;
        completions += text.rfind("SOAP Method WM005 executed in ", 0) == 0;
    }
    EXPECT_GE(completions, 2);
}

// The texts in another language: a change while the invitation is open translates its caption, buttons
// and box again, a wide "Not now" takes the smaller font; the unlink explanation that wraps starts
// higher.
class SocialDialogsLanguages : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        MakeMo("en_US", "velmo", "msgid \"Yes\"\nmsgstr \"Yes\"\n");
        MakeMo("de_DE", "velmo",
               "msgid \"Invite %s\"\nmsgstr \"%s einladen\"\n"
               "msgid \"Yes\"\nmsgstr \"Ja\"\n"
               "msgid \"Not now\"\nmsgstr \"Nicht jetzt, vielleicht sp\u00e4ter\"\n"
               "msgid \"Don't show again\"\nmsgstr \"Nicht mehr zeigen\"\n"
               "msgid \"To unlink accounts you need to logout.\"\n"
               "msgstr \"Um die Konten zu trennen, m\u00fcssen Sie sich zuerst abmelden und danach erneut "
               "anmelden.\"\n");
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(Base());
        i18n::Locale::Get().AddCatalog(u"velmo");
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(2));
        win::ui::SetProcessGuiLoop(&qtLoop);
        InitContactModel();
    }
    void TearDown() override
    {
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
        i18n::Locale::Get().SetLanguage(2);
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }

    std::u16string m_savedBase;
    win::ui::QtLoop qtLoop;
};

TEST_F(SocialDialogsLanguages, TextsFollowTheLanguage)
{
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    bob->SetDisplayName(u"Bob");
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(bob->GetUserName(), bob);
    {
        OpenInvitation open(users.Get());
        CInviteFacebookUsersDlg& dlg = *open.dlg;
        EXPECT_EQ(dlg.GetWindowText(), u"Invite Bob");
        EXPECT_EQ(dlg.NotNowFontHeight(), 11);
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(86));
        CGuiNotifier::NotifyLangChanged();
        EXPECT_EQ(dlg.GetWindowText(), u"Bob einladen");
        EXPECT_EQ(dlg.GetYesButton().GetWindowText(), u"Ja");
        EXPECT_EQ(dlg.GetNotNowButton().GetWindowText(), u"Nicht jetzt, vielleicht sp\u00e4ter");
        EXPECT_EQ(dlg.NotNowFontHeight(), 10);
        EXPECT_EQ(dlg.GetDontShowBox().m_strLabel, u"Nicht mehr zeigen");
    }
    // Measured in the faces the program draws in.
    auto skin = testsupport::UseRealSkin();
    CUnlinkFBAccountDlg german(nullptr);
    EXPECT_EQ(german.ExplanationTop(), 100);
    ASSERT_TRUE(i18n::Locale::Get().SetLanguage(2));
    EXPECT_EQ(german.ExplanationTop(), 124);
}

INSTANTIATE_TEST_SUITE_P(Qt, SocialDialogs, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace social_account_dlgs_tests
