#include "XmlTestSupport.h"

#include "testing/ServerProcess.h"
#include "testing/RunTool.h"

#include <cstdlib>

using namespace xmltest;

namespace {

class XmlWriter : public XmlTest {
protected:
    void SetUp() override
    {
        XmlTest::SetUp();
        stream = NewCollector();
        writer = NewWriter();
        writer->SetStream(stream);
    }
    void TearDown() override
    {
        writer.Reset();
        stream.Reset();
        XmlTest::TearDown();
    }

    // message to='a&b' with the text x<y.
    static ComPtr<IXmlElement> Message()
    {
        auto message = NewElement(u"message");
        message->SetFirstAttribute(NewAttribute(u"to", u"a&b"));
        message->SetFirstChild(NewText(u"x<y"));
        return message;
    }

    ComPtr<CCollectStream> stream;
    ComPtr<IXmlWriter> writer;
};

} // namespace

TEST_F(XmlWriter, WritesATreeAsCompactUtf8)
{
    auto message = Message();
    auto body = NewElement(u"body");
    body->SetFirstAttribute(NewAttribute(u"q", u"\"'<>"));
    body->GetFirstAttribute()->SetNext(NewAttribute(u"lang", u"\u00FC"));
    message->GetFirstChild()->SetNext(body);
    body->SetNext(NewText(u"\"it's\" \u20AC"));

    writer->WriteNodes(message);
    EXPECT_EQ(stream->bytes, "<message to=\"a&amp;b\">x&lt;y"
                             "<body q=\"&quot;&apos;&lt;&gt;\" lang=\"\xC3\xBC\"/>"
                             "\"it's\" \xE2\x82\xAC</message>");
    EXPECT_EQ(stream->writes.size(), 1u);

    EXPECT_EQ(writer->GetStream(), static_cast<SYSUtils::IStreamSeq*>(stream.Get()));
}

TEST_F(XmlWriter, StartAndEndTagsAlone)
{
    auto message = Message();
    writer->WriteStartTag(message);
    writer->WriteText(WStrRef(u"a>b"), XML_ESCAPE_TEXT);
    writer->WriteEndTag(message);
    EXPECT_EQ(stream->bytes, "<message to=\"a&amp;b\">a&gt;b</message>");
    EXPECT_EQ(stream->writes, (std::vector<DWORD>{22, 6, 10}));

    // An element without children and attributes.
    stream->bytes.clear();
    writer->WriteNodes(NewElement(u"a"));
    EXPECT_EQ(stream->bytes, "<a/>");
}

// Leaves built one after another form a chain of siblings in the order they were made; a later leaf
// replaces what followed the one it is linked to, and an empty text still writes both tags.
TEST_F(XmlWriter, TextElementsChainAsSiblings)
{
    auto vcard = NewElement(u"vcard");
    ComPtr<IXmlElement> id = XmlAddTextElement(nullptr, u"velmoid", u"ann&co");
    ComPtr<IXmlElement> pwd = XmlAddTextElement(id, u"password", u"");
    XmlAddTextElement(pwd, u"authkey", u"k<1");
    vcard->SetFirstChild(id);
    writer->WriteNodes(vcard);
    EXPECT_EQ(stream->bytes, "<vcard><velmoid>ann&amp;co</velmoid><password></password><authkey>k&lt;1</authkey></vcard>");

    stream->bytes.clear();
    XmlAddTextElement(id, u"mail", u"a@b.c");
    writer->WriteNodes(vcard);
    EXPECT_EQ(stream->bytes, "<vcard><velmoid>ann&amp;co</velmoid><mail>a@b.c</mail></vcard>");
}

TEST_F(XmlWriter, EscapesByKind)
{
    struct Case {
        const char16_t* text;
        LONG kind;
        const char* written; // null: refused
    };
    const Case cases[] = {
        {u"say \"hi\" & 'bye' <now>", XML_ESCAPE_TEXT, "say \"hi\" &amp; 'bye' &lt;now&gt;"},
        {u"say \"hi\" & 'bye' <now>", XML_ESCAPE_ATTRIBUTE, "say &quot;hi&quot; &amp; &apos;bye&apos; &lt;now&gt;"},
        {u"stream:stream", XML_ESCAPE_NAME, "stream:stream"},
        {u"with space\t\x01", XML_ESCAPE_NAME, "with space\t"}, // a control XML forbids is left out
        {u"\u00FC", XML_ESCAPE_TEXT, "\xC3\xBC"},
        {u"a&b", XML_ESCAPE_NAME, nullptr},
        {u"a<b", XML_ESCAPE_NAME, nullptr},
        {u"a>b", XML_ESCAPE_NAME, nullptr},
        {u"a\"b", XML_ESCAPE_NAME, nullptr},
        {u"a'b", XML_ESCAPE_NAME, nullptr},
        {u"a", 3, nullptr},
        {u"", XML_ESCAPE_NAME, ""},
    };
    for (const Case& c : cases) {
        stream->bytes.clear();
        if (c.written) {
            writer->WriteText(WStrRef(c.text), c.kind);
            EXPECT_EQ(stream->bytes, c.written);
        } else {
            ExpectRaise([&] { writer->WriteText(WStrRef(c.text), c.kind); }, E_INVALIDARG, IXmlWriter::kIID);
        }
    }
}

TEST_F(XmlWriter, RefusedNameStillFlushesWhatWasStaged)
{
    auto message = Message();
    message->SetFirstAttribute(NewAttribute(u"t<o", u"v"));
    ExpectRaise([&] { writer->WriteNodes(message); }, E_INVALIDARG, IXmlWriter::kIID);
    EXPECT_EQ(stream->bytes, "<message t");

    // An attribute given as a node of the chain.
    stream->bytes.clear();
    auto text = NewText(u"ok");
    text->SetNext(NewAttribute(u"a", u"b"));
    ExpectRaise([&] { writer->WriteNodes(text); }, E_INVALIDARG, IXmlWriter::kIID);
    EXPECT_EQ(stream->bytes, "ok");
}

TEST_F(XmlWriter, StreamFailuresAndMissingStreamPropagate)
{
    stream->failWrites = true;
    ExpectRaise([&] { writer->WriteNodes(Message()); }, E_ACCESSDENIED, SYSUtils::IStreamSeq::kIID);
    writer->SetStream(nullptr);
    EXPECT_EQ(writer->GetStream(), nullptr);
    ExpectRaise([&] { writer->WriteNodes(Message()); }, E_UNEXPECTED, IXmlWriter::kIID);
}

TEST_F(XmlWriter, LongOutputArrivesInWholeStagingAreas)
{
    struct Case {
        size_t textLength;
        std::vector<DWORD> writes;
    };
    const Case cases[] = {
        {1024, {1024}},
        {1025, {1024, 1}},
        {2500, {1024, 1024, 452}},
    };
    for (const Case& c : cases) {
        stream->bytes.clear();
        stream->writes.clear();
        std::u16string text(c.textLength, u'x');
        writer->WriteText(WStrRef(text.c_str()), XML_ESCAPE_TEXT);
        EXPECT_EQ(stream->writes, c.writes);
        EXPECT_EQ(stream->bytes, std::string(c.textLength, 'x'));
    }

    // Escapes that straddle the boundary keep their bytes in order.
    stream->bytes.clear();
    stream->writes.clear();
    std::u16string text = std::u16string(1022, u'y') + u"&<" + std::u16string(2000, u'\u00FC');
    writer->WriteText(WStrRef(text.c_str()), XML_ESCAPE_TEXT);
    std::string expected = std::string(1022, 'y') + "&amp;&lt;";
    for (int i = 0; i < 2000; ++i)
        expected += "\xC3\xBC";
    EXPECT_EQ(stream->bytes, expected);
    EXPECT_EQ(stream->writes, (std::vector<DWORD>{1024, 1024, 1024, 1024, static_cast<DWORD>(expected.size() - 4096)}));
}

TEST_F(XmlWriter, EmitterWritesTheDeclarationBeforeStartTags)
{
    auto header = NewElement(u"stream:stream");
    header->SetFirstAttribute(NewAttribute(u"to", u"x.org"));
    XmlEmitter emitter(stream);
    emitter.SetDeclaration(true);
    emitter.WriteStartTag(header, false);
    emitter.SetDeclaration(false);
    emitter.WriteNodes(NewElement(u"presence"));
    EXPECT_EQ(emitter.Staged(), 58u);
    EXPECT_TRUE(stream->bytes.empty());
    emitter.Flush();
    EXPECT_EQ(stream->bytes, "<?xml version='1.0'?><stream:stream to=\"x.org\"><presence/>");
    EXPECT_EQ(emitter.Staged(), 0u);
}

TEST_F(XmlWriter, LeavesOutCharactersXmlForbidsSoXmllintAcceptsTheOutput)
{
    // Controls, the two non-characters and surrogates without their other half go; tab, line
    // breaks and a whole surrogate pair stay.
    const char16_t text[] = u"a\x01" u"b\x0B\x1F\t\n\rc\uFFFE\uFFFF" u"d\xD800" u"e\xDC00" u"f\xD83D\xDE00" u"g\xDC00\xD800";
    struct Case {
        LONG kind;
        const char* written;
    };
    for (const Case& c : {Case{XML_ESCAPE_TEXT, "ab\t\n&#xD;cdef\xF0\x9F\x98\x80g"},
                          Case{XML_ESCAPE_ATTRIBUTE, "ab&#x9;&#xA;&#xD;cdef\xF0\x9F\x98\x80g"}}) {
        stream->bytes.clear();
        writer->WriteText(WStrRef(text), c.kind);
        EXPECT_EQ(stream->bytes, c.written);
    }
    stream->bytes.clear();
    writer->WriteText(WStrRef(u"\x01\x02"), XML_ESCAPE_TEXT);
    EXPECT_EQ(stream->bytes, "");

    // A document of such texts in every place passes a validating reader.
    stream->bytes.clear();
    auto root = NewElement(u"stream:stream");
    root->SetFirstAttribute(NewAttribute(u"xmlns:stream", u"http://etherx.jabber.org/streams"));
    auto message = Message();
    message->GetFirstAttribute()->SetNext(NewAttribute(u"q", u"\"'<>&\x01\xD800"));
    auto body = NewElement(u"body");
    body->SetFirstChild(NewText(text));
    message->GetFirstChild()->SetNext(body);
    root->SetFirstChild(message);
    XmlEmitter emitter(stream);
    emitter.SetDeclaration(true);
    emitter.WriteStartTag(root, false);
    emitter.SetDeclaration(false);
    emitter.WriteNodes(message);
    emitter.WriteEndTag(root);
    emitter.Flush();
    testsupport::TempFolder dir("velmo-xmllint");
    const std::string file = dir.WriteFile("out.xml", stream->bytes);
    const testsupport::ToolRun lint = testsupport::RunTool({"xmllint", "--noout", file});
    EXPECT_EQ(lint.status, 0) << lint.err;
}

TEST_F(XmlWriter, WideRenderingsShowTextsAsStored)
{
    auto root = NewElement(u"r");
    root->SetFirstAttribute(NewAttribute(u"id", u"a&b"));
    auto first = NewElement(u"a");
    first->SetFirstAttribute(NewAttribute(u"x", u"1"));
    first->SetFirstChild(NewText(u"in<side"));
    root->SetFirstChild(first);
    first->SetNext(NewText(u"tail"));
    root->SetNext(NewElement(u"s"));

    struct Case {
        LONG depth;
        bool outline;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0, false, u"<r id='a&b'><a x='1'>in<side</a>tail</r><s/>"},
        {5, false, u"<r id='a&b'><a x='1'>in<side</a>tail</r><s/>"},
        {0, true, u"<r id='a&b'>\r\n\t<a x='1'>\r\n\t\tin<side\r\n\ttail\r\n<s>\r\n"},
        {1, true, u"\t<r id='a&b'>\r\n\t\t<a x='1'>\r\n\t\t\tin<side\r\n\t\ttail\r\n\t<s>\r\n"},
    };
    for (const Case& c : cases) {
        WStrRef out;
        if (c.outline)
            writer->FormatOutline(root, c.depth, out);
        else
            writer->FormatText(root, c.depth, out);
        EXPECT_EQ(out.Str(), c.expected);
    }
    EXPECT_TRUE(stream->bytes.empty());

    WStrRef none(u"stale");
    writer->FormatText(nullptr, 0, none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(XmlWriter, ReaderReadsBackWhatTheWriterWrote)
{
    auto root = Message();
    auto child = NewElement(u"x:y");
    child->SetFirstAttribute(NewAttribute(u"v", u"\"'&<>\n\r\t \r\n\u00FC"));
    child->SetFirstChild(NewText(u"\"'&<>\r\n\r\t\n\u20AC"));
    root->GetFirstChild()->SetNext(child);
    writer->WriteNodes(root);

    // Tabs and line ends too: a reader would otherwise turn them into line feeds or spaces.
    auto reader = NewReader();
    reader->SetBuffer(View(stream->bytes));
    ComPtr<IXmlNamedNode> back;
    ASSERT_TRUE(reader->ReadElement(&back));
    EXPECT_EQ(Render(back), Render(root));
}
