// The XML reader against expat: the same documents, fed to both in the same random chunk sizes, must
// be accepted or refused alike and, when accepted, give the same elements, attributes and text.
// Expat is told to refuse what XMPP forbids (comments, processing instructions, DOCTYPE) and to read
// UTF-8 only, as the reader does. Documents stay within the reader's limits (size and depth).
#include "XmlTestSupport.h"

#include "platform/win/Text.h"

#include <expat.h>

#include <random>
#include <string>
#include <vector>

using namespace xmltest;

namespace {

// What a parser saw: accepted or not, and its events: "S name", "A name=value" for each attribute in
// order, "T text" (adjacent text merged) and "E name".
struct Outcome {
    bool accepted = false;
    std::vector<std::string> events;
};

class CEvents {
public:
    void Start(const std::string& name) { Flush(), events.push_back("S " + name); }
    void Attribute(const std::string& name, const std::string& value) { events.push_back("A " + name + "=" + value); }
    void Text(const std::string& text) { m_text += text; }
    void End(const std::string& name) { Flush(), events.push_back("E " + name); }
    void Flush()
    {
        if (!m_text.empty())
            events.push_back("T " + std::exchange(m_text, std::string()));
    }

    std::vector<std::string> events;

private:
    std::string m_text;
};

// Cuts `length` bytes into chunks of random sizes, mostly small so that every construct gets cut.
std::vector<size_t> Chunks(size_t length, std::mt19937& random)
{
    std::vector<size_t> chunks;
    while (length) {
        size_t n = random() % 8 == 0 ? 1 + random() % 64 : 1 + random() % 5;
        n = std::min(n, length);
        chunks.push_back(n);
        length -= n;
    }
    return chunks;
}

Outcome ParseWithExpat(const std::string& doc, const std::vector<size_t>& chunks)
{
    struct Context {
        XML_Parser parser;
        CEvents events;
    };
    XML_Parser parser = XML_ParserCreate("UTF-8");
    Context context{parser, {}};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* c = static_cast<Context*>(data);
            c->events.Start(name);
            for (const XML_Char** a = attributes; *a; a += 2)
                c->events.Attribute(a[0], a[1]);
        },
        [](void* data, const XML_Char* name) { static_cast<Context*>(data)->events.End(name); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        static_cast<Context*>(data)->events.Text(std::string(text, static_cast<size_t>(length)));
    });
    XML_SetCommentHandler(parser, [](void* data, const XML_Char*) {
        XML_StopParser(static_cast<Context*>(data)->parser, XML_FALSE);
    });
    XML_SetProcessingInstructionHandler(parser, [](void* data, const XML_Char*, const XML_Char*) {
        XML_StopParser(static_cast<Context*>(data)->parser, XML_FALSE);
    });
    XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        XML_StopParser(static_cast<Context*>(data)->parser, XML_FALSE);
    });

    Outcome outcome;
    outcome.accepted = true;
    size_t at = 0;
    for (size_t n : chunks) {
        if (XML_Parse(parser, doc.data() + at, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
            outcome.accepted = false;
            break;
        }
        at += n;
    }
    if (outcome.accepted && XML_Parse(parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK)
        outcome.accepted = false;
    XML_ParserFree(parser);
    context.events.Flush();
    outcome.events = std::move(context.events.events);
    return outcome;
}

std::string Utf8Of(IXmlNamedNode* node)
{
    WStrRef text;
    node->GetName(text);
    return win::Utf16ToUtf8(text.View());
}

// Reads the document as the XMPP layer reads a stream: the bytes arrive in chunks, the reader gets
// the unread rest after each and the caller drops what it consumed. Single nodes and whole elements
// are asked for at random; at the end the final flag is set. The document is accepted when nothing
// was refused, a root element was read and closed, and no byte is left.
Outcome ParseWithReader(const std::string& doc, const std::vector<size_t>& chunks, std::mt19937& random)
{
    auto reader = NewReader();
    CEvents events;
    std::vector<std::string> open;
    bool root = false;
    std::string buffer;

    auto emitStart = [&](IXmlElement* element) {
        events.Start(Utf8Of(element));
        for (IXmlNamedNode* a = element->GetFirstAttribute(); a; a = a->GetNext()) {
            WStrRef value;
            static_cast<IXmlAttribute*>(a)->GetValue(value);
            events.Attribute(Utf8Of(a), win::Utf16ToUtf8(value.View()));
        }
    };
    // A whole subtree, iteratively (depth stays within the reader's limit anyway).
    auto emitTree = [&](IXmlNamedNode* top) {
        struct Frame {
            IXmlNamedNode* node;
            bool closing;
        };
        std::vector<Frame> stack{{top, false}};
        while (!stack.empty()) {
            Frame f = stack.back();
            stack.pop_back();
            if (f.closing) {
                events.End(Utf8Of(f.node));
                continue;
            }
            if (f.node->GetKind() == XML_NODE_TEXT) {
                events.Text(Utf8Of(f.node));
                continue;
            }
            auto* element = static_cast<IXmlElement*>(f.node);
            emitStart(element);
            stack.push_back({f.node, true});
            std::vector<IXmlNamedNode*> children;
            for (IXmlNamedNode* c = element->GetFirstChild(); c; c = c->GetNext())
                children.push_back(c);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, false});
        }
    };
    auto drain = [&] {
        reader->SetBuffer(View(buffer));
        for (;;) {
            ComPtr<IXmlNamedNode> node;
            const LONG depth = reader->GetDepth();
            const bool whole = random() % 2 == 0;
            if (!(whole ? reader->ReadElement(&node) : reader->ReadNode(&node)))
                break;
            if (!node) {
                events.End(open.back());
                open.pop_back();
                continue;
            }
            if (node->GetKind() == XML_NODE_TEXT) {
                if (depth > 0) // white space around the root is no content
                    events.Text(Utf8Of(node));
                continue;
            }
            if (depth == 0)
                root = true;
            if (whole || reader->GetDepth() == depth) {
                emitTree(node);
            } else {
                emitStart(static_cast<IXmlElement*>(node.Get()));
                open.push_back(Utf8Of(node));
            }
        }
        SYSUtils::BufferRef rest;
        reader->GetBuffer(rest);
        buffer.erase(0, buffer.size() - rest.Length());
    };

    Outcome outcome;
    try {
        size_t at = 0;
        for (size_t n : chunks) {
            buffer.append(doc, at, n);
            at += n;
            drain();
        }
        reader->SetFinal(true);
        drain();
        outcome.accepted = root && reader->GetDepth() == 0 && buffer.empty();
    } catch (const SYSUtils::SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
        outcome.accepted = false;
    }
    events.Flush();
    outcome.events = std::move(events.events);
    return outcome;
}

std::string Nested(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<n" + std::to_string(i) + " d='" + std::to_string(i) + "'>";
    s += "core";
    for (int i = depth - 1; i >= 0; --i)
        s += "</n" + std::to_string(i) + ">";
    return s;
}

const std::vector<std::string>& Documents()
{
    static const std::vector<std::string> documents = {
        // Well-formed.
        "<a/>",
        "<a></a>",
        "<?xml version='1.0'?><a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>\n",
        "<?xml version='1.0' standalone='yes'?><a/>",
        "<?xml version='1.0' encoding='utf-8' standalone=\"no\"?><a/>",
        "<?xml  version = '1.0'  ?><a/>",
        "<?xml\tversion='1.0'\r\n?><a/>",
        "<?xml version='1.1' encoding='ISO-8859-1'?><a/>", // bytes are read as UTF-8 all the same
        "<?xml version='1.0' encoding='x_Y.z-9'?><a/>",
        "<a\nb='1'/>",
        "<a\r\n\tb = \"1\"\r\n/>",
        "<a\n/>",
        "<a\n>x</a\n>",
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"
        "<message to='a@b' type='chat'><body>hi</body></message>\n<presence/></stream:stream>",
        "<a>x &lt; &gt; &amp; &quot; &apos; y</a>",
        "<a>&amp;lt;</a>",
        "<a>&#233;&#xE9;&#xe9;&#x1F600;&#9;&#10;&#13;&#x20;&#65;</a>",
        "<a b='&#233;&#x9;&#xA;&#xD;&#32;'/>",
        "<a>1 > 0</a>",
        "<a b='x>y' c=\"&gt;\"/>",
        "<a>l1\r\nl2\rl3\nl4\r\r\n</a>",
        "<a b='t\tl\nc\rd\r\ne'/>",
        "<a><![CDATA[<b>&amp;]]></a>",
        "<a>x<![CDATA[]]>y</a>",
        "<a><![CDATA[a]]]]><![CDATA[>b]]></a>",
        "<a><![CDATA[\r\n\r]]>\r</a>",
        "<a><![CDATA[]]]></a>",
        "<a:b c:d='1' xmlns:a='urn:a'>t</a:b>",
        "<_x.y-z9 :q='1'/>",
        "<\xC3\xA9 \xC3\xBC='\xC3\xB6'>\xC3\xA4</\xC3\xA9>",
        "<\xE4\xB8\xAD\xE6\x96\x87 \xE5\xB1\x9E='\xE5\x80\xBC'>\xE6\x96\x87</\xE4\xB8\xAD\xE6\x96\x87>",
        "<a>\xF0\x9F\x98\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF \xEF\xB7\x90 \x7F</a>",
        "<a></a >",
        "<a><b/><c></c>text<d e='1' f=\"2\"/>more</a>",
        " \n<a/>\n\t \r\n",
        "<a>]</a>",
        "<a>]]</a>",
        "<a>] ]></a>",
        "<a>]]&gt;</a>",
        "<a b=\"it's\" c='say \"hi\"'/>",
        "<a b=''/>",
        "<a>" + std::string(5000, 'x') + "</a>",
        Nested(100),
        "<r>" + [] {
            std::string s;
            for (int i = 0; i < 200; ++i)
                s += "<i n='" + std::to_string(i) + "'>" + std::to_string(i) + "</i>\n";
            return s;
        }() + "</r>",

        // Not well-formed, or forbidden in XMPP.
        "",
        " ",
        "text",
        "<a>",
        "<a><b></b>",
        "<a></b>",
        "<a><b></a></b>",
        "<a></a><",
        "<a/><b/>",
        "<a/>x",
        "x<a/>",
        "\xC2\xA0<a/>",
        "<a/><!-- c -->",
        "<!-- c --><a/>",
        "<a><!-- c --></a>",
        "<a><!----></a>",
        "<?pi?><a/>",
        "<a><?pi x?></a>",
        "<a/><?pi?>",
        "<!DOCTYPE a><a/>",
        "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
        "<a>&nbsp;</a>",
        "<a>&#0;</a>",
        "<a>&#1;</a>",
        "<a>&#xD800;</a>",
        "<a>&#xFFFE;</a>",
        "<a>&#x110000;</a>",
        "<a>&#X41;</a>",
        "<a>&#x;</a>",
        "<a>&#;</a>",
        "<a>&#65</a>",
        "<a>&;</a>",
        "<a>&</a>",
        "<a>&amp</a>",
        "<a>&AMP;</a>",
        "<a b='&#0;'/>",
        "<a b='1' b='2'/>",
        "<a b='1'c='2'/>",
        "<a b=1/>",
        "<a b='1/>",
        "<a b='<'/>",
        "<a b>",
        "<a b=/>",
        "< a/>",
        "<1a/>",
        "<-a/>",
        "<a .b='1'/>",
        "<a/ >",
        "<a\xC2\xA0/>",
        "</a>",
        "<a></ a>",
        "<a></a b>",
        "<a>]]></a>",
        "<a>x]]>y</a>",
        "<a>\x01</a>",
        std::string("<a>\0</a>", 8),
        "<a>\x1F</a>",
        "<a>\xFF</a>",
        "<a>\xC3</a>",
        "<a>\xC3\x28</a>",
        "<a>\xC0\xAF</a>",
        "<a>\xE0\x80\xAF</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xF4\x90\x80\x80</a>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>\xEF\xBF\xBF</a>",
        "<a b='\x01'/>",
        "<a b='\xFF'/>",
        "<a\x01/>",
        "<?xml?><a/>",
        "<?xml />",
        "<?xml version='1.0'><a/>",
        "<?xml version='1.0'?>",
        "<?xml encoding='UTF-8'?><a/>",
        "<?xml encoding='UTF-8' version='1.0'?><a/>",
        "<?xml version='1.0'encoding='UTF-8'?><a/>",
        "<?xml version='1.0' encoding='8bit'?><a/>",
        "<?xml version='1.0' standalone='maybe'?><a/>",
        "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
        "<?xml version='1.0' other='x'?><a/>",
        "<?xml version=1.0?><a/>",
        "<?xml version=''?><a/>",
        "<?xml version='1 0'?><a/>",
        "<?xml version='1.0' encoding=''?><a/>",
        "<?xml version='1.0\"?><a/>",
        "<?XML version='1.0'?><a/>",
        "<?xml-stylesheet href='s.css'?><a/>",
        " <?xml version='1.0'?><a/>",
        "<a/><?xml version='1.0'?>",
        "<?xml version='1.0'?><?xml version='1.0'?><a/>",
        "<a><?xml version='1.0'?></a>",
        "<a><![CDATA[x</a>",
        "<a><![cdata[x]]></a>",
        "<a><!CDATA[x]]></a>",
        "<a><![CDATA[\x01]]></a>",
        "<a><![CDATA[\xFF]]></a>",
        "<![CDATA[x]]><a/>",
        "<a/><![CDATA[ ]]>",
    };
    return documents;
}

class XmlExpatDifferential : public XmlTest {};

void Compare(const std::string& doc, uint32_t seed)
{
    std::mt19937 random(seed);
    const std::vector<size_t> chunks = Chunks(doc.size(), random);
    const Outcome expat = ParseWithExpat(doc, chunks);
    const Outcome ours = ParseWithReader(doc, chunks, random);
    const std::string shown = doc.size() > 200 ? doc.substr(0, 200) + "..." : doc;
    ASSERT_EQ(ours.accepted, expat.accepted) << "seed " << seed << ": " << shown;
    if (expat.accepted) {
        EXPECT_EQ(ours.events, expat.events) << "seed " << seed << ": " << shown;
    }
}

} // namespace

TEST_F(XmlExpatDifferential, TheTableOfDocumentsInRandomChunks)
{
    const std::vector<std::string>& documents = Documents();
    size_t accepted = 0;
    for (size_t i = 0; i < documents.size(); ++i) {
        for (uint32_t round = 0; round < 8; ++round)
            Compare(documents[i], static_cast<uint32_t>(i * 100 + round));
        accepted += ParseWithExpat(documents[i], {documents[i].size()}).accepted ? 1 : 0;
    }
    // The table holds both kinds in good number.
    EXPECT_GT(accepted, 30u);
    EXPECT_GT(documents.size() - accepted, 60u);
}

TEST_F(XmlExpatDifferential, MutatedDocumentsInRandomChunks)
{
    // Each well-formed document of the table with a few bytes replaced, inserted or removed, drawn
    // from the bytes that matter to XML.
    static const std::string alphabet[] = {"<", ">", "/", "=", "'", "\"", "&", ";", "#", "x", "]", "!", "?", "-",
                                           " ", "\t", "\r", "\n", "a", "1", ":", ".", "\x01", "\xFF", "\xC3\xA9"};
    std::mt19937 random(20261217);
    const std::vector<std::string>& documents = Documents();
    for (const std::string& doc : documents) {
        if (doc.empty() || doc.size() > 2000 || !ParseWithExpat(doc, {doc.size()}).accepted)
            continue;
        for (int m = 0; m < 200; ++m) {
            std::string mutant = doc;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                const size_t at = random() % (mutant.size() + 1);
                const std::string& piece = alphabet[random() % std::size(alphabet)];
                switch (random() % 3) {
                case 0:
                    if (at < mutant.size())
                        mutant.replace(at, 1, piece);
                    break;
                case 1:
                    mutant.insert(at, piece);
                    break;
                default:
                    if (at < mutant.size())
                        mutant.erase(at, 1);
                    break;
                }
            }
            Compare(mutant, static_cast<uint32_t>(random()));
        }
    }
}

TEST_F(XmlExpatDifferential, NamesOnlyTheCurrentXmlEditionAllows)
{
    // The fifth edition of XML 1.0 lets names hold more characters than the tables expat keeps from
    // the earlier editions. The reader follows the current edition: it takes these names where expat
    // refuses them, never the other way round (the mutations above find no such case).
    const std::string documents[] = {
        "<a\xE2\x80\x8C/>",          // U+200C zero-width non-joiner
        "<\xF0\x90\x80\x80/>",       // U+10000
        "<\xE3\x80\x81/>",           // U+3001
        "<\xCD\xB0 a='1'/>",          // U+0370
        "<a \xEF\xBC\xA1='1'/>",      // U+FF21 in an attribute name
    };
    for (const std::string& doc : documents) {
        std::mt19937 random(7);
        EXPECT_FALSE(ParseWithExpat(doc, {doc.size()}).accepted) << doc;
        EXPECT_TRUE(ParseWithReader(doc, Chunks(doc.size(), random), random).accepted) << doc;
    }
}
