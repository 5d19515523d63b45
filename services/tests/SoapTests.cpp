// The SOAP request writer and reply reader: envelope bytes, escaping, the account header, Base64
// parameters against base64(1), every catalogue class through xmllint and lxml, and the unwrapping of
// replies with the service's result code.
#include "netutils/NetUtils.h"
#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"
#include "services/AppIds.h"
#include "services/Soap.h"
#include "services/SoapMethods.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/TestBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace SOAPUtils;
using namespace soap_tests;

const std::string kEnvelope =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<soap12:Body><";
const std::string kClose = "></soap12:Body></soap12:Envelope>";

std::string Version() { return win::Utf16ToUtf8(GetAppVersionString()); }

// "clienttype='0' clientversion='...'" as it stands inside "p1".
std::string Tail() { return " clienttype='0' clientversion='" + Version() + "'"; }

struct Written {
    std::string method, uri, fields, body;
};

Written WriteRequest(CInput& input)
{
    CInputData data;
    input.Write(data);
    Written w;
    SYSUtils::AStrRef text;
    data.GetHeader()->GetMethod(text);
    w.method = text.View();
    data.GetHeader()->GetUri(text);
    w.uri = text.View();
    for (NETUtils::IHttpHeader::IField* f = data.GetHeader()->GetFirstField(); f; f = f->GetNext()) {
        SYSUtils::AStrRef name, value;
        f->GetName(name);
        f->GetValue(value);
        w.fields += std::string(name.View()) + ": " + std::string(value.View()) + "\n";
    }
    w.body = ReadAll(data.GetBody());
    return w;
}

struct TestCredentials : ISignedInCredentials {
    std::u16string user, password, key;
    void GetSignedInCredentials(std::u16string& u, std::u16string& p, std::u16string& k) override
    {
        u = user;
        p = password;
        k = key;
    }
};

class SoapWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        NetUtilsInitialize();
    }
    void TearDown() override
    {
        SetSignedInCredentials(nullptr);
        EXPECT_EQ(NetUtilsUninitialize(), 0);
        EXPECT_EQ(SysUtilsUninitialize(), 0);
    }
};

TEST_F(SoapWriterTest, HeaderOnlyRequestIsWrittenByteForByte)
{
    Survey::CInput_RequestPreRoll req;
    req.from = u"a&b";
    req.pwd = u"p<w";
    req.authkey = u"k'\"";
    const Written w = WriteRequest(req);
    EXPECT_EQ(w.method, "POST");
    EXPECT_EQ(w.uri, "/VelmoWS/ws/WS7.asmx");
    EXPECT_EQ(w.fields, "Content-Type: application/soap+xml; charset=utf-8\n");
    EXPECT_EQ(kEnvelope.size(), 223u);
    EXPECT_EQ(w.body, kEnvelope + "WM003 xmlns=\"VelmoWS\"><p1>&lt;iq from='a&amp;amp;b' authkey='k&amp;apos;&amp;quot;'"
                                  " pwd='p&amp;lt;w' pid=''" + Tail() + "&gt;&lt;/iq&gt;</p1></WM003" + kClose);
    EXPECT_EQ(req.GetEndpointGroup(), 0u);
}

TEST_F(SoapWriterTest, BillingTransactionNestsItsListInsideParams)
{
    CDR::CInput_CDRTransaction req;
    req.from = u"u";
    req.Group("params")["version"] = u"3.2";
    CSoapElement& trans = req.Group("params").Add("trans");
    trans["credits"] = u"0.5";
    trans["type"] = u"1";
    const Written w = WriteRequest(req);
    EXPECT_EQ(w.uri, "/CdrWS/ws/WS16.asmx");
    EXPECT_EQ(w.body, kEnvelope + "WM002 xmlns=\"VelmoWS\"><p1>&lt;iq from='u' pid=''" + Tail() +
                          "&gt;&lt;params version='3.2'&gt;&lt;trans type='1' credits='0.5'&gt;&lt;/trans&gt;"
                          "&lt;/params&gt;&lt;/iq&gt;</p1></WM002" + kClose);
    EXPECT_EQ(req.GetEndpointGroup(), 2u);

    // Without "params" nothing of the list is written.
    req.Group("params").absent = true;
    EXPECT_EQ(Param(WriteRequest(req).body, "p1"), "&lt;iq from='u' pid=''" + Tail() + "&gt;&lt;/iq&gt;");
}

TEST_F(SoapWriterTest, AccountHeaderComesFromTheRequestTheSignedInUserOrNobody)
{
    TestCredentials creds;
    creds.user = u"me";
    creds.password = u"secret";
    creds.key = u"key";
    SetSignedInCredentials(&creds);
    Common::CInput_GetVideoServices2 req;
    EXPECT_EQ(Param(WriteRequest(req).body, "p1"),
              "&lt;iq from='me' pwd='secret' authkey='key' pid=''" + Tail() + "&gt;&lt;/iq&gt;");
    req.anonymous = 1;
    EXPECT_EQ(Param(WriteRequest(req).body, "p1"), "&lt;iq" + Tail() + "&gt;&lt;/iq&gt;");
    req.anonymous = 0;
    creds = TestCredentials{};
    EXPECT_EQ(Param(WriteRequest(req).body, "p1"), "&lt;iq pid=''" + Tail() + "&gt;&lt;/iq&gt;");
}

TEST_F(SoapWriterTest, FieldsPresentEmptyAbsentAndEscapedTwiceOrOnce)
{
    VCard::CInput_GetAvailableUserNames names;
    names.anonymous = 1;
    names["rv"] = u"7";
    names.Group("vcard")["uid"] = u"";
    names.Group("vcard")["email"] = u"x&<'\"y";
    EXPECT_EQ(Param(WriteRequest(names).body, "p1"),
              "&lt;iq" + Tail() + " rv='7'&gt;&lt;vcard uid='' email='x&amp;amp;&amp;lt;&amp;apos;&amp;quot;y'&gt;"
              "&lt;/vcard&gt;&lt;/iq&gt;");

    VCard::CInput_ModifyUserInformation text;
    text.text() = u"<iq a=\"1&2\" b='3'>>";
    EXPECT_EQ(Param(WriteRequest(text).body, "p1"), "&lt;iq a=\"1&amp;2\" b='3'&gt;&gt;");
    text.text().reset();
    EXPECT_EQ(Param(WriteRequest(text).body, "p1"), "");
    // Characters XML does not allow never reach the envelope; a value ends at a NUL.
    text.text() = std::u16string(u"a\x01" u"b\xFFFE" u"c") + u'\0' + u"hidden";
    EXPECT_EQ(Param(WriteRequest(text).body, "p1"), "abc");
}

TEST_F(SoapWriterTest, CatalogueShapesWithListsGroupsAndParameterOrders)
{
    {
        Common::CInput_Invitations req;
        req.anonymous = 1;
        req.Group("invite")["type"] = u"1";
        req.Group("invite").Add("mail")["add"] = u"a@b";
        req.Group("invite").Add("mail")["add"] = u"gone@b";
        req.Group("invite").Entries("mail")[1].absent = true;
        EXPECT_EQ(Param(WriteRequest(req).body, "p1"),
                  "&lt;iq" + Tail() + "&gt;&lt;invite type='1'&gt;&lt;mail add='a@b'&gt;&lt;/mail&gt;&lt;/invite&gt;&lt;/iq&gt;");
    }
    {
        // Address entries keep their order and write all three attributes, empty ones too.
        Common::CInput_Invitations req;
        req.anonymous = 1;
        req.AppendAddressEntry({u"ann", u"", u"-1"});
        req.AppendAddressEntry({u"bob@x.org", u"me@x.org", u"2"});
        EXPECT_EQ(Param(WriteRequest(req).body, "p1"),
                  "&lt;iq" + Tail() + "&gt;&lt;invite&gt;&lt;mail add='ann' owner_email='' type='-1'&gt;&lt;/mail&gt;"
                  "&lt;mail add='bob@x.org' owner_email='me@x.org' type='2'&gt;&lt;/mail&gt;&lt;/invite&gt;&lt;/iq&gt;");
    }
    {
        Messages::CInput_RemovePublishedFiles req;
        req.anonymous = 1;
        for (const char16_t* id : {u"1", u"2", u"3"})
            req.Group("delete").Add("file")["id"] = id;
        req.Group("delete").Entries("file")[1].absent = true;
        EXPECT_EQ(Param(WriteRequest(req).body, "p1"), "&lt;iq" + Tail() +
                                                           "&gt;&lt;delete&gt;&lt;file id='1'&gt;&lt;/file&gt;&lt;file "
                                                           "id='3'&gt;&lt;/file&gt;&lt;/delete&gt;&lt;/iq&gt;");
    }
    {
        PhoneBook::CInput_Insert req;
        req.anonymous = 1;
        CSoapElement& contact = req.Group("contacts").Add("contact");
        contact["guid"] = u"g";
        contact.Add("item")["data"] = u"1";
        contact.Add("item")["type"] = u"2";
        EXPECT_EQ(Param(WriteRequest(req).body, "p1"),
                  "&lt;iq" + Tail() + "&gt;&lt;contacts&gt;&lt;contact guid='g'&gt;&lt;item data='1'&gt;&lt;/item&gt;"
                  "&lt;item type='2'&gt;&lt;/item&gt;&lt;/contact&gt;&lt;/contacts&gt;&lt;/iq&gt;");
        PhoneBook::CInput_Delete del;
        del.anonymous = 1;
        del.Group("contacts");
        EXPECT_EQ(Param(WriteRequest(del).body, "p1"),
                  "&lt;iq" + Tail() + "&gt;&lt;contacts&gt;&lt;/contacts&gt;&lt;/iq&gt;");
    }
    {
        AddFriends::CInput_SearchFriends req;
        req.anonymous = 1;
        const Written none = WriteRequest(req);
        EXPECT_EQ(none.uri, "/graphWS/ws01.asmx");
        EXPECT_NE(none.body.find("WM003 xmlns=\"Velmo.GraphWS\">"), std::string::npos);
        EXPECT_EQ(Param(none.body, "p1"), "&lt;iq" + Tail() + "&gt;&lt;/iq&gt;");
        req.Group("fbtoken")["value"] = u"t";
        EXPECT_EQ(Param(WriteRequest(req).body, "p1"),
                  "&lt;iq" + Tail() + "&gt;&lt;fbtoken value='t'&gt;&lt;/fbtoken&gt;&lt;/iq&gt;");
        EXPECT_EQ(req.GetEndpointGroup(), 3u);
    }
    {
        Search::CInput_ImportUsersSendEmail req;
        req.anonymous = 1;
        req.Add("contact")["uid"] = u"u1";
        req.Add("contact")["email"] = u"e";
        EXPECT_EQ(Param(WriteRequest(req).body, "p1"), "&lt;iq" + Tail() +
                                                           "&gt;&lt;contact uid='u1'&gt;&lt;/contact&gt;&lt;contact "
                                                           "email='e'&gt;&lt;/contact&gt;&lt;/iq&gt;");
    }
    {
        // Uploads: "iq" first, then the data; video messages: the data first, no account header.
        ComPtr<TestSource> one(new TestSource("\xFB"));
        FileSender::CInput_UploadFile up;
        up.anonymous = 1;
        up.data = one;
        const std::string body = WriteRequest(up).body;
        EXPECT_LT(body.find("<p1>"), body.find("<p2>"));
        EXPECT_EQ(Param(body, "p1"), "&lt;iq" + Tail() + "&gt;&lt;/iq&gt;");
        EXPECT_EQ(Param(body, "p2"), "+w");
        Messages::CInput_Send send;
        send.data = one;
        send.text() = u"<m/>";
        const std::string sent = WriteRequest(send).body;
        EXPECT_EQ(sent, kEnvelope + "WM001 xmlns=\"VelmoWS\"><p1>+w</p1><p2>&lt;m/&gt;</p2></WM001" + kClose);
    }
    {
        Messages::CInput_SetWatched2 req;
        req.texts = {u"id&1", u"me", std::nullopt, u"k"};
        const std::string body = WriteRequest(req).body;
        EXPECT_NE(body.find("<p1>id&amp;1</p1><p2>me</p2><p3></p3><p4>k</p4>"), std::string::npos) << body;
    }
    {
        Matching::CInput_VelmoIDByFBID m;
        const Written w = WriteRequest(m);
        EXPECT_EQ(w.uri, "/VelmoMatchingWS/WS1.asmx");
        EXPECT_NE(w.body.find("<WM02 xmlns=\"VelmoMatchingWS\">"), std::string::npos);
        Statistics::CInput_SendFirstTimeActivity stats;
        EXPECT_EQ(stats.GetEndpointGroup(), 1u);
        EXPECT_EQ(stats.statisticsTraffic, 1);
        EXPECT_EQ(Statistics::CInput_SendStatistics().statisticsTraffic, 1);
        EXPECT_EQ(Common3::CInput_InitializeLogin().statisticsTraffic, 0);
        EXPECT_EQ(WriteRequest(stats).uri, "/VelmoWS/ws/WS6.asmx");
        Rooms::CInput_RequestRoomParams rooms;
        EXPECT_EQ(WriteRequest(rooms).uri, "/appletWS/ws/WS02.asmx");
    }
    EXPECT_THROW(Common3::CInput_GetCredits()["nosuch"], SYSUtils::SYSUtilsException);
}

TEST_F(SoapWriterTest, Base64ParametersMatchBase64WithoutTheFill)
{
    for (DWORD n : {0u, 1u, 2u, 3u, 3072u, 3073u, 6144u, 10000u}) {
        const std::string bytes = testsupport::Pattern(n);
        testsupport::TempFolder dir;
        const std::string file = dir.WriteFile("in.bin", bytes);
        std::string expected = testsupport::RunShell("base64 -w0 '" + file + "'").out;
        while (!expected.empty() && expected.back() == '=')
            expected.pop_back();
        ComPtr<TestSource> source(new TestSource(bytes));
        SendLogs::CInput_UploadLogFile req;
        req.anonymous = 1;
        req.data = source;
        CInputData data;
        req.Write(data);
        const std::string first = ReadAll(data.GetBody());
        EXPECT_EQ(Param(first, "p2"), expected) << n;
        EXPECT_EQ(CStreamMultiChunk::CChunk_Base64::TextLength(n), expected.size());
        EXPECT_EQ(ReadAll(data.GetBody()), first) << "a second read after Prepare gives the same bytes";
    }
    EXPECT_EQ(CStreamMultiChunk::CChunk_Base64::TextLength(3073), 4098u);
}

TEST_F(SoapWriterTest, ASourceThatDeliversLessThanItAnnouncedFailsTheRead)
{
    ComPtr<TestSource> source(new TestSource(testsupport::Pattern(5000)));
    Messages::CInput_Send2 req;
    req.data = source;
    CInputData data;
    req.Write(data);
    data.GetBody()->Prepare();
    source->m_bytes.resize(4000);
    std::string out(data.GetBody()->GetSize(), '\0');
    EXPECT_THROW(
        {
            DWORD at = 0;
            while (DWORD n = data.GetBody()->Read(out.data() + at, 1000))
                at += n;
        },
        SYSUtils::SYSUtilsException);
    EXPECT_THROW(data.GetBody()->Write("x", 1), SYSUtils::SYSUtilsException);
    EXPECT_THROW(data.GetBody()->ReadAt(out.data(), 1, 0), SYSUtils::SYSUtilsException);
}

// Every class of the catalogue, with every attribute and one entry in every list, gives an envelope
// that xmllint accepts and whose "p1" text is itself a well-formed document.
TEST_F(SoapWriterTest, EveryCatalogueClassWritesWellFormedEnvelopes)
{
    testsupport::TempFolder dir;
    std::string files;
    int index = 0;
    ComPtr<TestSource> source(new TestSource("abcd"));
    for (const SoapMethodDesc& row : SoapMethodCatalogue()) {
        AnyMethod req(row.className);
        FillRequest(req, source, u"v&<'\"", u"<iq a='1&amp;2'><x>t</x></iq>");
        const std::string name = "e" + std::to_string(index++) + ".xml";
        dir.WriteFile(name, WriteRequest(req).body);
        files += " " + name;
    }
    EXPECT_EQ(index, 66);
    const testsupport::ToolRun lint = testsupport::RunShell("xmllint --noout" + files, {}, dir.Path());
    EXPECT_EQ(lint.status, 0) << lint.err;
    const std::string script =
        "import sys, lxml.etree as E\n"
        "bad = []\n"
        "for f in sys.argv[1:]:\n"
        "    env = E.parse(f)\n"
        "    for p in env.iter('{*}p1', '{*}p2', '{*}p3', '{*}p4'):\n"
        "        if p.text and p.text.startswith('<'):\n"
        "            try: E.fromstring(p.text)\n"
        "            except Exception as e: bad.append(f + ': ' + str(e))\n"
        "print('\\n'.join(bad))\n";
    dir.WriteFile("inner.py", script);
    const testsupport::ToolRun inner = testsupport::RunShell("/usr/bin/python3 inner.py" + files, {}, dir.Path());
    EXPECT_EQ(inner.status, 0) << inner.err;
    EXPECT_EQ(inner.out, "\n");
}

TEST_F(SoapWriterTest, PreparedDocumentsWrapTheirContentInAnIqWithTheAccount)
{
    auto element = [](const char16_t* name) {
        ComPtr<NETUtils::IXmlElement> e;
        NETUtils::CreateXmlElementObject(NETUtils::IXmlElement::kIID, e.OutVoid());
        SYSUtils::WStrRef n;
        n.Assign(std::u16string_view(name));
        e->SetName(n);
        return e;
    };
    ComPtr<NETUtils::IXmlElement> vcard = element(u"vcard");
    ComPtr<NETUtils::IXmlElement> fb = element(u"fbUsr");
    vcard->SetNext(fb);
    const std::string v = Version();
    struct Row {
        const char16_t* from;
        const char16_t* pwd;
        const char16_t* pid;
        const char16_t* rv;
        std::string expected;
    } rows[] = {
        {u"me", u"p&w", u"x", u"-1",
         "<iq from=\"me\" pwd=\"p&amp;w\" pid=\"\" clienttype=\"0\" clientversion=\"" + v + "\"><vcard/><fbUsr/></iq>"},
        {u"me", u"", u"", u"2",
         "<iq from=\"me\" rv=\"2\" clienttype=\"0\" clientversion=\"" + v + "\"><vcard/><fbUsr/></iq>"},
        {u"", u"p", u"x", u"3", "<iq rv=\"3\"><vcard/><fbUsr/></iq>"},
        {u"", u"p", u"x", u"-1", "<iq><vcard/><fbUsr/></iq>"},
    };
    for (const Row& r : rows) {
        std::u16string text;
        XmlToStr_UserPass(vcard, r.from, r.pwd, u"", r.pid, text, r.rv);
        EXPECT_EQ(win::Utf16ToUtf8(text), r.expected);
    }
    // A node alone, without the siblings that follow it; null gives the empty text.
    std::u16string text = u"old";
    XmlToStr(vcard, text);
    EXPECT_EQ(text, u"<vcard/>");
    XmlToStr(nullptr, text);
    EXPECT_EQ(text, u"");
}

// ---- replies -------------------------------------------------------------------------------------------

std::string Reply(const std::string& inner, bool declaration = true)
{
    std::string escaped;
    for (char c : inner)
        escaped += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return std::string(declaration ? "<?xml version='1.0' encoding='UTF-8'?>\n" : "") +
           "<soap12env:Envelope xmlns:soap12env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:tns=\"VelmoWS\">"
           "<soap12env:Body><tns:WM001Response><tns:WM001Result>" +
           escaped + "</tns:WM001Result></tns:WM001Response></soap12env:Body></soap12env:Envelope>";
}

ComPtr<NETUtils::IXmlNamedNode> Extract(const std::string& reply)
{
    return ExtractXmlRes(reinterpret_cast<const BYTE*>(reply.data()), static_cast<DWORD>(reply.size()));
}

std::u16string NameOf(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return std::u16string(name.View());
}

TEST_F(SoapWriterTest, RepliesAreUnwrappedToTheInnerResult)
{
    // "iq" with result "0": its first child, or null without one.
    ComPtr<NETUtils::IXmlNamedNode> node = Extract(Reply("<iq r='0'><user name='\xC3\xA9'/><more/></iq>"));
    ASSERT_TRUE(node);
    EXPECT_EQ(NameOf(node), u"user");
    EXPECT_FALSE(Extract(Reply("<iq r='0'></iq>")));
    // Another root: the whole inner document.
    node = Extract(Reply("<?xml version='1.0'?><list><a/></list>"));
    ASSERT_TRUE(node);
    EXPECT_EQ(NameOf(node), u"list");
    // No XML declaration: the envelope is read as it is.
    node = Extract(Reply("<iq r='0'><ok/></iq>", false));
    ASSERT_TRUE(node);
    EXPECT_EQ(NameOf(node), u"ok");
}

TEST_F(SoapWriterTest, TheServiceResultCodeBecomesTheError)
{
    const std::string inner = "<iq code='-104' x='y'><why/></iq>";
    try {
        Extract(Reply(inner));
        FAIL() << "no error";
    } catch (const SYSUtils::SYSUtilsException&) {
        ComPtr<SYSUtils::IErrorInfoEx> error;
        error.Attach(ErrorInfoFromCurrentException());
        GUID iid{};
        error->GetGUID(iid);
        EXPECT_TRUE(iid == kSoapServiceErrorId);
        EXPECT_EQ(error->GetHResult(), -104);
        SYSUtils::WStrRef text;
        error->GetSource(text);
        EXPECT_EQ(text.View(), u"SOAP Service");
        error->GetDescription(text);
        EXPECT_EQ(text.View(), u"-104");
        error->GetHelpFile(text);
        EXPECT_NE(std::u16string(text.View()).find(u"why"), std::u16string::npos);
    }
}

TEST_F(SoapWriterTest, MalformedRepliesFailWithoutACrash)
{
    const std::string cases[] = {
        "",
        "not xml",
        "<?xml version='1.0'?>",
        "<Envelope/>",
        "<Envelope><Body/></Envelope>",
        "<Envelope><Body><R/></Body></Envelope>",
        "<Envelope><Body><R><Result/></R></Body></Envelope>",
        "<Envelope><Body><R><Result><x/></Result></R></Body></Envelope>",
        Reply("not a document"),
        Reply("<iq"),
        "<Envelope><Body><R><Result>" + std::string(300, 'a') + "</Result>",
    };
    for (const std::string& c : cases)
        EXPECT_THROW(Extract(c), SYSUtils::SYSUtilsException) << c;
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "&lt;a&gt;";
    EXPECT_THROW(Extract("<E><B><R><S>" + deep + "</S></R></B></E>"), SYSUtils::SYSUtilsException);
}

TEST(SoapTransport, ConnectionClassesAndLoggedContent)
{
    EXPECT_EQ(SoapConnectionClass(false, 20480, false), 0);
    EXPECT_EQ(SoapConnectionClass(false, 20480, true), 3);
    EXPECT_EQ(SoapConnectionClass(false, 20481, false), 2);
    EXPECT_EQ(SoapConnectionClass(false, 20481, true), 2);
    EXPECT_EQ(SoapConnectionClass(true, 10, true), 1);

    EXPECT_EQ(BlankCredentials("&lt;iq from='me' pwd='s&amp;apos;x' authkey='k' userpassword='u'&gt;"),
              "&lt;iq from='me' pwd='' authkey='' userpassword=''&gt;");
    EXPECT_EQ(BlankCredentials("&lt;iq pwd=\"s\"&gt;&lt;password&gt;pw&lt;/password&gt;"),
              "&lt;iq pwd=\"\"&gt;&lt;password&gt;&lt;/password&gt;");
    EXPECT_EQ(BlankCredentials("<p2>me</p2><p3>pass</p3><p4>key</p4>"), "<p2>me</p2><p3></p3><p4></p4>");
    EXPECT_EQ(BlankCredentials("&lt;iq pwd='cut-off"), "&lt;iq pwd='");
    EXPECT_EQ(BlankCredentials("&lt;params appKey='key-1'/&gt;"), "&lt;params appKey=''/&gt;");
    EXPECT_EQ(BlankCredentials("&lt;base value='ann'&gt;&lt;/base&gt;&lt;fbtoken value='EAAB&amp;x'&gt;&lt;/fbtoken&gt;"),
              "&lt;base value='ann'&gt;&lt;/base&gt;&lt;fbtoken value=''&gt;&lt;/fbtoken&gt;");
}

} // namespace
