// The friend finder's records: people read from a reply fixture (tests/data/people.xml) as one table,
// the visibility of contact-only details for a mutual and a one-way contact, the location joined
// without stray separators, the birthday in the locale's short date, and the keyed collections.
#include "AddInviteDlgs/AddFriendsUser.h"

#include "model/GUIUsers.h"
#include "netutils/NetUtils.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "testing/ServerProcess.h"
#include "testing/XmlReply.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>

#include <string>
#include <vector>

namespace {

using velmo_test::N;

class AddFriendsUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        InitContactModel();
    }
    void TearDown() override { SysUtilsUninitialize(); }

    // The person elements of the fixture, in order.
    std::vector<ComPtr<NETUtils::IXmlNamedNode>> People()
    {
        root = testsupport::ParseReply(
            testsupport::ReadTextFile(std::string(VELMO_SOURCE_DIR) + "/AddInviteDlgs/tests/data/people.xml"));
        std::vector<ComPtr<NETUtils::IXmlNamedNode>> out;
        ComQIPtr<NETUtils::IXmlElement> e = root.Get();
        EXPECT_TRUE(e);
        for (NETUtils::IXmlNamedNode* c = e ? e->GetFirstChild() : nullptr; c; c = c->GetNext())
            if (ComQIPtr<NETUtils::IXmlElement> item = c)
                out.emplace_back(c);
        return out;
    }

    ComPtr<NETUtils::IXmlNamedNode> root;
};

// The short date of 130000000000000000 (2012-12-14 UTC), as the locale writes it.
std::string Birthday()
{
    CAddFriendsUser probe({}, {}, {}, {}, u"k", AFS_TWITTER, 0);
    probe.SetBirthday(u"130000000000000000");
    return N(probe.m_sBirthday);
}

} // namespace

TEST_F(AddFriendsUserTest, ReplyElementsBecomePeople)
{
    int created = 0;
    GetOrCreateUser(u"mutual@velmo.com", created, true)->SetSubscriptionFlags(0x3);
    GetOrCreateUser(u"oneway@velmo.com", created, true)->SetSubscriptionFlags(0x2);
    struct Row {
        const char* display;
        const char* shownId;
        const char* key;
        const char* serviceId;
        DWORD serviceUser;
        const char* location;
        const char* gender;
        bool birthday;
        const char* picture;
    };
    const Row rows[] = {
        {"ann@mail.example", "ann", "ann", "ann", 1, "Berlin, Germany", "", false, ""},
        {"Cid Twitter", "@cid_tw", "@cid_tw", "", 0, "Bavaria", "", false, ""},
        {"Mutual Friend", "mutual", "mutual", "mutual", 1, "Germany", "Female", true, ""},
        {"One Way", "oneway", "oneway", "oneway", 1, "", "", true, ""},
        {"X", "x", "x", "x", 1, "Paris, IDF, France", "other text", false, "http://127.0.0.1/x.png"},
        {"Y", "y", "y", "y", 1, "", "", false, ""},
    };
    const auto people = People();
    ASSERT_EQ(people.size(), std::size(rows));
    for (size_t i = 0; i < people.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        const CObjPtr<CAddFriendsUser> u = ParseAddFriendsUser(people[i].Get(), AFS_GMAIL, false);
        ASSERT_TRUE(u);
        EXPECT_EQ(N(u->m_sDisplayName), r.display);
        EXPECT_EQ(N(u->m_sShownId), r.shownId);
        EXPECT_EQ(N(u->GetKey()), r.key);
        EXPECT_EQ(N(u->m_sServiceUserId), r.serviceId);
        EXPECT_EQ(u->m_bServiceUser, r.serviceUser);
        EXPECT_EQ(N(u->m_sLocation), r.location);
        EXPECT_EQ(N(u->m_sGender), r.gender);
        EXPECT_EQ(N(u->m_sBirthday), r.birthday ? Birthday() : "");
        EXPECT_EQ(N(u->m_sPictureUrl), r.picture);
        EXPECT_EQ(u->m_nSource, AFS_GMAIL);
        EXPECT_TRUE(u->m_sGroupName.empty());
        EXPECT_EQ(u->m_bAdded, 0u);
    }
    // With all details the one-way contact's gender is read too.
    EXPECT_EQ(N(ParseAddFriendsUser(people[3].Get(), AFS_USER_SEARCH, true)->m_sGender), "Male");
    EXPECT_FALSE(ParseAddFriendsUser(nullptr, AFS_GMAIL, false));
}

TEST_F(AddFriendsUserTest, BirthdaysReadTheirLeadingDigitsAndStayInTheCalendar)
{
    const std::string date = Birthday();
    ASSERT_FALSE(date.empty());
    EXPECT_EQ(date, QLocale::system().toString(QDate(2012, 12, 14), QLocale::ShortFormat).toStdString());
    struct Case {
        const char16_t* text;
        bool shown;
    } cases[] = {{u"130000000000000000xyz", true}, {u"abc", true}, {u"99999999999999999999999", false},
                 {u"9223372036854775807", false}};
    for (const Case& c : cases) {
        CAddFriendsUser u({}, {}, {}, {}, u"k", AFS_TWITTER, 0);
        u.m_sBirthday = u"old";
        u.SetBirthday(c.text);
        EXPECT_EQ(!u.m_sBirthday.empty(), c.shown) << N(c.text) << " " << N(u.m_sBirthday);
    }
    CAddFriendsUser keep({}, {}, {}, {}, u"k", AFS_TWITTER, 0);
    keep.m_sBirthday = u"kept";
    keep.SetBirthday(u"");
    EXPECT_EQ(N(keep.m_sBirthday), "kept");
}

TEST_F(AddFriendsUserTest, CollectionsKeyPeopleAndEntriesInInsertionOrder)
{
    CObjPtr<CAddFriendsUsers> users(new CAddFriendsUsers);
    CObjPtr<CAddFriendsUser> a(new CAddFriendsUser(u"g", u"A", u"a", u"a", u"a@x", AFS_USER_SEARCH, 1));
    CObjPtr<CAddFriendsUser> b(new CAddFriendsUser(u"g", u"B", u"b@x", u"", u"b@x", AFS_GMAIL, 0));
    users->SetAt(a->GetKey(), a);
    users->SetAt(b->GetKey(), b);
    EXPECT_EQ(N(b->GetKey()), "b@x") << "no account: the contact value";
    CObjPtr<CAddFriendsUser> a2(new CAddFriendsUser(u"g", u"A2", u"a", u"a", u"a@y", AFS_USER_SEARCH, 1));
    users->SetAt(a2->GetKey(), a2);
    ASSERT_EQ(users->GetCount(), 2u);
    EXPECT_EQ(users->GetAt(0).Get(), b.Get());
    EXPECT_EQ(users->GetAt(1).Get(), a2.Get()) << "a replaced person goes to the end";

    CObjPtr<CImportContactUsers> book(new CImportContactUsers);
    CObjPtr<CImportContactUser> e(new CImportContactUser);
    e->SetEmail(u"ann@example.org");
    e->m_sDisplayName = u"Ann";
    book->SetAt(e->m_sEmail, e);
    EXPECT_EQ(book->Lookup(u"ann@example.org").Get(), e.Get());
}
