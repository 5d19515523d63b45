// The about box, the video chat room notice and the forgotten-password dialog: their texts in English
// and in catalogues made by msgfmt, their links and hand cursor, the local checks of the typed ID or
// address, and the service's answers through the SOAP stand-in (in a network namespace of its own).
#include "guidlgs/AboutDlg.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/NewForgotPasswordDlg.h"
#include "guidlgs/VideoConfRoomDlg.h"

#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/XmlReply.h"

#include <QApplication>
#include <QTimer>

namespace small_dialogs_tests {

namespace {

using win::ui::GuiLoopKind;

// A click on a button: the command it gives its window while it is enabled.
void Press(CBtnEx& button)
{
    if (button.isEnabled())
        static_cast<win::ui::Window*>(button.parentWidget())->SendMessage(WM_COMMAND, static_cast<WPARAM>(button.GetDlgCtrlID()), 0);
}

QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// The cursor the window shows after the mouse moved to `at` (client coordinates).
Qt::CursorShape CursorAt(win::ui::Window& w, QPoint at)
{
    w.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x(), at.y()));
    return w.cursor().shape();
}

// English (2), German (86) with its own words, and Polish (149) with three plural forms.
class SmallDialogsLanguages : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        MakeMo("en_US", "velmo", "msgid \"OK\"\nmsgstr \"OK\"\n");
        MakeMo("de_DE", "velmo",
               "msgid \"EULA\"\nmsgstr \"Lizenzvertrag f\u00fcr Endbenutzer\"\n"
               "msgid \"Privacy Policy\"\nmsgstr \"Datenschutz\"\n");
        MakeMo("pl_PL", "velmo",
               model_tests::PoHeader("nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);") +
                   "msgid \"Your video chat room is currently full\\n(with %d people).\"\n"
                   "msgid_plural \"Your video chat room is currently full\\n(with %d people).\"\n"
                   "msgstr[0] \"Pok\u00f3j pe\u0142ny (%d osoba).\"\nmsgstr[1] \"Pok\u00f3j pe\u0142ny (%d osoby).\"\n"
                   "msgstr[2] \"Pok\u00f3j pe\u0142ny (%d os\u00f3b).\"\n");
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(Base());
        i18n::Locale::Get().AddCatalog(u"velmo");
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(2));
        win::ui::SetProcessGuiLoop(&qtLoop);
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<CVelmoBaseDlg*>(w); d && !d->IsDestroyed())
                d->DestroyWindow();
        QApplication::processEvents();
        win::ui::SetProcessGuiLoop(nullptr);
        i18n::Locale::Get().SetLanguage(2);
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }

    std::u16string m_savedBase;
    win::ui::QtLoop qtLoop;
};

} // namespace

// The agreement row: "See our EULA and Privacy Policy" in English, only the two links 7 pixels apart in
// another language; the hand cursor only over the three links, whose addresses are the vendor's and
// the portal's agreement pages.
TEST_F(SmallDialogsLanguages, TheAboutRowAndItsLinks)
{
    auto* about = new CAboutDlg;
    ASSERT_TRUE(about->CreateModeless());
    about->SetAutoDelete(true);
    about->show();
    const RECT eula = about->LinkRect(CAboutDlg::kLinkEula), privacy = about->LinkRect(CAboutDlg::kLinkPrivacy),
               vendor = about->LinkRect(CAboutDlg::kLinkVendor);
    EXPECT_GT(eula.left, vendor.left + 10) << "\"See our\" comes first";
    EXPECT_GT(privacy.left, eula.right + 10) << "\"and\" lies between";
    for (const RECT& r : {eula, privacy, vendor})
        EXPECT_EQ(CursorAt(*about, Centre(r)), Qt::PointingHandCursor);
    EXPECT_EQ(CursorAt(*about, QPoint(vendor.left + 2, vendor.top - 30)), Qt::ArrowCursor);
    EXPECT_EQ(CursorAt(*about, QPoint(privacy.right + 20, privacy.top + 2)), Qt::ArrowCursor);
    EXPECT_EQ(CAboutDlg::LinkAddress(CAboutDlg::kLinkVendor), u"https://www.webmproject.org/");
    const std::u16string agreement = CAboutDlg::LinkAddress(CAboutDlg::kLinkEula);
    EXPECT_EQ(agreement.substr(0, 7), u"http://");
    EXPECT_NE(agreement.find(u"/TermsAndPolicies.aspx?pname=EULA"), std::u16string::npos) << win::Utf16ToUtf8(agreement);
    EXPECT_NE(CAboutDlg::LinkAddress(CAboutDlg::kLinkPrivacy).find(u"TermsAndPolicies.aspx?pname=PrivacyPolicy"),
              std::u16string::npos);

    ASSERT_TRUE(i18n::Locale::Get().SetLanguage(86));
    CGuiNotifier::NotifyLangChanged();
    const RECT eulaDe = about->LinkRect(CAboutDlg::kLinkEula), privacyDe = about->LinkRect(CAboutDlg::kLinkPrivacy);
    EXPECT_EQ(eulaDe.left, vendor.left) << "the first link starts the row";
    EXPECT_EQ(privacyDe.left, eulaDe.right + 7);
    EXPECT_GT(eulaDe.right - eulaDe.left, eula.right - eula.left) << "the translated text is measured";
    EXPECT_EQ(CursorAt(*about, Centre(privacyDe)), Qt::PointingHandCursor);
    EXPECT_EQ(CursorAt(*about, QPoint(privacyDe.right + 40, privacyDe.top + 2)), Qt::ArrowCursor);
}

// Kind 0 takes the catalogue's plural form for its count; kind 1 has the settings link; kind 2 is the
// shorter window without a link. OK ends each with IDOK.
TEST_F(SmallDialogsLanguages, TheRoomNoticeKinds)
{
    ASSERT_TRUE(i18n::Locale::Get().SetLanguage(149));
    const struct {
        int kind, count;
        std::u16string text;
        bool link;
    } cases[] = {
        {0, 1, u"Pok\u00f3j pe\u0142ny (1 osoba).", false},
        {0, 5, u"Pok\u00f3j pe\u0142ny (5 os\u00f3b).", false},
        {0, 3, u"Pok\u00f3j pe\u0142ny (3 osoby).", false},
        {1, 0, u"Your video chat room is currently inactive.\nYou can activate your room from the following link:", true},
        {2, 0, u"In order to enter another video chat room,\nyou need to exit from your current room.", false},
    };
    int fullHeight = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.count);
        CVideoConfRoomDlg dlg(nullptr, c.kind, c.count);
        int height = 0;
        RECT link{};
        QTimer::singleShot(0, [&] {
            height = dlg.height();
            link = dlg.LinkRect();
            Press(dlg.OkButton());
        });
        EXPECT_EQ(dlg.DoModal(), win::ui::IDOK);
        EXPECT_EQ(dlg.MainText(), c.text);
        EXPECT_EQ(!IsRectEmpty(link), c.link);
        if (c.kind == 0)
            fullHeight = height;
        if (c.kind == 2) {
            EXPECT_EQ(height, fullHeight - 30) << "the shorter window";
        }
    }
}

// Kind 1's link opens the room settings page that the sign-in reply named, in the user's browser;
// a reply naming anything but a web address, or none, opens nothing. The hand cursor shows only over
// the link, and a click beside it opens nothing.
TEST_F(SmallDialogsLanguages, TheInactiveRoomsLinkOpensTheSettingsPageTheSignInReplyNamed)
{
    velmo_test::ScopedMainDlgHost host;
    CIMLoginDlg pane(nullptr);
    host.loginDlg = &pane;
    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& address) {
        opened.push_back(address);
        return true;
    });
    const struct {
        const char* rooms;
        std::vector<std::u16string> opened;
    } cases[] = {
        {"<rooms parlor_enabled='1' setting_url='https://rooms.velmo.test/settings?u=a&amp;k=1'/>",
         {u"https://rooms.velmo.test/settings?u=a&k=1"}},
        {"<rooms parlor_enabled='1' setting_url='file:///etc/passwd'/>", {}},
        {"<rooms parlor_enabled='1' setting_url='javascript:alert(1)'/>", {}},
        {"<rooms parlor_enabled='1'/>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rooms);
        opened.clear();
        ASSERT_TRUE(pane.ReadLoginReply(testsupport::ParseReply(std::string("<login>") + c.rooms + "</login>").Get()));
        CVideoConfRoomDlg dlg(nullptr, CVideoConfRoomDlg::kKindInactive, 0);
        QTimer::singleShot(0, [&] {
            const RECT link = dlg.LinkRect();
            ASSERT_FALSE(IsRectEmpty(link));
            const QPoint beside(link.left - 4, link.top - 4);
            EXPECT_EQ(CursorAt(dlg, beside), Qt::ArrowCursor);
            dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(beside.x(), beside.y()));
            EXPECT_TRUE(opened.empty()) << "beside the link";
            EXPECT_EQ(CursorAt(dlg, Centre(link)), Qt::PointingHandCursor);
            dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Centre(link).x(), Centre(link).y()));
            Press(dlg.OkButton());
        });
        EXPECT_EQ(dlg.DoModal(), win::ui::IDOK);
        EXPECT_EQ(opened, c.opened);
    }
    win::ui::SetAddressLauncher(nullptr);
}

// The local checks, in their order: empty, an at sign, long enough for an ID, too short.
TEST_F(SmallDialogsLanguages, TheForgottenPasswordChecksTheTextFirst)
{
    CNewForgotPasswordDlg dlg(nullptr);
    QTimer::singleShot(0, [&] {
        const struct {
            const char16_t* typed;
            int code;
            std::u16string text;
        } cases[] = {
            {u"", 6, u"Please enter your Velmo ID/email address."},
            {u"abc", 4, u"The Velmo ID must include between 6-29 letters/numbers."},
            {u"abcde.", 2, u"The Velmo ID you entered was not found."},
            {u"a@b", 0, u"The e-mail you entered is not valid."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(win::Utf16ToUtf8(c.typed));
            dlg.Edit().SetWindowText(c.typed);
            Press(dlg.SendButton());
            EXPECT_TRUE(dlg.IsErrorShown());
            EXPECT_EQ(dlg.GetErrorCode(), c.code);
            EXPECT_EQ(dlg.GetErrorText(), c.text);
            // Typing removes the error.
            dlg.Edit().SetWindowText(std::u16string(c.typed) + u"x");
            EXPECT_FALSE(dlg.IsErrorShown());
            EXPECT_EQ(dlg.GetErrorCode(), -1);
        }
        EXPECT_TRUE(dlg.ValidateInput(u"bob@velmo.com"));
        EXPECT_TRUE(dlg.IsEmail());
        EXPECT_TRUE(dlg.ValidateInput(u"bobby7"));
        EXPECT_FALSE(dlg.IsEmail());
        EXPECT_EQ(CursorAt(dlg, Centre(dlg.HelpLinkRect())), Qt::PointingHandCursor);
        dlg.SendMessage(WM_CLOSE);
    });
    EXPECT_EQ(dlg.DoModal(), win::ui::IDCANCEL);
}

namespace {

class ForgotPasswordService : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        // A user of this machine was signed in before: nothing of that account goes with the request.
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->m_sAuthKey = u"key-of-me";
    }
    void TearDown() override
    {
        GetSignedInUser()->SetJid(u"");
        GetSignedInUser()->m_sAuthKey.clear();
        WebEngineTest::TearDown();
    }
    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("VCard::CInput_RecoverPassword")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"canned\":{\"WM001\":\"recover.xml\"}}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // Runs the dialog, sends `typed` and hands the dialog to `check` once the answer is in.
    void SendAndCheck(const std::u16string& typed, const std::function<void(CNewForgotPasswordDlg&)>& check)
    {
        CNewForgotPasswordDlg dlg(nullptr);
        QTimer::singleShot(0, [&] {
            dlg.Edit().SetWindowText(typed);
            Press(dlg.SendButton());
            EXPECT_TRUE(Run([&] { return dlg.IsDone() || dlg.IsErrorShown(); }));
            check(dlg);
            if (!dlg.IsDestroyed())
                dlg.SendMessage(WM_CLOSE);
        });
        dlg.DoModal();
    }

    velmo_test::ScopedMainDlgHost host;
    testsupport::TempFolder service{"velmo-forgot"};
    std::string record = service.Path() + "/calls.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

} // namespace

// The request carries "uid" or "mail" (the other empty) and no account; the service's refusals each
// show their text, two of them with the support link; an acceptance leaves "OK", which closes.
TEST_P(ForgotPasswordService, TheServicesAnswersShowUnderTheEdit)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const struct {
        int code;
        std::u16string text;
        bool link;
    } refusals[] = {
        {-100, u"The Velmo ID you entered was not found. Please try again.", false},
        {-102, u"The e-mail you entered was not found. Please try again", false},
        {-104,
         u"Several Velmo IDs were found with the same e-mail address.\nPlease enter a Velmo ID to retrieve your password "
         u"or  ",
         true},
        {-105, u"Velmo did not find a match for the Velmo ID\nand the e-mail address you entered. Please try again or  ",
         true},
        {-7, u"The operation has failed. please try again", false},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.code);
        service.WriteFile("recover.xml", "<iq r='" + std::to_string(r.code) + "'/>");
        SendAndCheck(u"bobby7", [&](CNewForgotPasswordDlg& dlg) {
            EXPECT_FALSE(dlg.IsDone());
            EXPECT_EQ(dlg.GetErrorText(), r.text);
            EXPECT_EQ(!IsRectEmpty(dlg.SupportLinkRect()), r.link);
            EXPECT_TRUE(dlg.SendButton().isEnabled());
            if (r.link) {
                EXPECT_EQ(CursorAt(dlg, Centre(dlg.SupportLinkRect())), Qt::PointingHandCursor);
            }
        });
    }
    service.WriteFile("recover.xml", "<iq r='0'/>");
    SendAndCheck(u"bob@velmo.com", [&](CNewForgotPasswordDlg& dlg) {
        EXPECT_TRUE(dlg.IsDone());
        EXPECT_FALSE(dlg.Edit().isVisible());
        EXPECT_EQ(dlg.SendButton().GetWindowText(), u"OK");
        Press(dlg.SendButton());
        EXPECT_TRUE(dlg.IsDestroyed());
    });
    const auto calls = soap_tests::RecordedCalls(record);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_NE(calls[0].second.find("uid='bobby7'"), std::string::npos) << calls[0].second;
    EXPECT_NE(calls[0].second.find("mail=''"), std::string::npos) << calls[0].second;
    EXPECT_NE(calls[5].second.find("mail='bob@velmo.com'"), std::string::npos) << calls[5].second;
    EXPECT_NE(calls[5].second.find("uid=''"), std::string::npos) << calls[5].second;
    for (const auto& [method, p1] : calls) {
        EXPECT_EQ(p1.find("from="), std::string::npos) << p1;
        EXPECT_EQ(p1.find("key-of-me"), std::string::npos) << p1;
    }
}

// No service behind the address: the network text.
TEST_P(ForgotPasswordService, AClosedPortGivesTheNetworkText)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    SendAndCheck(u"bobby7", [&](CNewForgotPasswordDlg& dlg) {
        EXPECT_EQ(dlg.GetErrorText(),
                  u"Your computer is currently unable to connect to the internet. Please try again later.");
    });
}

INSTANTIATE_TEST_SUITE_P(Qt, ForgotPasswordService, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace small_dialogs_tests
