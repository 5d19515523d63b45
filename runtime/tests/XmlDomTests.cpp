#include "runtime/XmlDom.h"
#include "platform/win/Text.h"
#include "runtime/tests/StreamTestSupport.h"

#include <limits>

using namespace SYSUtils;
using namespace velmo_test;

namespace {

TEST(XmlDom, AttributesOfEveryKindWriteAndReadBack)
{
    XmlDocumentPtr doc = XmlCreateDocument();
    ASSERT_TRUE(doc);
    XmlElementPtr root;
    XmlAppendChildElement(u"roster", VARIANT(), root, doc);
    ASSERT_TRUE(root);
    doc->appendChild(root);

    struct Case {
        const char16_t* name;
        VARIANT value;
        const char16_t* text;
    } cases[] = {
        {u"i4", VARIANT::I4(-42), u"-42"},
        {u"i4min", VARIANT::I4(std::numeric_limits<int32_t>::min()), u"-2147483648"},
        {u"ui4", VARIANT::UI4(4294967295u), u"4294967295"},
        {u"ui8", VARIANT::UI8(18446744073709551615ull), u"18446744073709551615"},
        {u"text", VARIANT::Bstr(u"a<b & \"c\" \u00e9"), u"a<b & \"c\" \u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(XmlSetAttribute(c.value, root, c.name)) << win::Utf16ToUtf8(c.name);
        EXPECT_EQ(XmlGetAttributeText(root, c.name), c.text);
    }
    XmlSetAttributeVariant(VARIANT::UI8(1ull << 40), root, u"ui8");
    EXPECT_EQ(XmlGetAttributeText(root, u"ui8"), u"1099511627776") << "an existing attribute is replaced";

    // The text survives a round trip through the document's XML text.
    XmlDocumentPtr back = XmlLoadDocument(XmlDocumentText(doc));
    ASSERT_TRUE(back);
    Poco::XML::Node* r = back->documentElement();
    for (const Case& c : cases)
        if (std::u16string_view(c.name) != u"ui8") {
            EXPECT_EQ(XmlGetAttributeText(r, c.name), c.text);
        }
    EXPECT_EQ(XmlGetAttributeText(r, u"ui8"), u"1099511627776");
}

TEST(XmlDom, TheTextInOrderKeepsTheAttributesAsSetAndReadsBackTheSame)
{
    XmlDocumentPtr doc = XmlCreateDocument();
    ASSERT_TRUE(doc);
    XmlElementPtr root;
    XmlAppendChildElement(u"files", VARIANT(), root, doc);
    doc->appendChild(root);
    XmlElementPtr file;
    XmlAppendChildElement(u"file", VARIANT(), file, doc);
    root->appendChild(file);
    const std::u16string odd = u"a<b>&\"c\"\t\r\n\x01\u00e9";
    XmlPutAttribute(u"zeta", file, VARIANT::Bstr(odd));
    XmlPutAttribute(u"Alpha", file, VARIANT::UI4(7));
    XmlPutAttribute(u"mid", file, VARIANT::Bstr(u""));
    XmlElementPtr note;
    XmlAppendChildElement(u"note", VARIANT::Bstr(u"x < y & \"q\"\n"), note, doc);
    root->appendChild(note);

    const std::string text = XmlDocumentTextInOrder(doc);
    EXPECT_EQ(text, "<files><file zeta=\"a&lt;b&gt;&amp;&quot;c&quot;&#x9;&#xD;&#xA;\xc3\xa9\" Alpha=\"7\" mid=\"\"/>"
                    "<note>x &lt; y &amp; \"q\"\n</note></files>");
    // A reader takes back what was set, but for the character XML 1.0 does not allow.
    XmlDocumentPtr back = XmlLoadDocument(text);
    ASSERT_TRUE(back);
    Poco::XML::Node* again = back->documentElement()->firstChild();
    EXPECT_EQ(XmlGetAttributeText(again, u"zeta"), u"a<b>&\"c\"\t\r\n\u00e9") << "all but the control character";
    EXPECT_EQ(XmlGetAttributeText(again, u"Alpha"), u"7");
    EXPECT_EQ(XmlDocumentTextInOrder(nullptr), "");
}

TEST(XmlDom, MissingPiecesGiveEmptyOrFalse)
{
    XmlDocumentPtr doc = XmlLoadDocument("<a x=\"1\">t<b/></a>");
    ASSERT_TRUE(doc);
    Poco::XML::Element* a = doc->documentElement();
    EXPECT_EQ(XmlGetAttributeText(a, u"missing"), u"");
    EXPECT_EQ(XmlGetAttributeText(a, u"X"), u"") << "names are case-sensitive";
    EXPECT_EQ(XmlGetAttributeText(nullptr, u"x"), u"");
    EXPECT_EQ(XmlGetAttributeText(a, nullptr), u"");
    EXPECT_EQ(XmlGetAttributeText(a->firstChild(), u"x"), u"") << "a text node has no attributes";

    EXPECT_FALSE(XmlSetAttribute(VARIANT::I4(1), nullptr, u"x"));
    auto r = CatchRaise([&] { XmlPutAttribute(u"x", nullptr, VARIANT::I4(1)); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_POINTER);
    VARIANT odd;
    odd.vt = 11; // a kind the helpers do not write
    EXPECT_FALSE(XmlSetAttribute(odd, a, u"y"));
    EXPECT_TRUE(CatchRaise([&] { XmlSetAttributeVariant(odd, a, u"y"); }));

    XmlElementPtr e;
    XmlAppendChildElement(u"n", VARIANT::I4(1), e, nullptr);
    EXPECT_FALSE(e);
    XmlAppendChildElement(nullptr, VARIANT::I4(1), e, doc);
    EXPECT_FALSE(e);
    XmlAppendChildElement(u"n", VARIANT::UI4(7), e, doc);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->innerText(), "7");
    EXPECT_EQ(e->parentNode(), nullptr) << "the caller inserts the element";
    XmlAppendChildElement(u"n", VARIANT::Bstr(u""), e, doc);
    EXPECT_FALSE(e->hasChildNodes());

    EXPECT_FALSE(XmlLoadDocument("<a><b></a>"));
    EXPECT_FALSE(XmlLoadDocument(""));
}

TEST(XmlDom, ExternalEntitiesAreNotFetched)
{
    XmlDocumentPtr doc = XmlLoadDocument(
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a x=\"1\">&e;</a>");
    if (doc) {
        EXPECT_EQ(doc->documentElement()->innerText().find("root:"), std::string::npos);
    }
}

} // namespace
