#include "XmlTestSupport.h"

#include "netutils/XmlParser.h"

#include <algorithm>
#include <random>

using namespace xmltest;

namespace {

class XmlReader : public XmlTest {};

DWORD Remaining(IXmlReader* r)
{
    SYSUtils::BufferRef rest;
    r->GetBuffer(rest);
    return rest.Length();
}

// Reads all of `text`, once by whole elements and once by single nodes, from a reader at `depth`: the
// reader's error must end it. Whole elements are read or not at all, so the depth is back where it was.
void ExpectReadRefused(const std::string& text, LONG depth = 0, bool final = false)
{
    for (bool element : {false, true}) {
        std::string buffer = text;
        auto reader = NewReader();
        reader->SetDepth(depth);
        reader->SetFinal(final);
        reader->SetBuffer(View(buffer));
        ExpectRaise(
            [&] {
                ComPtr<IXmlNamedNode> node;
                while (element ? reader->ReadElement(&node) : reader->ReadNode(&node)) {
                }
            },
            E_INVALIDARG, IXmlParser::kIID, text);
        if (element) {
            EXPECT_EQ(reader->GetDepth(), depth) << text;
        }
    }
}

} // namespace

TEST_F(XmlReader, ElementInTwoPartsIsReadOnlyWhenComplete)
{
    const std::string stanza = "<message to='b@x.org' type='chat'><body>hi &amp; bye</body><x/>tail</message>";
    const std::u16string expected = u"<message to='b@x.org' type='chat'><body>hi & bye</body><x/>tail</message>";
    for (size_t split = 1; split < stanza.size(); ++split) {
        auto reader = NewReader();
        reader->SetDepth(1); // inside an open stream
        std::string buffer = stanza.substr(0, split);
        reader->SetBuffer(View(buffer));
        ComPtr<IXmlNamedNode> node;
        EXPECT_FALSE(reader->ReadElement(&node)) << split;
        EXPECT_EQ(Remaining(reader), split) << "consumed something at " << split;
        EXPECT_EQ(reader->GetDepth(), 1);

        buffer = stanza + "<next";
        reader->SetBuffer(View(buffer));
        ASSERT_TRUE(reader->ReadElement(&node)) << split;
        ASSERT_TRUE(node);
        EXPECT_EQ(Render(node), expected);
        EXPECT_EQ(Remaining(reader), 5u);
        EXPECT_EQ(reader->GetDepth(), 1);
    }
}

// An element arriving a byte at a time is scanned on from where the last try stopped: quoted ">" and
// "/>" in attribute values, "]]" and "]>" inside a CDATA section, a long text and a split end tag must
// not end their tokens early, and the element comes out as it does when given at once.
TEST_F(XmlReader, ElementFedByteByByteIsReadAsAWhole)
{
    const std::string stanza = "<iq a='x>y' b=\"'/>\" c='\"'><q><![CDATA[a]]b]>c]]></q><t>" + std::string(3000, 'z') +
                               "</t><e/></iq>";
    std::string whole = stanza;
    auto once = NewReader();
    once->SetDepth(1);
    once->SetBuffer(View(whole));
    ComPtr<IXmlNamedNode> expected;
    ASSERT_TRUE(once->ReadElement(&expected));

    auto reader = NewReader();
    reader->SetDepth(1);
    std::string buffer;
    ComPtr<IXmlNamedNode> node;
    for (size_t i = 0; i < stanza.size(); ++i) {
        buffer.push_back(stanza[i]);
        reader->SetBuffer(View(buffer)); // the same unread bytes, one more behind them
        if (reader->ReadElement(&node)) {
            ASSERT_EQ(i + 1, stanza.size()) << "complete too early";
        }
    }
    ASSERT_TRUE(node);
    EXPECT_EQ(Render(node), Render(expected));
    EXPECT_EQ(Remaining(reader), 0u);
}

TEST_F(XmlReader, ReadNodeFollowsTheDepth)
{
    auto reader = NewReader();
    std::string buffer = "<?xml version='1.0'?><stream:stream to='x.org'><a/><b></b></stream:stream>";
    reader->SetBuffer(View(buffer));

    struct Step {
        const char16_t* rendered; // null: the null node of an end tag
        LONG depth;
    };
    const Step steps[] = {
        {u"<stream:stream to='x.org'/>", 1}, {u"<a/>", 1}, {u"<b/>", 2}, {nullptr, 1}, {nullptr, 0},
    };
    for (const Step& s : steps) {
        ComPtr<IXmlNamedNode> node = NewText(u"stale");
        ASSERT_TRUE(reader->ReadNode(&node));
        if (s.rendered)
            EXPECT_EQ(Render(node), s.rendered);
        else
            EXPECT_FALSE(node);
        EXPECT_EQ(reader->GetDepth(), s.depth);
    }
    ComPtr<IXmlNamedNode> node;
    EXPECT_FALSE(reader->ReadNode(&node));
    EXPECT_EQ(Remaining(reader), 0u);
}

TEST_F(XmlReader, TheDeclarationIsTakenOnlyWhenWellFormedAndFirst)
{
    // Both reads skip a leading declaration; one in parts waits for the rest.
    for (bool element : {false, true}) {
        std::string buffer = "<?xml version='1.0' encoding='UTF-8' standalone='no' ?><stream:stream to='x.org'/>";
        auto reader = NewReader();
        for (size_t cut : {size_t(3), size_t(6), buffer.size() - 1}) {
            std::string part = buffer.substr(0, cut);
            reader->SetBuffer(View(part));
            ComPtr<IXmlNamedNode> node;
            EXPECT_FALSE(element ? reader->ReadElement(&node) : reader->ReadNode(&node)) << cut;
            EXPECT_EQ(Remaining(reader), cut);
        }
        reader->SetBuffer(View(buffer));
        ComPtr<IXmlNamedNode> node;
        ASSERT_TRUE(element ? reader->ReadElement(&node) : reader->ReadNode(&node));
        EXPECT_EQ(NameOf(node), u"stream:stream");
        EXPECT_EQ(Remaining(reader), 0u);

        // After Reset (a new stream) a declaration may come again.
        std::string again = "<?xml version=\"1.0\"?><a/>";
        reader->Reset();
        reader->SetBuffer(View(again));
        ASSERT_TRUE(element ? reader->ReadElement(&node) : reader->ReadNode(&node));
        EXPECT_EQ(NameOf(node), u"a");
    }

    const std::string refused[] = {
        "<?xml?><a/>",
        "<?xml />",
        "<?xml version='1.0'>",
        "<?xml version='1 0'?><a/>",
        "<?xml version=1.0?><a/>",
        "<?xml encoding='UTF-8' version='1.0'?><a/>",
        "<?xml version='1.0'encoding='UTF-8'?><a/>",
        "<?xml version='1.0' encoding='8bit'?><a/>",
        "<?xml version='1.0' standalone='maybe'?><a/>",
        "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
        "<?xml version='1.0' foo='bar'?><a/>",
        "<?XML version='1.0'?><a/>",
        "<?xml-stylesheet href='s.css'?><a/>",
        "<?xmlx", "<?php ", "<?xml version='1.0'?<a/>",
        " <?xml version='1.0'?><a/>", // not at the start
        "<a><?xml version='1.0'?></a>",
        "<a/><?xml version='1.0'?>",
    };
    for (const std::string& text : refused)
        ExpectReadRefused(text);
}

TEST_F(XmlReader, EndTagsMustNameTheElementTheyClose)
{
    const std::string refused[] = {"<a></b>", "<a><b></a></b>", "<a:b></a>", "<a></a:a>", "<a></A>", "<a><b/></a >x"};
    for (const std::string& text : refused)
        ExpectReadRefused(text, 0, true);
    // The same end tag with white space before its ">" closes it.
    std::string buffer = "<a\n><b\r\n></b\t></a \n>";
    auto reader = NewReader();
    reader->SetBuffer(View(buffer));
    ComPtr<IXmlNamedNode> node;
    ASSERT_TRUE(reader->ReadElement(&node));
    EXPECT_EQ(Render(node), u"<a><b/></a>");

    // Levels opened before the reader saw them (SetDepth) are closed by any end tag.
    std::string closing = "<x></x></stream:stream>";
    reader->Reset();
    reader->SetDepth(1);
    reader->SetBuffer(View(closing));
    ASSERT_TRUE(reader->ReadElement(&node));
    ASSERT_TRUE(reader->ReadElement(&node));
    EXPECT_FALSE(node);
    EXPECT_EQ(reader->GetDepth(), 0);
}

TEST_F(XmlReader, NothingButWhiteSpaceOutsideTheRootElement)
{
    struct Case {
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {" \r\n\t<a/> \n", false},
        {"<a/><b/>", true},      // a second root
        {"<a></a><b></b>", true},
        {"<a/>tail", true},      // text after the root
        {"<a/> x ", true},
        {"<a/><![CDATA[ ]]>", true},
        {"x<a/>", true},         // text before the root
        {"\xC2\xA0<a/>", true},  // a no-break space is no XML white space
        {"</a>", true},
    };
    for (const Case& c : cases) {
        std::string buffer = c.text;
        auto reader = NewReader();
        reader->SetFinal(true);
        reader->SetBuffer(View(buffer));
        std::vector<std::u16string> read;
        auto all = [&] {
            ComPtr<IXmlNamedNode> node;
            while (reader->ReadNode(&node))
                read.push_back(node ? Render(node) : u"(end)");
        };
        if (c.refused) {
            ExpectRaise(all, E_INVALIDARG, IXmlParser::kIID, c.text);
        } else {
            all();
            EXPECT_EQ(read, (std::vector<std::u16string>{u" \n\t", u"<a/>", u" \n"}));
        }
    }
}

TEST_F(XmlReader, ACDataSectionIsTextAndKeepsTheDepth)
{
    std::string buffer = "<message><body>1 <![CDATA[<b> & ]]]]><![CDATA[>]]> 2</body></message><presence/>";
    auto reader = NewReader();
    reader->SetDepth(1);
    for (size_t cut = 1; cut < buffer.size(); ++cut) {
        std::string part = buffer.substr(0, cut);
        reader->SetBuffer(View(part));
        ComPtr<IXmlNamedNode> node;
        if (cut < buffer.find("<presence")) {
            EXPECT_FALSE(reader->ReadElement(&node)) << cut;
            EXPECT_EQ(Remaining(reader), cut);
        }
    }
    reader->SetBuffer(View(buffer));
    ComPtr<IXmlNamedNode> node;
    ASSERT_TRUE(reader->ReadElement(&node));
    EXPECT_EQ(Render(node), u"<message><body>1 <b> & ]]> 2</body></message>");
    EXPECT_EQ(reader->GetDepth(), 1);
    ASSERT_TRUE(reader->ReadElement(&node));
    EXPECT_EQ(NameOf(node), u"presence");
    EXPECT_EQ(reader->GetDepth(), 1);
}

TEST_F(XmlReader, CommentsInstructionsAndDoctypeAreRefusedAtOnce)
{
    // Refused as soon as they show, whether or not the rest has come: the reader never waits on them.
    const std::string cases[] = {
        "<!--", "<!-- a comment -->", "<!DOCTYPE stream>", "<!ENTITY", "<?pi x?>",
        "<message><!-", "<message><body>x<!-- c --></body></message>", "<message><?pi", "<message><!DOC",
    };
    for (const std::string& text : cases)
        ExpectReadRefused(text, 1);
}

TEST_F(XmlReader, DeclarationAloneConsumesNothing)
{
    std::string buffer = "<?xml version='1.0'?>";
    auto reader = NewReader();
    reader->SetBuffer(View(buffer));
    ComPtr<IXmlNamedNode> node;
    EXPECT_FALSE(reader->ReadNode(&node));
    EXPECT_EQ(Remaining(reader), buffer.size());
}

TEST_F(XmlReader, TrailingTextNeedsTheFinalFlag)
{
    std::string buffer = "<a/>tail";
    auto reader = NewReader();
    reader->SetDepth(1); // inside an open stream
    reader->SetBuffer(View(buffer));
    ComPtr<IXmlNamedNode> node;
    ASSERT_TRUE(reader->ReadElement(&node));
    EXPECT_FALSE(reader->ReadElement(&node));
    EXPECT_FALSE(reader->ReadNode(&node));
    EXPECT_EQ(Remaining(reader), 4u);
    reader->SetFinal(true);
    EXPECT_TRUE(reader->GetFinal());
    ASSERT_TRUE(reader->ReadElement(&node));
    EXPECT_EQ(node->GetKind(), XML_NODE_TEXT);
    EXPECT_EQ(NameOf(node), u"tail");
}

TEST_F(XmlReader, EndTagsAtTheStartingLevel)
{
    // At depth 0 an end tag is an error and nothing is consumed.
    std::string stray = "</a>";
    auto reader = NewReader();
    reader->SetBuffer(View(stray));
    ComPtr<IXmlNamedNode> node;
    ExpectRaise([&] { reader->ReadNode(&node); }, E_INVALIDARG, IXmlParser::kIID, "ReadNode");
    ExpectRaise([&] { reader->ReadElement(&node); }, E_INVALIDARG, IXmlParser::kIID, "ReadElement");
    EXPECT_EQ(Remaining(reader), stray.size());
    EXPECT_EQ(reader->GetDepth(), 0);

    // Inside a stream the closing stream tag comes back as a null node and ends the stream.
    std::string closing = "</stream:stream>";
    reader->SetDepth(1);
    reader->SetBuffer(View(closing));
    node = NewText(u"stale");
    ASSERT_TRUE(reader->ReadElement(&node));
    EXPECT_FALSE(node);
    EXPECT_EQ(reader->GetDepth(), 0);
}

TEST_F(XmlReader, MalformedChildConsumesNothing)
{
    const std::string cases[] = {
        "<iq><query a='1' b></query></iq>",
        "<iq><query>1 ]]> 0</query></iq>",
        "<iq><query></iq></query>",
        "<iq><query a='1' a='2'/></iq>",
        "<iq><query>\xFF</query></iq>",
        "<iq><query>&nbsp;</query></iq>",
        "<iq><></></iq>",
    };
    for (std::string buffer : cases) {
        auto reader = NewReader();
        reader->SetDepth(1);
        reader->SetBuffer(View(buffer));
        ComPtr<IXmlNamedNode> node;
        ExpectRaise([&] { reader->ReadElement(&node); }, E_INVALIDARG, IXmlParser::kIID, buffer);
        EXPECT_FALSE(node);
        EXPECT_EQ(Remaining(reader), buffer.size()) << buffer;
        EXPECT_EQ(reader->GetDepth(), 1) << buffer;
    }
}

TEST_F(XmlReader, StreamOfStanzasWithWhitespaceBetween)
{
    std::string buffer = "<?xml version='1.0'?><stream:stream from='x.org' id='1'>\n"
                         "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>\n"
                         "<presence from='a@x.org'/></stream:stream>";
    auto reader = NewReader();
    reader->SetBuffer(View(buffer));
    ComPtr<IXmlNamedNode> node;
    ASSERT_TRUE(reader->ReadNode(&node));
    EXPECT_EQ(reader->GetDepth(), 1);

    std::vector<std::u16string> got;
    while (reader->ReadElement(&node) && node)
        got.push_back(Render(node));
    const std::vector<std::u16string> expected = {
        u"\n",
        u"<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>",
        u"\n",
        u"<presence from='a@x.org'/>",
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(reader->GetDepth(), 0);
    EXPECT_EQ(Remaining(reader), 0u);
}

TEST_F(XmlReader, BufferHolderAndReset)
{
    BYTE bytes[] = {'<', 'a', '>', '<', 'b', '/', '>'};
    ComPtr<IXmlNamedNode> holder = NewText(u"holder"); // any reference-counted object keeps bytes alive
    auto reader = NewReader();
    reader->SetBuffer(SYSUtils::BufferRef(bytes, sizeof(bytes), holder));
    ComPtr<IXmlNamedNode> node;
    ASSERT_TRUE(reader->ReadNode(&node));

    SYSUtils::BufferRef rest;
    reader->GetBuffer(rest);
    EXPECT_EQ(rest.Data(), bytes + 3);
    EXPECT_EQ(rest.Length(), 4u);
    EXPECT_EQ(rest.Holder(), holder.Get());
    rest.Clear();

    EXPECT_EQ(Refs(holder), 2u);
    reader->Reset();
    EXPECT_EQ(Refs(holder), 1u);
    EXPECT_EQ(reader->GetDepth(), 0);
    reader->GetBuffer(rest);
    EXPECT_EQ(rest.Length(), 0u);
    EXPECT_FALSE(reader->ReadNode(&node));
}

TEST_F(XmlReader, DeepAndWideTreesAreWrittenAndFreedWithoutRecursion)
{
    constexpr int kDepth = 100000;
    constexpr int kWidth = 100000;
    // Deeper than the reader takes: built by hand.
    auto root = NewElement(u"a");
    {
        ComPtr<IXmlElement> inner = root;
        for (int i = 1; i < kDepth; ++i) {
            auto child = NewElement(u"a");
            inner->SetFirstChild(child);
            inner = child;
        }
        inner->SetFirstChild(NewText(u"x"));
    }
    std::string deep;
    for (int i = 0; i < kDepth; ++i)
        deep += "<a>";
    deep += "x";
    for (int i = 0; i < kDepth; ++i)
        deep += "</a>";
    std::string wide = "<r>";
    for (int i = 0; i < kWidth; ++i)
        wide += "<b c=\"1\"/>";
    wide += "</r>";
    auto reader = NewReader();
    reader->SetBuffer(View(wide));
    ComPtr<IXmlNamedNode> wideTree;
    ASSERT_TRUE(reader->ReadElement(&wideTree));
    EXPECT_EQ(Remaining(reader), 0u);

    const std::pair<IXmlNamedNode*, std::string*> trees[] = {{root.Get(), &deep}, {wideTree.Get(), &wide}};
    for (const auto& [node, text] : trees) {
        auto stream = NewCollector();
        auto writer = NewWriter();
        writer->SetStream(stream);
        writer->WriteNodes(node);
        EXPECT_EQ(stream->bytes, *text);

        WStrRef outline;
        writer->FormatOutline(node, 0, outline);
        // Indentation stops growing after a while, so the outline stays in proportion to the nodes.
        EXPECT_LT(outline.Length(), text->size() * 40);
    }
}

TEST_F(XmlReader, RefusesElementsBeyondTheSizeAndDepthLimits)
{
    auto nested = [](LONG depth) {
        std::string s;
        for (LONG i = 0; i < depth; ++i)
            s += "<a>";
        for (LONG i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    struct Case {
        std::string input;
        bool element; // ReadElement, else ReadNode
        bool refused;
    };
    const std::string big(kXmlMaxElementBytes, 'x');
    const Case cases[] = {
        {nested(kXmlMaxDepth), true, false},
        {nested(kXmlMaxDepth + 1), true, true},
        {"<m>" + big.substr(0, kXmlMaxElementBytes - 7) + "</m>", true, false},
        {"<m>" + big.substr(0, kXmlMaxElementBytes - 6) + "</m>", true, true},
        {"<m>" + big, true, true},                   // still incomplete, already too large
        {"<m>" + big.substr(0, 1000), true, false}, // incomplete and small: waits
        {"<m a='" + big, false, true},               // a tag that never ends
        {"<m a='" + big.substr(0, 1000), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20) + "... of " + std::to_string(c.input.size()) + " bytes");
        std::string input = c.input;
        auto reader = NewReader();
        reader->SetBuffer(View(input));
        ComPtr<IXmlNamedNode> node;
        if (c.refused) {
            ExpectRaise([&] { c.element ? reader->ReadElement(&node) : reader->ReadNode(&node); }, E_INVALIDARG,
                        IXmlParser::kIID);
            EXPECT_EQ(Remaining(reader), input.size()) << "nothing consumed";
        } else {
            c.element ? reader->ReadElement(&node) : reader->ReadNode(&node);
        }
    }

    // A reader given a larger bound (the XMPP stream while a roster result is due) takes an element
    // beyond the usual one, and still refuses one beyond its own bound.
    for (const bool within : {true, false}) {
        std::string input = "<m>" + big + big.substr(0, within ? 1000 : kXmlMaxElementBytes) + "</m>";
        auto reader = NewReader();
        XmlParse::SetReaderElementLimit(reader, 2 * kXmlMaxElementBytes);
        reader->SetBuffer(View(input));
        ComPtr<IXmlNamedNode> node;
        if (within)
            EXPECT_TRUE(reader->ReadElement(&node));
        else
            ExpectRaise([&] { reader->ReadElement(&node); }, E_INVALIDARG, IXmlParser::kIID);
    }

    // Read node by node, the depth is bounded too.
    std::string open;
    for (LONG i = 0; i <= kXmlMaxDepth; ++i)
        open += "<a>";
    auto reader = NewReader();
    reader->SetBuffer(View(open));
    ComPtr<IXmlNamedNode> node;
    for (LONG i = 0; i < kXmlMaxDepth; ++i)
        ASSERT_TRUE(reader->ReadNode(&node));
    ExpectRaise([&] { reader->ReadNode(&node); }, E_INVALIDARG, IXmlParser::kIID);
    EXPECT_EQ(reader->GetDepth(), kXmlMaxDepth);
}

TEST_F(XmlReader, HostileBytesGiveErrorsOrWaitButNeverMisbehave)
{
    // Bytes drawn from the characters that matter to the reader, fed in growing prefixes as a peer
    // would send them. Every call must consume a whole token, wait, or raise the reader's error.
    const char alphabet[] = "<<>>//=='\"&;#xAltgampqousa b\t\n?\xC3\xBC\xFF";
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        size_t length = 1 + random() % 120;
        for (size_t i = 0; i < length; ++i)
            input += alphabet[random() % (sizeof(alphabet) - 1)];
        auto reader = NewReader();
        reader->SetDepth(static_cast<LONG>(random() % 3));
        reader->SetFinal(random() % 2 == 0);
        bool elements = random() % 2 == 0;
        size_t offered = 0;
        size_t consumed = 0;
        while (offered < input.size()) {
            offered = std::min(input.size(), offered + 1 + random() % 16);
            std::string buffer = input.substr(consumed, offered - consumed);
            reader->SetBuffer(View(buffer));
            try {
                for (;;) {
                    ComPtr<IXmlNamedNode> node;
                    DWORD before = Remaining(reader);
                    bool read = elements ? reader->ReadElement(&node) : reader->ReadNode(&node);
                    DWORD after = Remaining(reader);
                    if (!read) {
                        ASSERT_EQ(after, before);
                        break;
                    }
                    ASSERT_LT(after, before);
                    if (node)
                        Render(node);
                }
            } catch (const SYSUtils::SYSUtilsException& e) {
                EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
                ASSERT_NE(e.Iid(), nullptr);
                EXPECT_TRUE(*e.Iid() == IXmlParser::kIID);
                break; // a peer that sends this is dropped
            }
            consumed = offered - Remaining(reader);
        }
    }
}
