#include "XmlTestSupport.h"

using namespace xmltest;

namespace {

class XmlParser : public XmlTest {};

} // namespace

TEST_F(XmlParser, ClassifiesTokensFromTheFirstByte)
{
    struct Case {
        std::string bytes;
        bool final;
        LONG kind;
        DWORD length;
    };
    const Case cases[] = {
        {"", true, XML_TOKEN_INCOMPLETE, 0},
        {"<", true, XML_TOKEN_INCOMPLETE, 0},
        {"<message to='a'", true, XML_TOKEN_INCOMPLETE, 0},
        {"<a>rest", false, XML_TOKEN_START, 3},
        {"</a><b>", false, XML_TOKEN_END, 4},
        {"</>", false, XML_TOKEN_END, 3},
        {"<a/>", false, XML_TOKEN_EMPTY, 4},
        {"<a b='1'/>x", false, XML_TOKEN_EMPTY, 10},
        // No quote awareness: the first ">" ends the tag.
        {"<a b='>'/>", false, XML_TOKEN_START, 7},
        {"<?xml version='1.0'?>", false, XML_TOKEN_START, 21},
        {"text<a>", false, XML_TOKEN_TEXT, 4},
        {"  \r\n<a>", false, XML_TOKEN_TEXT, 4},
        {"trailing", false, XML_TOKEN_INCOMPLETE, 0},
        {"trailing", true, XML_TOKEN_TEXT, 8},
    };
    auto parser = NewParser();
    for (const Case& c : cases) {
        DWORD length = 99;
        EXPECT_EQ(parser->Classify(ParserView(c.bytes), length, c.final), c.kind) << c.bytes;
        if (c.kind != XML_TOKEN_INCOMPLETE) {
            EXPECT_EQ(length, c.length) << c.bytes;
        }
    }
}

TEST_F(XmlParser, RecognisesOnlyAClosedDeclaration)
{
    struct Case {
        std::string bytes;
        LONG kind;
        DWORD length;
    };
    const Case cases[] = {
        {"<?xml version='1.0'?><stream>", XML_DECL_COMPLETE, 21},
        {"<?" "?>", XML_DECL_COMPLETE, 4},
        {"<?xml version='1.0'", XML_DECL_NONE, 0},
        {"<?a>b?>", XML_DECL_UNCLOSED, 4},
        {"<?>", XML_DECL_UNCLOSED, 3},
        {"<a>", XML_DECL_NONE, 0},
        {"<", XML_DECL_NONE, 0},
        {"", XML_DECL_NONE, 0},
    };
    auto parser = NewParser();
    for (const Case& c : cases) {
        DWORD length = 99;
        EXPECT_EQ(parser->ClassifyDeclaration(ParserView(c.bytes), length), c.kind) << c.bytes;
        if (c.kind != XML_DECL_NONE) {
            EXPECT_EQ(length, c.length) << c.bytes;
        }
    }
}

TEST_F(XmlParser, BuildsNodesFromWellFormedTokens)
{
    struct Case {
        std::string token;
        LONG kind;
        std::u16string rendered; // compact rendering: texts and values as decoded
    };
    const Case cases[] = {
        {"<a>", XML_TOKEN_START, u"<a/>"},
        {"<a/>", XML_TOKEN_EMPTY, u"<a/>"},
        {"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' to='x.org'>",
         XML_TOKEN_START,
         u"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' to='x.org'/>"},
        {"<a b = 'x\"y' c=\"it's\"/>", XML_TOKEN_EMPTY, u"<a b='x\"y' c='it's'/>"},
        {"<a\tb='1'\t/>", XML_TOKEN_EMPTY, u"<a b='1'/>"},
        {"<a b=''/>", XML_TOKEN_EMPTY, u"<a b=''/>"},
        {"<a b='1'c='2'>", XML_TOKEN_START, u"<a b='1' c='2'/>"},
        // A line break is no separator inside a tag: it stays in the name.
        {"<a\n/>", XML_TOKEN_EMPTY, u"<a\n/>"},
        // One level of references only.
        {"<a b='&amp;lt;'/>", XML_TOKEN_EMPTY, u"<a b='&lt;'/>"},
        {"<a b='&#xA;&#xD;&quot;&apos;&gt;&lt;'/>", XML_TOKEN_EMPTY, u"<a b='\n\r\"'><'/>"},
        {"x &gt; y", XML_TOKEN_TEXT, u"x > y"},
        {"\xC3\xBC\xE2\x82\xAC", XML_TOKEN_TEXT, u"\u00FC\u20AC"},
        {"<\xC3\xBC \xC3\xA4='\xC3\xB6'/>", XML_TOKEN_EMPTY, u"<\u00FC \u00E4='\u00F6'/>"},
        {" \r\n ", XML_TOKEN_TEXT, u" \r\n "},
        // Bytes that are not UTF-8 become replacement characters.
        {"a\xFF\xC3", XML_TOKEN_TEXT, u"a\uFFFD\uFFFD"},
    };
    auto parser = NewParser();
    for (const Case& c : cases) {
        ComPtr<IXmlNamedNode> node;
        parser->BuildNode(ParserView(c.token), c.kind, &node);
        ASSERT_TRUE(node) << c.token;
        EXPECT_EQ(node->GetKind(), c.kind == XML_TOKEN_TEXT ? XML_NODE_TEXT : XML_NODE_ELEMENT) << c.token;
        EXPECT_EQ(Render(node), c.rendered) << c.token;
    }
}

TEST_F(XmlParser, EndTagReleasesTheSlotAndGivesNull)
{
    auto parser = NewParser();
    ComPtr<IXmlNamedNode> node = NewText(u"old");
    IXmlNamedNode* raw = node.Detach();
    parser->BuildNode(ParserView("</a>"), XML_TOKEN_END, &raw);
    EXPECT_EQ(raw, nullptr); // the old node was released (the fixture checks the count)
}

TEST_F(XmlParser, RefusesMalformedTokens)
{
    struct Case {
        std::string token;
        LONG kind;
    };
    const Case cases[] = {
        {"<>", XML_TOKEN_START},
        {"< >", XML_TOKEN_START},
        {"</>", XML_TOKEN_EMPTY},
        {"<a b>", XML_TOKEN_START},              // missing "="
        {"<a b=>", XML_TOKEN_START},             // missing quote
        {"<a b=1>", XML_TOKEN_START},
        {"<a b='1>", XML_TOKEN_START},           // unterminated value
        {"<a b='1' =>", XML_TOKEN_START},        // trailing bytes
        {"<a b='1'c>", XML_TOKEN_START},
        {"<a&b>", XML_TOKEN_START},              // name breakers
        {"<a\"b>", XML_TOKEN_START},
        {"<a b'='1'>", XML_TOKEN_START},
        {"<a b='<'>", XML_TOKEN_START},          // "<" or ">" in a value
        {"<a b='x>y'>", XML_TOKEN_START},
        {"<a b='&lt'/>", XML_TOKEN_EMPTY},       // references
        {"<a b='&#xa;'/>", XML_TOKEN_EMPTY},
        {"<a b='&#10;'/>", XML_TOKEN_EMPTY},
        {"<a b='&foo;'/>", XML_TOKEN_EMPTY},
        {"<a b='&#xAB;'/>", XML_TOKEN_EMPTY},
        {"<a b='&'/>", XML_TOKEN_EMPTY},
        {"a>b", XML_TOKEN_TEXT},                 // ">" in text
        {"a&b", XML_TOKEN_TEXT},
        {"&amp", XML_TOKEN_TEXT},
        {"a<b", XML_TOKEN_TEXT},
        {"abc", XML_TOKEN_START},                // not a tag at all
        {"<a>", 7},                              // unknown kind
    };
    auto parser = NewParser();
    for (const Case& c : cases) {
        ComPtr<IXmlNamedNode> node;
        ExpectRaise([&] { parser->BuildNode(ParserView(c.token), c.kind, &node); }, E_INVALIDARG,
                    IXmlParser::kIID, c.token);
        EXPECT_FALSE(node) << c.token;
    }
}
