// The contact card against the stand-in web service (tools/soap_stand_in.py behind nginx, in a network
// namespace of the test's own): which profile rows each contact's settings let the viewer see, a
// failed request, one contact after another, the request again on a language change, and the
// birthday's conversion.
#include "guidlgs/ViewContactCard.h"

#include "guiutils/GuiNotifier.h"
#include "model/CountryTable.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"
#include "testing/QuietJabberCtx.h"

#include <QApplication>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

namespace view_contact_card_tests {

namespace {

using win::ui::GuiLoopKind;
using Row = CViewContactCard::Row;

using velmo_test::N;

struct Jabber : testsupport::QuietJabberCtx {
    std::vector<std::string> vcards;
    void GetVCard(CObjPtr<CGUIUser> contact, bool) override { vcards.push_back(N(contact->GetUserName())); }
};

class Host : public velmo_test::ScopedMainDlgHost {
public:
    Jabber jabber;
    IJabberCtx* MainJabberCtx() override { return &jabber; }
};

class ContactCard : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.test");
        host.userById = [](const std::u16string& jid) -> CGUIUser* {
            CObjPtr<CGUIUser> user = CGUIUser::Create(true, false, jid, -1, u"");
            return user.Detach();
        };
    }
    void TearDown() override
    {
        if (card)
            card->DestroyWindow();
        QApplication::processEvents();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    void StartService()
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("VCard2::CInput_GetUserInformation");
        const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                                 ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                                 "\"],\"canned\":{\"" + row.method + "\":\"card.xml\"}}]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    static CObjPtr<CGUIUser> Contact(const std::u16string& id, DWORD subscription, int presence = 0, DWORD phones = 1)
    {
        CObjPtr<CGUIUser> user = CGUIUser::Create(true, false, id + u"@velmo.test", -1, u"");
        user->m_dwSubscription = subscription;
        user->m_nPresence = presence;
        user->m_dwPrivacyFlag8 = phones;
        return user;
    }
    CViewContactCard& Card()
    {
        if (!card) {
            card = new CViewContactCard;
            EXPECT_TRUE(card->CreateModeless());
            card->SetAutoDelete(true);
        }
        return *card;
    }
    // Shows the contact with `profile` as the service's answer; the rows once the answer came.
    std::map<Row, std::string> Show(CGUIUser* contact, const std::string& profile)
    {
        service.WriteFile("card.xml", profile);
        CViewContactCard& c = Card();
        c.SetUser(contact);
        c.UpdateGUI();
        c.show();
        EXPECT_FALSE(c.DetailsArrived());
        EXPECT_EQ(c.cursor().shape(), Qt::BusyCursor) << "busy until the details arrived";
        EXPECT_TRUE(Run([&] { return c.DetailsArrived(); }));
        EXPECT_EQ(c.cursor().shape(), Qt::ArrowCursor);
        std::map<Row, std::string> rows;
        for (int r = 0; r < CViewContactCard::kRowCount; ++r)
            if (!c.RowText(Row(r)).empty())
                rows[Row(r)] = N(c.RowText(Row(r)));
        return rows;
    }
    size_t Requests() const { return soap_tests::RecordedCalls(record).size(); }

    Host host;
    testsupport::TempFolder service{"velmo-card-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    QPointer<CViewContactCard> card;
};

constexpr DWORD kMutual = 0x3, kOneWay = 0x2, kStranger = 0;
// 1990-01-02 12:00 UTC as a file time.
constexpr char kBirthday[] = "122757552000000000";

} // namespace

TEST_P(ContactCard, TheProfileSettingsDecideWhichRowsTheViewerSees)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const std::string us = N(GetCountryNameByCode(u"US"));
    ASSERT_FALSE(us.empty());
    const struct {
        const char* name;
        DWORD ownerSubscription; // the profile owner's roster flags as the viewer holds them
        int presence;
        DWORD phonesAllowed;
        std::string attributes;
        std::map<Row, std::string> rows;
    } cases[] = {
        {"gender shown to anyone", kStranger, 0, 1, "gender='female' visiblegender='0'", {{Row::kGender, "Female"}}},
        {"gender to a mutual contact", kMutual, 0, 1, "gender='female' visiblegender='1'", {{Row::kGender, "Female"}}},
        {"gender not to a one-way contact", kOneWay, 0, 1, "gender='female' visiblegender='1'", {}},
        {"gender not to a stranger", kStranger, 0, 1, "gender='female' visiblegender='1'", {}},
        {"gender hidden", kMutual, 0, 1, "gender='female' visiblegender='2'", {}},
        {"gender of an unknown setting", kMutual, 0, 1, "gender='female' visiblegender='x'", {}},
        {"Female with a capital is Male", kStranger, 0, 1, "gender='Female' visiblegender='0'", {{Row::kGender, "Male"}}},
        {"birthday to a mutual contact", kMutual, 0, 1,
         std::string("birthday='") + kBirthday + "' visiblebirthday='1'", {{Row::kBirthday, "January 2, 1990"}}},
        {"birthday not to a stranger", kStranger, 0, 1, std::string("birthday='") + kBirthday + "' visiblebirthday='1'",
         {}},
        {"a birthday past the file times", kStranger, 0, 1, "birthday='18446744073709551615' visiblebirthday='0'", {}},
        {"a birthday that is no number", kStranger, 0, 1, "birthday='1990-01-02' visiblebirthday='0'", {}},
        {"location without a city", kStranger, 0, 1, "city='' st='CA' country='US'", {{Row::kLocation, "CA, " + us}}},
        {"the whole location", kStranger, 0, 1, "city='Fresno' st='CA' country='US'",
         {{Row::kLocation, "Fresno, CA, " + us}}},
        {"language", kStranger, 0, 1, "preferredlanguage='English'", {{Row::kLanguage, "English"}}},
        {"phones of a contact with presence", kMutual, 0, 1,
         "mobile='+15550001' homephone='+15550002' telephonenumber='+15550003'",
         {{Row::kMobile, "+15550001"}, {Row::kHome, "+15550002"}, {Row::kOffice, "+15550003"}}},
        {"no phones before a presence", kMutual, 5, 1, "mobile='+15550001' homephone='+15550002'", {}},
        {"no phones the owner does not allow", kMutual, 0, 0, "mobile='+15550001'", {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string id = u"owner" + win::Utf8ToUtf16(std::to_string(++n));
        const CObjPtr<CGUIUser> contact = Contact(id, c.ownerSubscription, c.presence, c.phonesAllowed);
        std::map<Row, std::string> expected = c.rows;
        expected[Row::kId] = N(id);
        EXPECT_EQ(Show(contact.Get(), "<iq r='0'><vcard uid='" + N(id) + "' jabberdomain='velmo.test' " +
                                          c.attributes + "/></iq>"),
                  expected);
    }
    const auto calls = soap_tests::RecordedCalls(record);
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_NE(calls[0].second.find("uid='owner1'"), std::string::npos) << calls[0].second;
    EXPECT_NE(calls[0].second.find("type='1'"), std::string::npos) << calls[0].second;
}

TEST_P(ContactCard, AnotherContactNeverShowsTheFirstOnesValuesAndAFaultKeepsTheRowsEmpty)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const CObjPtr<CGUIUser> a = Contact(u"anna", kMutual), b = Contact(u"bert", kMutual);
    const auto shownA = Show(a.Get(), "<iq r='0'><vcard uid='anna' gender='female' visiblegender='0' "
                                      "mobile='+15550001' preferredlanguage='English' city='Oslo'/></iq>");
    EXPECT_EQ(shownA.size(), 5u);
    EXPECT_EQ(Show(b.Get(), "<iq r='0'><vcard uid='bert'/></iq>"), (std::map<Row, std::string>{{Row::kId, "bert"}}));
    EXPECT_EQ(Card().GetContact(), b.Get());

    // The service fails: the rows read "Not available", the cursor is the arrow again.
    service.WriteFile("record.jsonl.fail", "");
    EXPECT_EQ(Show(a.Get(), ""), (std::map<Row, std::string>{}));
}

TEST_P(ContactCard, ALanguageChangeAsksForTheDetailsAgain)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const CObjPtr<CGUIUser> a = Contact(u"anna", kMutual);
    Show(a.Get(), "<iq r='0'><vcard uid='anna'/></iq>");
    ASSERT_EQ(Requests(), 1u);
    CGuiNotifier::NotifyLangChanged();
    EXPECT_TRUE(Run([&] { return Requests() == 2 && Card().DetailsArrived(); }));
    EXPECT_EQ(N(Card().GetCloseButton().GetWindowText()), "Close");
}

// Without a service: a social-network chat contact is shown without a request, a stranger's vCard is
// asked for, and the card knows whom it shows.
TEST_P(ContactCard, ASocialChatContactAsksNothingAndAStrangersVCardIsAskedFor)
{
    const CObjPtr<CGUIUser> social = CGUIUser::Create(true, false, u"-123@" + GetSocialChatDomain(), -1, u"");
    ASSERT_EQ(social->GetUserType(), USER_FACEBOOK);
    CViewContactCard& c = Card();
    c.SetUser(social.Get());
    c.UpdateGUI();
    EXPECT_TRUE(c.DetailsArrived()) << "no request: the details count as arrived at once";
    EXPECT_EQ(c.cursor().shape(), Qt::ArrowCursor);
    for (int r = 0; r < CViewContactCard::kRowCount; ++r)
        EXPECT_TRUE(c.RowText(Row(r)).empty());
    EXPECT_TRUE(host.jabber.vcards.empty());

    const CObjPtr<CGUIUser> stranger = Contact(u"stan", kStranger), friendly = Contact(u"fred", kMutual);
    c.SetUser(stranger.Get());
    c.SetUser(friendly.Get());
    EXPECT_EQ(host.jabber.vcards, std::vector<std::string>{"stan"}) << "only the one not in the contact list";

    CObjPtr<CGUIUsers> removed(new CGUIUsers);
    removed->SetAt(stranger->GetUserName(), stranger);
    EXPECT_FALSE(c.ShowsAnyOf(removed.Get()));
    removed->SetAt(friendly->GetUserName(), friendly);
    EXPECT_TRUE(c.ShowsAnyOf(removed.Get()));
    EXPECT_FALSE(c.ShowsAnyOf(nullptr));
}

TEST(ContactCardBirthday, OnlyAFileTimeInRangeIsADate)
{
    const struct {
        std::u16string value;
        const char* text; // null: no date
    } cases[] = {{u"122757552000000000", "January 2, 1990"},
                 {u"0", "January 1, 1601"},
                 {u"9223372036854775807", "September 14, 30828"}, // the last file time
                 {u"9223372036854775808", nullptr},
                 {u"18446744073709551616", nullptr},
                 {u"", nullptr},
                 {u"-5", nullptr},
                 {u"12 3", nullptr}};
    for (const auto& c : cases) {
        const auto text = CViewContactCard::BirthdayText(c.value);
        if (c.text)
            EXPECT_EQ(text ? N(*text) : "(none)", c.text) << N(c.value);
        else
            EXPECT_FALSE(text) << N(c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Qt, ContactCard, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace view_contact_card_tests
