#include "XmlTestSupport.h"

#include <cstring>

using namespace xmltest;

namespace {

class XmlNode : public XmlTest {};

bool Answers(IUnknown* p, const IID& iid)
{
    void* q = nullptr;
    HRESULT hr = p->QueryInterface(iid, &q);
    if (q)
        static_cast<IUnknown*>(q)->Release();
    return hr == S_OK && q;
}

} // namespace

TEST_F(XmlNode, KindsAndInterfaces)
{
    struct Case {
        void (*create)(REFIID, void**);
        LONG kind;
        bool element;
        bool attribute;
    };
    const Case cases[] = {
        {CreateXmlNodeObject, XML_NODE_TEXT, false, false},
        {CreateXmlAttributeObject, XML_NODE_ATTRIBUTE, false, true},
        {CreateXmlElementObject, XML_NODE_ELEMENT, true, false},
    };
    for (const Case& c : cases) {
        LONG before = NetUtilsObjectCountValue();
        ComPtr<IXmlNamedNode> node = Make<IXmlNamedNode>(c.create);
        ASSERT_TRUE(node);
        EXPECT_EQ(NetUtilsObjectCountValue(), before + 1);
        EXPECT_EQ(node->GetKind(), c.kind);
        EXPECT_TRUE(Answers(node, IUnknown::kIID));
        EXPECT_EQ(Answers(node, IXmlElement::kIID), c.element);
        EXPECT_EQ(Answers(node, IXmlAttribute::kIID), c.attribute);
        EXPECT_FALSE(Answers(node, IXmlReader::kIID));

        // A class asked for an interface it lacks gives nothing and leaves no object behind.
        void* none = reinterpret_cast<void*>(1);
        c.create(IXmlWriter::kIID, &none);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(NetUtilsObjectCountValue(), before + 1);
    }
}

TEST_F(XmlNode, TextsWithoutHolderAreCopiedOthersShared)
{
    char16_t scratch[] = u"first";
    auto attribute = NewAttribute(u"n", u"v");
    attribute->SetName(WStrRef(scratch));
    attribute->SetValue(WStrRef(scratch));
    std::memcpy(scratch, u"XXXXX", 10);
    WStrRef name, value;
    attribute->GetName(name);
    attribute->GetValue(value);
    EXPECT_EQ(name.Str(), u"first");
    EXPECT_EQ(value.Str(), u"first");

    // A text with a holder is shared, not copied.
    attribute->SetValue(name);
    attribute->GetValue(value);
    EXPECT_EQ(value.Ptr(), name.Ptr());

    attribute->SetName(WStrRef());
    attribute->GetName(name);
    EXPECT_TRUE(name.IsEmpty());
}

TEST_F(XmlNode, GettersBorrowAndSettersReplace)
{
    auto element = NewElement(u"e");
    auto child = NewText(u"c");
    auto attribute = NewAttribute(u"a", u"1");
    element->SetFirstChild(child);
    element->SetFirstAttribute(attribute);
    EXPECT_EQ(Refs(child), 2u);
    EXPECT_EQ(element->GetFirstChild(), child.Get());
    EXPECT_EQ(element->GetFirstAttribute(), attribute.Get());
    EXPECT_EQ(Refs(child), 2u);

    auto next = NewText(u"n");
    child->SetNext(next);
    EXPECT_EQ(child->GetNext(), next.Get());
    EXPECT_EQ(Refs(next), 2u);
    child->SetNext(nullptr);
    EXPECT_EQ(Refs(next), 1u);

    element->SetFirstChild(nullptr);
    element->SetFirstAttribute(nullptr);
    EXPECT_EQ(Refs(child), 1u);
    EXPECT_EQ(Refs(attribute), 1u);
}

TEST_F(XmlNode, SharedPartsOutliveTheTreeThatHeldThem)
{
    std::string xml = "<r><a k='v'><b/></a><c/>tail</r>";
    auto reader = NewReader();
    reader->SetBuffer(View(xml));
    ComPtr<IXmlNamedNode> root;
    ASSERT_TRUE(reader->ReadElement(&root));
    ComPtr<IXmlElement> r = ComQIPtr<IXmlElement>(root.Get());
    ComPtr<IXmlNamedNode> c = r->GetFirstChild()->GetNext();
    ComPtr<IXmlAttribute> k = ComQIPtr<IXmlElement>(r->GetFirstChild())->GetFirstAttribute();
    r.Reset();
    root.Reset();

    // <c/> still leads its own chain; the attribute keeps its texts.
    EXPECT_EQ(Render(c), u"<c/>tail");
    WStrRef value;
    k->GetValue(value);
    EXPECT_EQ(value.Str(), u"v");
}

TEST_F(XmlNode, FindObjectByNameIsExactAndFirst)
{
    auto first = NewElement(u"query");
    auto unnamed = NewText(u"x");
    unnamed->SetName(WStrRef());
    auto second = NewElement(u"Query");
    auto third = NewElement(u"query");
    first->SetNext(unnamed);
    unnamed->SetNext(second);
    second->SetNext(third);

    struct Case {
        const char16_t* name;
        IXmlNamedNode* found;
    };
    const Case cases[] = {
        {u"query", first},  {u"Query", second}, {u"", unnamed},
        {nullptr, unnamed}, {u"quer", nullptr}, {u"queryx", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindObjectByName(static_cast<IXmlNamedNode*>(first), c.name), c.found);
    EXPECT_EQ(FindObjectByName(static_cast<IXmlNamedNode*>(nullptr), u"query"), nullptr);

    auto type = NewAttribute(u"type", u"chat");
    type->SetNext(NewAttribute(u"id", u"7"));
    IXmlAttribute* id = FindObjectByName(static_cast<IXmlAttribute*>(type), u"id");
    ASSERT_NE(id, nullptr);
    WStrRef value;
    id->GetValue(value);
    EXPECT_EQ(value.Str(), u"7");
    EXPECT_EQ(Refs(id), 1u);
}

TEST_F(XmlNode, ClassesAreMadeThroughTheLibraryRecords)
{
    NetUtilsInitialize();
    struct Case {
        int record;
        void (*create)(REFIID, void**);
        IID iid;
    };
    const Case cases[] = {
        {CF_XmlNode, CreateXmlNodeObject, IXmlNamedNode::kIID},
        {CF_XmlElement, CreateXmlElementObject, IXmlElement::kIID},
        {CF_XmlAttribute, CreateXmlAttributeObject, IXmlAttribute::kIID},
        {CF_XmlWriter, CreateXmlWriterObject, IXmlWriter::kIID},
        {CF_XmlParser, CreateXmlParserObject, IXmlParser::kIID},
        {CF_XmlReader, CreateXmlReaderObject, IXmlReader::kIID},
    };
    for (const Case& c : cases) {
        ComPtr<IUnknown> obj;
        CreateThroughRecord(c.record, c.create, c.iid, obj.OutVoid());
        EXPECT_TRUE(obj) << ClassRecordName(c.record);
        void* p = nullptr;
        EXPECT_EQ(GetClassRecord(c.record)->CreateInstance(nullptr, IXmlWriter::kIID == c.iid ? IXmlReader::kIID
                                                                                             : IXmlWriter::kIID, &p),
                  E_NOINTERFACE);
    }
    EXPECT_EQ(NetUtilsUninitialize(), 0);
}
