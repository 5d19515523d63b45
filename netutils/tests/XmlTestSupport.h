// Helpers shared by the XML tests: objects made by their creation routines, a collecting stream,
// and checks of raised errors.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"
#include "testing/MakeObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xmltest {

using namespace NETUtils;
using SYSUtils::WStrRef;

using testsupport::Make;

inline ComPtr<IXmlReader> NewReader() { return Make<IXmlReader>(CreateXmlReaderObject); }
inline ComPtr<IXmlWriter> NewWriter() { return Make<IXmlWriter>(CreateXmlWriterObject); }
inline ComPtr<IXmlParser> NewParser() { return Make<IXmlParser>(CreateXmlParserObject); }

inline ComPtr<IXmlElement> NewElement(const char16_t* name)
{
    auto e = Make<IXmlElement>(CreateXmlElementObject);
    e->SetName(WStrRef(name));
    return e;
}
inline ComPtr<IXmlNamedNode> NewText(const char16_t* text)
{
    auto t = Make<IXmlNamedNode>(CreateXmlNodeObject);
    t->SetName(WStrRef(text));
    return t;
}
inline ComPtr<IXmlAttribute> NewAttribute(const char16_t* name, const char16_t* value)
{
    auto a = Make<IXmlAttribute>(CreateXmlAttributeObject);
    a->SetName(WStrRef(name));
    a->SetValue(WStrRef(value));
    return a;
}

inline std::u16string NameOf(IXmlNamedNode* n)
{
    WStrRef s;
    n->GetName(s);
    return s.Str();
}

// A view of a narrow string as the reader's input (the caller keeps the bytes).
inline SYSUtils::BufferRef View(std::string& bytes)
{
    return SYSUtils::BufferRef(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}
inline XmlView ParserView(const std::string& bytes)
{
    return XmlView{reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())};
}

// The compact wide rendering, used to compare trees.
inline std::u16string Render(IXmlNamedNode* first)
{
    WStrRef out;
    NewWriter()->FormatText(first, 0, out);
    return out.Str();
}

// A stream that keeps what is written and the size of every write.
class CCollectStream : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override
    {
        if (failWrites)
            SYSUtils::RaiseError(E_ACCESSDENIED, &SYSUtils::IStreamSeq::kIID);
        bytes.append(static_cast<const char*>(data), length);
        writes.push_back(length);
    }
    DWORD Read(void*, DWORD) override { return 0; }

    std::string bytes;
    std::vector<DWORD> writes;
    bool failWrites = false;
};

inline ComPtr<CCollectStream> NewCollector()
{
    ComPtr<CCollectStream> s(new CCollectStream);
    return s;
}

// Runs `f`, which must raise SYSUtilsException with `hr` and the interface `iid`.
template <class F>
void ExpectRaise(F&& f, HRESULT hr, const IID& iid, const std::string& what = {})
{
    try {
        f();
        ADD_FAILURE() << "nothing raised: " << what;
    } catch (const SYSUtils::SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), hr) << what;
        ASSERT_NE(e.Iid(), nullptr) << what;
        EXPECT_TRUE(*e.Iid() == iid) << what;
    }
}

// The object's reference count, left as it was.
inline ULONG Refs(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// Starts the runtime (texts are made by its string factory) and checks that every network object
// made in the test is gone at its end.
class XmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        m_baseline = NetUtilsObjectCountValue();
    }
    void TearDown() override { EXPECT_EQ(NetUtilsObjectCountValue(), m_baseline) << "network objects leaked"; }

private:
    LONG m_baseline = 0;
};

} // namespace xmltest
