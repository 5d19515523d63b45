// The main window's invitations of chosen contacts against the Invitations stand-in (nginx's TLS in
// front, in a network namespace of the test's own): the limit of one selection, the e-mail
// invitation and the call-me link with their recipients as the service receives them, the phone-book
// entries at their e-mail addresses, the notices, and the failure notice when the service fails.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velmo_dlg_invitations_peers_test {

namespace {

// Every box as "caption: text", answered with OK.
struct NoticeBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        texts.push_back(win::Utf16ToUtf8(box.GetCaption() + u": " + box.GetText()));
        return IDOK;
    }
    std::vector<std::string> texts;
};

// The e-mail dialog of a phone-book entry: gives the entry an address and OK, or cancels.
struct AddressDialog : CModuleModalDlg {
    AddressDialog(CGUIUser* c, const std::u16string& a) : contact(c), address(a) {}
    int DoModal() override
    {
        if (address.empty())
            return IDCANCEL;
        CObjPtr<CGUIUser::CUserExtraData> mail(new CGUIUser::CUserExtraData);
        mail->m_sNumber = address;
        mail->m_nType = 3;
        contact->m_ExtraData.Add(mail);
        return IDOK;
    }
    void EndDialog(int) override {}
    CGUIUser* contact;
    std::u16string address;
};

CObjPtr<CGUIUser> PhoneBookEntry(const std::u16string& name, const std::u16string& mail, int32_t id)
{
    CObjPtr<CGUIUser> c = CGUIUser::Create(false, true, name, id, u"");
    if (!mail.empty()) {
        CObjPtr<CGUIUser::CUserExtraData> m(new CGUIUser::CUserExtraData);
        m->m_sNumber = mail;
        m->m_nType = 3;
        c->m_ExtraData.Add(m);
    }
    return c;
}

class Invitations : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        i18n::MsgCatalog::SetLanguage(u"en_US");
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->SetDisplayName(u"Me Myself");
        SetDialogHost(&boxes);
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeSendLinkPhoneUser = [this](CGUIUser* contact, HWND) {
            asked.push_back(win::Utf16ToUtf8(contact->GetDisplayName()));
            return std::make_unique<AddressDialog>(contact, typedAddress);
        };
    }
    void TearDown() override
    {
        host.reset();
        CurrentModuleFactories() = saved;
        SetDialogHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    void StartService()
    {
        const std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common::CInput_Invitations")};
        ASSERT_TRUE(
            soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
    }
    // Each request's "invite" element as the service received it.
    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            std::smatch invite;
            const std::string unescaped = std::regex_replace(line, std::regex("\\\\\""), "\"");
            std::regex_search(unescaped, invite, std::regex("<invite .*</invite>"));
            out.push_back(invite[0].str());
        }
        return out;
    }
    CObjPtr<CGUIUsers> List(std::initializer_list<CObjPtr<CGUIUser>> contacts)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const CObjPtr<CGUIUser>& c : contacts)
            list->SetAt(c->GetUserName(), c);
        return list;
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid, const char16_t* name)
    {
        int created = 0;
        CObjPtr<CGUIUser> c = GetOrCreateUser(jid, created, true);
        c->SetDisplayName(name);
        return c;
    }
    // The message as the contact lists post it, with one reference for the handler.
    void Post(UINT message, CGUIUsers* list)
    {
        list->AddRefObj();
        ASSERT_TRUE(dlg->PostMessage(message, reinterpret_cast<WPARAM>(list), 0));
    }
    std::string Head(const char* kind, const std::string& subject)
    {
        return std::string("<invite type='") + kind + "' dn='Me Myself' subj='" + subject + "' lang='en_US' ver='" +
               win::Utf16ToUtf8(GetAppVersionString()) + "'>";
    }

    NoticeBoxes boxes;
    ModuleFactories saved;
    std::vector<std::string> asked;
    std::u16string typedAddress;
    testsupport::TempFolder service{"velmo-invitations"};
    std::string record = service.Path() + "/calls.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

} // namespace

// A selection above "invite_max" gets the limit box and sends nothing; at the limit the e-mail
// invitation goes out for every contact in list order with its owner e-mail and invitation type, and
// the notice names one contact or speaks of the selected users.
TEST_P(Invitations, TheEmailInvitationKeepsToTheLimitAndNamesOneContact)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    dlg->m_nInviteMax = 2;
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann"), bob = Contact(u"bob@velmo.com", u"Bob"),
                      cid = Contact(u"cid@velmo.com", u"Cid");
    bob->m_sOwnerEmail = u"me@mail.example";
    bob->m_nRecipientType = 3;

    Post(CVelmoDlg::kMsgSendEmailInvitation, List({ann, bob, cid}).Get());
    ASSERT_TRUE(Run([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Invite: You cannot invite more than 2 contacts at a time.\n"
                                                    "Please remove some of the selected contacts."});

    Post(CVelmoDlg::kMsgSendEmailInvitation, List({ann, bob}).Get());
    ASSERT_TRUE(Run([&] { return Received().size() == 1 && boxes.texts.size() == 2; }))
        << testsupport::ReadTextFile(record);
    EXPECT_EQ(boxes.texts[1], "Send email invitation(s): Your invitation is being sent to\nthe selected users.");
    EXPECT_EQ(Received()[0], Head("0", "Join me on Velmo.") +
                                 "<mail add='ann' owner_email='' type='-2'></mail>"
                                 "<mail add='bob' owner_email='me@mail.example' type='3'></mail></invite>");

    Post(CVelmoDlg::kMsgSendEmailInvitation, List({cid}).Get());
    ASSERT_TRUE(Run([&] { return Received().size() == 2 && boxes.texts.size() == 3; }));
    EXPECT_EQ(boxes.texts[2], "Send email invitation(s): Your invitation is being sent to Cid.");
    dlg->DestroyWindow();
}

// The call-me link: a phone-book entry goes at its e-mail address; one without an address is asked
// for one: cancelled, nothing at all is sent; given (its own dialog sent the link), it leaves the
// request of the others; while the phone book waits for its update, that window comes first and
// nothing is sent; a failed request ends with the failure notice.
TEST_P(Invitations, TheCallMeLinkReachesPhoneBookEntriesOnlyAtAnAddress)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann");
    CObjPtr<CGUIUser> dora = PhoneBookEntry(u"Dora Book", u"dora@mail.example", 1);
    CObjPtr<CGUIUser> emil = PhoneBookEntry(u"Emil Book", u"", 2);
    const std::string subject = "Me Myself wants you to call on Velmo.";

    // Cancelled first; the second time the address is given. The messages are handled in turn, so
    // once the second's request arrived the first sent nothing.
    Post(kMainDlgMsgSendCallMeLink, List({ann, dora, emil}).Get());
    ASSERT_TRUE(Run([&] { return asked.size() == 1; }));
    typedAddress = u"emil@mail.example";
    Post(kMainDlgMsgSendCallMeLink, List({ann, dora, emil}).Get());
    ASSERT_TRUE(Run([&] { return Received().size() == 1 && boxes.texts.size() == 1; }));
    Run([] { return false; }, 200);
    EXPECT_EQ(Received().size(), 1u) << "the cancelled sending sent nothing";
    EXPECT_EQ(asked, (std::vector<std::string>{"Emil Book", "Emil Book"}));
    EXPECT_EQ(boxes.texts[0], "Send Call Me link: Your Call Me link is being sent to\nthe selected address book users.");
    const std::string ownEntries = "<mail add='ann' owner_email='' type='-2'></mail>"
                                   "<mail add='dora@mail.example' owner_email='' type='-1'></mail>";
    EXPECT_EQ(Received()[0], Head("2", subject) + ownEntries + "</invite>") << "emil's own dialog sent his";

    // Handled at once, while the option is on.
    dlg->m_bPhoneBookUpdateOption = TRUE;
    CObjPtr<CGUIUsers> waiting = List({ann, dora});
    waiting->AddRefObj();
    dlg->SendMessage(kMainDlgMsgSendCallMeLink, reinterpret_cast<WPARAM>(waiting.Get()), 0);
    dlg->m_bPhoneBookUpdateOption = FALSE;
    Post(kMainDlgMsgSendCallMeLink, List({ann}).Get());
    ASSERT_TRUE(Run([&] { return Received().size() == 2 && boxes.texts.size() == 2; }));
    EXPECT_EQ(boxes.texts[1], "Send Call Me link: Your Call Me link is being sent to Ann.");

    service.WriteFile("calls.jsonl.fail", "");
    Post(kMainDlgMsgSendCallMeLink, List({ann}).Get());
    ASSERT_TRUE(Run([&] { return boxes.texts.size() == 4; })) << ::testing::PrintToString(boxes.texts);
    EXPECT_EQ(boxes.texts[3], "Send Call Me link: Failed to send your Call Me link.\nPlease try again later.");
    dlg->DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Loops, Invitations, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace velmo_dlg_invitations_peers_test
