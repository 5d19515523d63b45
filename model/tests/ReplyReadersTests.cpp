#include "model/MyCardInfo.h"
#include "model/XmlChildReaders.h"
#include "model/tests/ModelTestSupport.h"
#include "netutils/NetUtils.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NETUtils::IXmlAttribute;
using NETUtils::IXmlElement;
using NETUtils::IXmlNamedNode;

namespace {

class ReplyReaders : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }

    static ComPtr<IXmlNamedNode> Parse(std::string text) { return model_tests::ParseReply(std::move(text)); }

    static std::vector<std::u16string> AttributeNames(IXmlElement* e)
    {
        std::vector<std::u16string> names;
        for (IXmlNamedNode* a = e->GetFirstAttribute(); a; a = a->GetNext()) {
            SYSUtils::WStrRef name;
            a->GetName(name);
            names.push_back(name.Str());
        }
        return names;
    }

    static std::u16string Value(IXmlElement* e, const char16_t* name)
    {
        std::u16string v = u"<missing>";
        ReadAttributeText(e->GetFirstAttribute(), name, v);
        return v;
    }
};

} // namespace

TEST_F(ReplyReaders, TextReaderGivesEmptyForMissingAttributesAndNonElements)
{
    auto reply = Parse("<login authkey='' user='bob'>text</login>");
    std::u16string out = u"old";
    ReadXmlChildText(reply, u"authkey", out);
    EXPECT_EQ(out, u"");
    out = u"old";
    ReadXmlChildText(reply, u"missing", out);
    EXPECT_EQ(out, u"");
    ReadXmlChildText(reply, u"user", out);
    EXPECT_EQ(out, u"bob");
    out = u"old";
    ReadXmlChildText(reply, u"User", out);
    EXPECT_EQ(out, u"") << "names are case-sensitive";
    out = u"old";
    ReadXmlChildText(nullptr, u"user", out);
    EXPECT_EQ(out, u"");
    out = u"old";
    ComQIPtr<IXmlElement> element(reply.Get());
    ReadXmlChildText(element->GetFirstChild(), u"user", out); // a text node
    EXPECT_EQ(out, u"");
}

TEST_F(ReplyReaders, UnsignedReadersFollowScanfRules)
{
    struct Case {
        const char* text;
        bool raises;
        uint32_t value;
    } cases[] = {
        {"42", false, 42},
        {"  42", false, 42},
        {"\t\n7", false, 7},
        {"42abc", false, 42},
        {"+5", false, 5},
        {"-1", false, 0xFFFFFFFFu},
        {"4294967296", false, 0}, // wraps as the C runtime's scanf does
        {"abc", true, 0},
        {"", true, 0},
        {" ", true, 0},
        {"-", true, 0},
        {"x1", true, 0},
    };
    for (const auto& c : cases) {
        auto reply = Parse(std::string("<r n='") + c.text + "'/>");
        uint32_t out = 1234;
        if (c.raises) {
            try {
                ReadXmlChildUInt32(reply, u"n", out);
                ADD_FAILURE() << "nothing raised for '" << c.text << "'";
            } catch (const CXmlNumberError& e) {
                EXPECT_EQ(e.Code(), 1);
            }
            EXPECT_EQ(out, 1234u) << c.text;
        } else {
            ReadXmlChildUInt32(reply, u"n", out);
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
}

TEST_F(ReplyReaders, MissingNumbersKeepTheOldValue)
{
    auto reply = Parse("<r big='18446744073709551615' f='12.05' neg='-3.5'/>");
    uint32_t u32 = 77;
    uint64_t u64 = 88;
    float f = 9.5f;
    ReadXmlChildUInt32(reply, u"absent", u32);
    ReadXmlChildUInt64(reply, u"absent", u64);
    ReadXmlChildFloat(reply, u"absent", f);
    ReadXmlChildUInt32(nullptr, u"big", u32);
    EXPECT_EQ(u32, 77u);
    EXPECT_EQ(u64, 88u);
    EXPECT_EQ(f, 9.5f);

    ReadXmlChildUInt64(reply, u"big", u64);
    EXPECT_EQ(u64, UINT64_MAX);
    ReadXmlChildFloat(reply, u"f", f);
    EXPECT_FLOAT_EQ(f, 12.05f);
    ReadXmlChildFloat(reply, u"neg", f);
    EXPECT_FLOAT_EQ(f, -3.5f);
}

TEST_F(ReplyReaders, CardWritesItsAttributesInOrderIncludingEmptyOnes)
{
    CObjPtr<CMyCardInfo> card(new CMyCardInfo);
    card->m_strCity = u"Oslo";
    card->m_strVisibleId = u"1";
    ComPtr<IXmlElement> vcard;
    card->WriteXml(&vcard);
    ASSERT_TRUE(vcard);
    SYSUtils::WStrRef name;
    vcard->GetName(name);
    EXPECT_EQ(name.Str(), u"vcard");
    const std::vector<std::u16string> expected = {
        u"gender", u"companyname", u"jobfunction", u"uid", u"displayname", u"country", u"st", u"city", u"mail",
        u"mobile", u"telephonenumber", u"homephone", u"birthday", u"preferredlanguage", u"VelmoRecommend",
        u"VelmoRecommendFriendID", u"setup_by", u"searchable", u"imgvisible", u"wildcard", u"emaillang",
        u"interests", u"network", u"partnernick", u"pid", u"restricted", u"visiblenetwork", u"intereststxt",
        u"visiblebirthday", u"visiblegender", u"firstname", u"lastname", u"jabberdomain", u"campaignid",
        u"editing_mail", u"visibleid"};
    EXPECT_EQ(AttributeNames(vcard), expected);
    EXPECT_EQ(Value(vcard, u"city"), u"Oslo");
    EXPECT_EQ(Value(vcard, u"gender"), u"");
    EXPECT_EQ(Value(vcard, u"visibleid"), u"1");

    // What was written reads back.
    CObjPtr<CMyCardInfo> copy(new CMyCardInfo);
    copy->ReadXml(vcard);
    EXPECT_EQ(copy->m_strCity, u"Oslo");
    EXPECT_EQ(copy->m_strVisibleId, u"1");
}

TEST_F(ReplyReaders, CardReadKeepsFieldsTheReplyLacks)
{
    CObjPtr<CMyCardInfo> card(new CMyCardInfo);
    card->m_strCity = u"Bergen";
    card->m_strMail = u"old@x.org";
    card->ReadXml(Parse("<vcard mail='new@x.org' VelmoRecommendFriendID='f1' editing_mail=''/>"));
    EXPECT_EQ(card->m_strCity, u"Bergen");
    EXPECT_EQ(card->m_strMail, u"new@x.org");
    EXPECT_EQ(card->m_strVelmoRecommendFriendID, u"f1");

    auto notElement = Parse("<x>just text</x>");
    ComQIPtr<IXmlElement> x(notElement.Get());
    card->ReadXml(x->GetFirstChild());
    EXPECT_EQ(card->m_strMail, u"new@x.org") << "a text node leaves the card unchanged";

    card->Clear();
    card->ReadXml(Parse("<vcard mail='m'/>"));
    EXPECT_EQ(card->m_strCity, u"");
    EXPECT_EQ(card->m_strMail, u"m");
}

// The privacy reply names its fields as child elements; an attribute of the same name wins.
TEST_F(ReplyReaders, CardReadsChildElementsWhereTheAttributeIsMissing)
{
    CObjPtr<CMyCardInfo> card(new CMyCardInfo);
    card->m_strCity = u"Bergen";
    card->ReadXml(Parse("<vcard searchable='1'><searchable>0</searchable><wildcard>1</wildcard>"
                        "<visiblebirthday>2</visiblebirthday><visiblegender></visiblegender><other>x</other></vcard>"));
    EXPECT_EQ(card->m_strSearchable, u"1") << "the attribute";
    EXPECT_EQ(card->m_strWildcard, u"1");
    EXPECT_EQ(card->m_strVisibleBirthday, u"2");
    EXPECT_EQ(card->m_strVisibleGender, u"");
    EXPECT_EQ(card->m_strCity, u"Bergen") << "named by neither form";
}

TEST_F(ReplyReaders, MailSettingsAndRegistrationCardWriteTheirLists)
{
    CMailNotifySettings mail;
    mail.m_strVodNotify = u"1";
    ComPtr<IXmlElement> m;
    mail.WriteXml(&m);
    EXPECT_EQ(AttributeNames(m), (std::vector<std::u16string>{u"uid", u"vodnotify", u"emaillang", u"marketnotify"}));
    CMailNotifySettings back;
    back.m_strUid = u"keep";
    back.ReadXml(Parse("<vcard vodnotify='0' marketnotify='1'/>"));
    EXPECT_EQ(back.m_strUid, u"keep");
    EXPECT_EQ(back.m_strVodNotify, u"0");
    EXPECT_EQ(back.m_strMarketNotify, u"1");

    CRegistrationCard reg;
    reg.m_strMacAddress = u"00-11-22-33-44-55";
    ComPtr<IXmlElement> r;
    reg.WriteXml(&r);
    const std::vector<std::u16string> expected = {
        u"gender", u"uid", u"regmail", u"displayname", u"country", u"st", u"city", u"mail", u"mobile",
        u"telephonenumber", u"homephone", u"birthday", u"preferredlanguage", u"VelmoRecommend",
        u"VelmoRecommendFriendID", u"setup_by", u"mail_by", u"searchable", u"imgvisible", u"wildcard", u"vodnotify",
        u"macaddress", u"version", u"interests", u"intereststxt", u"marketnotify", u"visiblebirthday",
        u"visiblegender", u"roomid", u"usedfor", u"companyname", u"firstname", u"lastname", u"guid", u"clientType",
        u"sct", u"operatingsystem", u"dmguid", u"lang", u"affiliatecookie", u"regphone", u"sendmobileupdates",
        u"reg_guid"};
    EXPECT_EQ(AttributeNames(r), expected);
    EXPECT_EQ(Value(r, u"macaddress"), u"00-11-22-33-44-55");
}
