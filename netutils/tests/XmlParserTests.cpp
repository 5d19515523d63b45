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
        // A ">" inside a quoted value does not end the tag.
        {"<a b='>'/>", false, XML_TOKEN_EMPTY, 10},
        {"<a b=\"'>\">", false, XML_TOKEN_START, 10},
        {"<a b='>", true, XML_TOKEN_INCOMPLETE, 0},
        // A CDATA section is text, whatever it holds.
        {"<![CDATA[<a>&]]]>x", false, XML_TOKEN_TEXT, 17},
        {"<![CDA", false, XML_TOKEN_INCOMPLETE, 0},
        {"<![CDATA[x]]", true, XML_TOKEN_INCOMPLETE, 0},
        {"<!", false, XML_TOKEN_INCOMPLETE, 0},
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

TEST_F(XmlParser, ClassifyingRefusesMarkupAsSoonAsItCanNoLongerBeTaken)
{
    // XMPP forbids comments, DOCTYPE and processing instructions; the XML declaration is the
    // reader's to take. Each is refused at once rather than read as an element.
    const std::string cases[] = {
        "<!-", "<!--", "<!-- c -->", "<!DOCTYPE a>", "<![CDATA ", "<!x",
        "<?", "<?xml version='1.0'?>", "<?php", // a "<?" the reader did not take as the declaration
        "< a>", "<=", "<1a>", "<a <b>", "<a b='<'>", "</a<", "</a <b>",
    };
    auto parser = NewParser();
    for (const std::string& c : cases) {
        DWORD length = 0;
        ExpectRaise([&] { parser->Classify(ParserView(c), length, false); }, E_INVALIDARG, IXmlParser::kIID, c);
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
        // Line ends separate the parts of a tag as spaces and tabs do.
        {"<a\n/>", XML_TOKEN_EMPTY, u"<a/>"},
        {"<a\r\nb\n=\r'1'\r\n\tc='2'\n>", XML_TOKEN_START, u"<a b='1' c='2'/>"},
        {"<_.-9:x\xC3\xA9\xC2\xB7 \xE4\xB8\xAD='1'/>", XML_TOKEN_EMPTY, u"<_.-9:x\u00E9\u00B7 \u4E2D='1'/>"},
        // One level of references only.
        {"<a b='&amp;lt;'/>", XML_TOKEN_EMPTY, u"<a b='&lt;'/>"},
        {"<a b='&#xA;&#xD;&quot;&apos;&gt;&lt;'/>", XML_TOKEN_EMPTY, u"<a b='\n\r\"'><'/>"},
        // Character references, decimal and hexadecimal in either case.
        {"&#233;&#xE9;&#xe9;&#0233;&#x1F600;&#9;", XML_TOKEN_TEXT, u"\u00E9\u00E9\u00E9\u00E9\U0001F600\t"},
        {"<a b='&#10;&#x9;'/>", XML_TOKEN_EMPTY, u"<a b='\n\t'/>"},
        // ">" is allowed in text and values.
        {"x &gt; y > z", XML_TOKEN_TEXT, u"x > y > z"},
        {"<a b='x>y'/>", XML_TOKEN_EMPTY, u"<a b='x>y'/>"},
        {"] ]] ]>", XML_TOKEN_TEXT, u"] ]] ]>"},
        {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\x7F", XML_TOKEN_TEXT, u"\u00FC\u20AC\U0001F600\x7F"},
        {"<\xC3\xBC \xC3\xA4='\xC3\xB6'/>", XML_TOKEN_EMPTY, u"<\u00FC \u00E4='\u00F6'/>"},
        // Line ends in text become line feeds; in values tabs and line ends become spaces.
        {" \r\n \r\r\n\n", XML_TOKEN_TEXT, u" \n \n\n\n"},
        {"<a b='1\t2\n3\r\n4\r5'/>", XML_TOKEN_EMPTY, u"<a b='1 2 3 4 5'/>"},
        // A CDATA section is text as it stands, but for its line ends.
        {"<![CDATA[<a b='&amp;'>]]\r\n]]>", XML_TOKEN_TEXT, u"<a b='&amp;'>]]\n"},
        {"<![CDATA[]]>", XML_TOKEN_TEXT, u""},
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
        {"</>", XML_TOKEN_END},
        {"</ a>", XML_TOKEN_END},
        {"</a b>", XML_TOKEN_END},
        {"</a/>", XML_TOKEN_END},
        {"<a b>", XML_TOKEN_START},              // missing "="
        {"<a b=>", XML_TOKEN_START},             // missing quote
        {"<a b=1>", XML_TOKEN_START},
        {"<a b='1>", XML_TOKEN_START},           // unterminated value
        {"<a b='1' =>", XML_TOKEN_START},        // trailing bytes
        {"<a b='1'c>", XML_TOKEN_START},
        {"<a b='1'c='2'>", XML_TOKEN_START},     // attributes need white space between them
        {"<a/ >", XML_TOKEN_START},
        {"<a b='1' b='2'/>", XML_TOKEN_EMPTY},   // an attribute appears once
        {"<a b='1' c='2' b=\"1\"/>", XML_TOKEN_EMPTY},
        {"<a&b>", XML_TOKEN_START},              // name rules
        {"<a\"b>", XML_TOKEN_START},
        {"<a b'='1'>", XML_TOKEN_START},
        {"<1a>", XML_TOKEN_START},
        {"<-a>", XML_TOKEN_START},
        {"<a .b='1'/>", XML_TOKEN_EMPTY},
        {"<a\xC2\xA0" "b/>", XML_TOKEN_EMPTY},    // a no-break space is no name character
        {"<a b='<'>", XML_TOKEN_START},          // "<" in a value
        {"<a b='&lt'/>", XML_TOKEN_EMPTY},       // references
        {"<a b='&foo;'/>", XML_TOKEN_EMPTY},
        {"<a b='&'/>", XML_TOKEN_EMPTY},
        {"<a b='&#;'/>", XML_TOKEN_EMPTY},
        {"&#x;", XML_TOKEN_TEXT},
        {"&#X41;", XML_TOKEN_TEXT},
        {"&#x4G;", XML_TOKEN_TEXT},
        {"&#65", XML_TOKEN_TEXT},
        {"&#0;", XML_TOKEN_TEXT},                // references to characters XML forbids
        {"&#x1;", XML_TOKEN_TEXT},
        {"&#xD800;", XML_TOKEN_TEXT},
        {"&#xFFFE;", XML_TOKEN_TEXT},
        {"&#x110000;", XML_TOKEN_TEXT},
        {"&#99999999999999999999;", XML_TOKEN_TEXT},
        {"a&b", XML_TOKEN_TEXT},
        {"&amp", XML_TOKEN_TEXT},
        {"&AMP;", XML_TOKEN_TEXT},
        {"a<b", XML_TOKEN_TEXT},
        {"a]]>b", XML_TOKEN_TEXT},               // only a CDATA section ends so
        {"a\x01b", XML_TOKEN_TEXT},              // characters XML forbids
        {std::string("a\0b", 3), XML_TOKEN_TEXT},
        {"<a b='\x1F'/>", XML_TOKEN_EMPTY},
        {"<![CDATA[\x0C]]>", XML_TOKEN_TEXT},
        {"\xEF\xBF\xBE", XML_TOKEN_TEXT},
        {"a\xFF", XML_TOKEN_TEXT},                // bytes that are not UTF-8
        {"a\xC3", XML_TOKEN_TEXT},
        {"\xC3\x28", XML_TOKEN_TEXT},
        {"\xC0\xAF", XML_TOKEN_TEXT},              // overlong
        {"\xED\xA0\x80", XML_TOKEN_TEXT},          // a surrogate
        {"\xF4\x90\x80\x80", XML_TOKEN_TEXT},      // beyond U+10FFFF
        {"<a b='\xE2\x82'/>", XML_TOKEN_EMPTY},
        {"<a\xFF/>", XML_TOKEN_EMPTY},
        {"<![CDATA[x]]", XML_TOKEN_TEXT},        // a cut CDATA section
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
