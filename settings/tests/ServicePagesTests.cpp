// The settings pages whose settings live on the service, against the service's stand-in (nginx's TLS
// in front, in a network namespace of the test's own): the Personal page fills itself from the
// privacy reply in either of its forms and sends exactly the six values, the Call Me link page sends
// its password and enable text; a failed save keeps the window open with the page's message, and a
// reply that comes after the window closed reaches nobody.
#include "model/MyCardInfo.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "guiutils/GuiNotifier.h"
#include "model/GUIUsers.h"
#include "settings/PageEMails.h"
#include "settings/PagePersonal.h"
#include "settings/PageVideoCallLink.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ServerProcess.h"

#include <QTest>

#include <filesystem>
#include <regex>

using namespace settingstest;

namespace {

// The main window's profile editor: the cards it is handed.
struct CardObserver : CObserver {
    std::vector<CObjPtr<CMyCardInfo>> cards;
    void OnNotify(CEvtBase* event) override
    {
        if (auto* e = dynamic_cast<CEvSU_UpdateEditMyCard*>(event))
            cards.emplace_back(dynamic_cast<CMyCardInfo*>(e->m_pObject.Get()));
        CObserver::OnNotify(event);
    }
};

// A request of the test's own, whose reply tells that the replies before it have come back.
struct Sentinel : SOAPUtils::CEvents {
    bool done = false;
    void OnSoapRes(NETUtils::IXmlNamedNode*) override { done = true; }
    void OnWebErr(SYSUtils::IErrorInfoEx*) override { done = true; }
};

class ServicePages : public services_tests::WebEngineTest {
protected:
    void TearDown() override
    {
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WebEngineTest::TearDown();
    }
    void Start()
    {
        Reply("privacy.xml", "<iq r='0'><vcard searchable='1' wildcard='1' visiblebirthday='0' visiblegender='0'/></iq>");
        Reply("setprivacy.xml", "<iq r='0'/>");
        Reply("callme.xml", "<iq r='0'/>");
        Reply("userinfo.xml", "<iq r='0'><vcard uid='ann' emaillang='fr_FR' vodnotify='1' marketnotify='yes'/></iq>");
        Reply("modify.xml", "<iq r='0'/>");
        const std::string json =
            "[{\"path\":\"/VelmoWS/ws/WS11.asmx\",\"ns\":\"VelmoWS\",\"methods\":[\"WM001\",\"WM002\",\"WM003\"],"
            "\"canned\":{\"WM003\":\"privacy.xml\",\"WM002\":\"setprivacy.xml\",\"WM001\":\"userinfo.xml\"}},"
            "{\"path\":\"/VelmoWS/ws/WS5.asmx\",\"ns\":\"VelmoWS\",\"methods\":[\"WM004\"],"
            "\"canned\":{\"WM004\":\"modify.xml\"}},"
            "{\"path\":\"/VelmoWS/ws/WS14.asmx\",\"ns\":\"VelmoWS\",\"methods\":[\"WM001\"],"
            "\"canned\":{\"WM001\":\"callme.xml\"}}]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    void Reply(const std::string& file, const std::string& document) { service.WriteFile(file, document); }
    // Opens the window as the main window does, signed in, on the page.
    template <class P>
    P* OpenOn(int id)
    {
        dlg = OpenSettingsWindow(observer);
        if (!dlg)
            return nullptr;
        dlg->Attach(&cards);
        dlg->SetSignedIn(true);
        dlg->SelectPage(id);
        return dynamic_cast<P*>(dlg->GetPage(id));
    }
    // The calls the stand-in received of a method (of a service, when given), their "iq" documents.
    std::vector<std::string> Calls(const std::string& method, const std::string& service = {}) const
    {
        std::vector<std::string> out;
        for (const std::string& line : testsupport::ReadTextLines(record))
            if ((line.find("\"method\": \"" + method + "\"") != std::string::npos ||
                 line.find("\"method\":\"" + method + "\"") != std::string::npos) &&
                line.find(service) != std::string::npos)
                out.push_back(line);
        return out;
    }
    std::string Log() const { return testsupport::ReadTextFile(service.Path() + "/stand_in.log"); }
    void Save() { dlg->SendMessage(WM_COMMAND, CSettingsDlg::IDC_SAVE, 0); }
    // Waits until every reply to what was sent before has come back.
    void AwaitEarlierReplies()
    {
        Sentinel sentinel;
        NetUsage usage;
        usage.Init(GUID{});
        SOAPUtils::VCard2::CInput_GetPrivacy request;
        request.Send(&sentinel, SOAPUtils::COwner{usage});
        ASSERT_TRUE(Run([&] { return sentinel.done; })) << Log();
    }
    static void Click(QWidget& control) { QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(6, 8)); }

    testsupport::TempFolder service{"velmo-setsvc"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/calls.jsonl";
    velmo_test::ScriptedDialogHost boxes;
    RecordingObserver observer;
    CardObserver cards;
    QPointer<CSettingsDlg> dlg;
};

// The attributes of the "privacy" element of a recorded request.
std::map<std::string, std::string> PrivacyValues(const std::string& call)
{
    std::map<std::string, std::string> values;
    const std::smatch element = [&] {
        std::smatch m;
        std::regex_search(call, m, std::regex("<privacy([^>]*)/?>"));
        return m;
    }();
    if (element.empty())
        return values;
    const std::string attributes = element[1];
    const std::regex attribute("(\\w+)=['\"]([^'\"]*)['\"]");
    for (auto it = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); it != std::sregex_iterator(); ++it)
        values[(*it)[1]] = (*it)[2];
    return values;
}

} // namespace

// Each reply form and the search and visibility values: which buttons it checks.
TEST_P(ServicePages, PersonalPageShowsThePrivacyReply)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        std::string reply;
        std::vector<UINT> checked; // of 8464-8472
    };
    for (const Case& c :
         {Case{"<vcard searchable='1' wildcard='1' visiblebirthday='0' visiblegender='2'/>", {8464, 8467, 8472}},
          Case{"<vcard><searchable>1</searchable><wildcard>0</wildcard><visiblebirthday>1</visiblebirthday>"
               "<visiblegender>x</visiblegender></vcard>",
               {8465, 8468, 8470}},
          Case{"<vcard searchable='0' wildcard='1'><visiblebirthday>3</visiblebirthday><visiblegender>1</visiblegender></vcard>",
               {8466, 8471}}}) {
        SCOPED_TRACE(c.reply);
        Reply("privacy.xml", "<iq r='0'>" + c.reply + "</iq>");
        auto* page = OpenOn<CPagePersonal>(5);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Run([&] { return page->IsPrivacyLoaded(); })) << Log();
        for (UINT id = 8464; id <= 8472; ++id) {
            EXPECT_EQ(Checked(page->Choice(id)), std::count(c.checked.begin(), c.checked.end(), id) == 1) << id;
            EXPECT_TRUE(page->Choice(id).isEnabled()) << id;
        }
        page->UpdateModifiedFlag();
        EXPECT_FALSE(page->IsModified());
        // Another search choice and back again: not modified; a birthday choice where none was: modified.
        Click(page->Choice(c.checked[0] == 8464 ? 8466 : 8464));
        Click(page->Choice(c.checked[0]));
        page->UpdateModifiedFlag();
        EXPECT_FALSE(page->IsModified());
        dlg->DestroyWindow();
    }
    // A failed fetch: the page acts as signed out.
    Reply("privacy.xml", "<iq r='-10'/>");
    auto* page = OpenOn<CPagePersonal>(5);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Run([&] { return Calls("WM003").size() == 4; })) << Log();
    AwaitEarlierReplies();
    EXPECT_FALSE(page->IsPrivacyLoaded());
    EXPECT_FALSE(page->Choice(8464).isEnabled());
    EXPECT_TRUE(Calls("WM002").empty()) << "nothing was saved";
}

TEST_P(ServicePages, PersonalPageSendsTheSixValuesAndHandsOnTheCardOrKeepsTheWindowOpen)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* page = OpenOn<CPagePersonal>(5);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Run([&] { return page->IsPrivacyLoaded(); })) << Log();
    Click(page->Choice(8466));
    Click(page->Choice(8468));
    Save();
    ASSERT_TRUE(Run([&] { return !dlg; })) << Log();
    std::vector<std::string> saves = Calls("WM002");
    ASSERT_EQ(saves.size(), 1u);
    const std::map<std::string, std::string> sent{{"searchable", "0"},     {"imgvisible", "1"},
                                                  {"wildcard", "0"},       {"visiblenetwork", "1"},
                                                  {"visiblebirthday", "1"}, {"visiblegender", "0"}};
    EXPECT_EQ(PrivacyValues(saves[0]), sent) << saves[0];
    ASSERT_EQ(cards.cards.size(), 1u);
    ASSERT_TRUE(cards.cards[0]);
    EXPECT_EQ(cards.cards[0]->m_strSearchable, u"0");
    EXPECT_EQ(cards.cards[0]->m_strVisibleBirthday, u"1");
    EXPECT_EQ(cards.cards[0]->m_strVisibleNetwork, u"1");

    // The second choice sends searchable "1" and wildcard "0"; the service refuses: the window stays
    // open with the message, and no card goes.
    Reply("setprivacy.xml", "<iq r='-10'/>");
    page = OpenOn<CPagePersonal>(5);
    ASSERT_TRUE(Run([&] { return page->IsPrivacyLoaded(); })) << Log();
    Click(page->Choice(8465));
    Save();
    ASSERT_TRUE(Run([&] { return !boxes.boxes.empty(); })) << Log();
    EXPECT_EQ(Text(boxes.boxes[0].text), "Update of privacy information has failed.\nPlease try again later.");
    EXPECT_TRUE(dlg);
    EXPECT_TRUE(dlg->m_bKeepOpen);
    EXPECT_EQ(dlg->m_nPendingSaves, 0);
    saves = Calls("WM002");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(PrivacyValues(saves[1])["searchable"], "1");
    EXPECT_EQ(PrivacyValues(saves[1])["wildcard"], "0");
    EXPECT_EQ(cards.cards.size(), 1u);
    EXPECT_TRUE(Checked(page->Choice(8465))) << "the page keeps the user's choice";

    // Saved again, and the window's wait ends while the service holds the reply: the late reply
    // reaches nobody.
    Reply("setprivacy.xml", "<iq r='0'/>");
    Reply("hold-setprivacy.xml", "");
    Save();
    ASSERT_TRUE(Run([&] { return Calls("WM002").size() == 3; })) << Log();
    dlg->SendMessage(WM_TIMER, CSettingsDlg::IDT_SAVE_WAIT, 0);
    ASSERT_TRUE(Run([&] { return !dlg; }));
    std::filesystem::remove(service.Path() + "/hold-setprivacy.xml");
    AwaitEarlierReplies();
    EXPECT_EQ(cards.cards.size(), 1u);
}

TEST_P(ServicePages, CallMeLinkPageSendsItsChoicesAndTellsTheMainWindowOnAnyReply)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Start());
    observer.callMeEnabled = true;
    observer.callMePassword = u"code";
    using P = CPageVideoCallLink;
    auto* page = OpenOn<P>(9);
    ASSERT_NE(page, nullptr);
    // "No password" with text still in the edit sends an empty password.
    Click(page->Button(P::IDC_NO_PASSWORD));
    Click(page->Button(P::IDC_DISABLE));
    Reply("callme.xml", "<iq r='0'><anything/></iq>");
    observer.types.clear();
    observer.payloads.clear();
    Save();
    ASSERT_TRUE(Run([&] { return !dlg; })) << Log();
    std::vector<std::string> calls = Calls("WM001", "WS14");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("pwd=''"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("enable='0'"), std::string::npos) << calls[0];
    const auto at = std::find(observer.types.begin(), observer.types.end(), EvtId::CEvSU_SetVideoCallLinkParams);
    ASSERT_NE(at, observer.types.end());
    EXPECT_EQ(observer.payloads[static_cast<size_t>(at - observer.types.begin())], "0 ");

    // A new password, refused by the service: the window stays open with the message.
    Reply("callme.xml", "<iq r='-3'/>");
    page = OpenOn<P>(9);
    page->PasswordEdit().SetWindowText(u"n3w pass");
    observer.types.clear();
    Save();
    ASSERT_TRUE(Run([&] { return !boxes.boxes.empty(); })) << Log();
    EXPECT_EQ(Text(boxes.boxes[0].text), "Updating your Call Me link settings has failed.\nPlease try again later.");
    EXPECT_TRUE(dlg);
    calls = Calls("WM001", "WS14");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1].find("pwd='n3w pass'"), std::string::npos) << calls[1];
    EXPECT_NE(calls[1].find("enable='1'"), std::string::npos) << calls[1];
    EXPECT_EQ(std::count(observer.types.begin(), observer.types.end(), EvtId::CEvSU_SetVideoCallLinkParams), 0);
}

// The e-mail settings of the user's card: shown from the reply, kept across a language change of the
// program, and written back with every value escaped.
TEST_P(ServicePages, EMailsPageShowsTheCardAndWritesItBack)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Start());
    GetSignedInUser()->SetJid(u"a&b'c@velmo.test");
    auto* page = OpenOn<CPageEMails>(12);
    ASSERT_NE(page, nullptr);
    // Before the reply a change saves nothing for this page.
    EXPECT_FALSE(page->IsLoaded());
    ASSERT_TRUE(Run([&] { return page->IsLoaded(); })) << Log();
    const std::vector<std::string> reads = Calls("WM001", "WS11");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_NE(reads[0].find("type='3'"), std::string::npos) << reads[0];
    EXPECT_EQ(page->SelectedLocale(), u"fr_FR");
    EXPECT_TRUE(Checked(page->VideoMessagesBox()));
    EXPECT_FALSE(Checked(page->NewsBox())) << "only \"1\" checks it";
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());
    // A language change of the program keeps French, unmodified.
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(page->LanguageBox().GetCount(), 10);
    EXPECT_EQ(page->SelectedLocale(), u"fr_FR");
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());
    // Another language and back: unmodified; the news box: modified, saved.
    page->LanguageBox().SetCurSel(4);
    page->LanguageBox().SetCurSel(3);
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());
    page->LanguageBox().SetCurSel(4);
    Click(page->NewsBox());
    Save();
    EXPECT_EQ(GetSignedInUser()->m_sEmailLang, u"de_DE") << "taken at once";
    ASSERT_TRUE(Run([&] { return !dlg; })) << Log();
    std::vector<std::string> writes = Calls("WM004");
    ASSERT_EQ(writes.size(), 1u);
    // The stand-in read the document: the name arrives with its "&" and "'" escaped once in it.
    const auto hasAttribute = [&](const std::string& name, const std::string& value) {
        return writes[0].find(name + "='" + value + "'") != std::string::npos ||
               writes[0].find(name + "=\\\"" + value + "\\\"") != std::string::npos;
    };
    EXPECT_NE(writes[0].find("<vcard"), std::string::npos) << writes[0];
    EXPECT_TRUE(hasAttribute("uid", "a&amp;b&apos;c")) << writes[0];
    EXPECT_TRUE(hasAttribute("emaillang", "de_DE")) << writes[0];
    EXPECT_TRUE(hasAttribute("vodnotify", "1")) << writes[0];
    EXPECT_TRUE(hasAttribute("marketnotify", "1")) << writes[0];

    // Refused: the window stays open with the message.
    Reply("modify.xml", "<iq r='-10'/>");
    page = OpenOn<CPageEMails>(12);
    ASSERT_TRUE(Run([&] { return page->IsLoaded(); })) << Log();
    Click(page->VideoMessagesBox());
    Save();
    ASSERT_TRUE(Run([&] { return !boxes.boxes.empty(); })) << Log();
    EXPECT_EQ(Text(boxes.boxes[0].text), "Update of email notifications information has failed.\nPlease try again later.");
    EXPECT_TRUE(dlg);
    GetSignedInUser()->SetJid(u"");
}

INSTANTIATE_TEST_SUITE_P(Loops, ServicePages, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);
