#include "model/HistXml.h"

#include "platform/win/Text.h"
#include "runtime/ScanNumber.h"
#include "runtime/SysUtilsException.h"

#include <Poco/DOM/Attr.h>

namespace hist {

namespace {

[[noreturn]] void Fail()
{
    SYSUtils::RaiseError(E_FAIL, &kIID_XmlAttribute);
}

template <class T>
T ReadNumber(Poco::XML::Node* node, const WCHAR* name)
{
    const std::u16string text = XmlReadAttribute(node, name);
    size_t pos = 0;
    T value = 0;
    if (!ModelScan::ScanUnsigned(text, pos, value))
        Fail();
    return value;
}

template <class F>
auto TryOr(F&& f, decltype(f()) fallback)
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

} // namespace

SYSUtils::VARIANT XmlGetAttributeVariant(Poco::XML::Node* node, const WCHAR* name)
{
    auto* element = dynamic_cast<Poco::XML::Element*>(node);
    if (!element || !name)
        Fail();
    Poco::XML::Attr* attr = element->getAttributeNode(win::Utf16ToUtf8(name));
    if (!attr)
        Fail();
    return SYSUtils::VARIANT::Bstr(win::Utf8ToUtf16(attr->getValue()));
}

std::u16string XmlReadAttribute(Poco::XML::Node* node, const WCHAR* name)
{
    return SYSUtils::BstrFromVariant(XmlGetAttributeVariant(node, name));
}

std::u16string XmlTryReadAttribute(Poco::XML::Node* node, const WCHAR* name)
{
    return TryOr([&] { return XmlReadAttribute(node, name); }, std::u16string());
}

uint64_t XmlReadAttributeUInt64(Poco::XML::Node* node, const WCHAR* name)
{
    return ReadNumber<uint64_t>(node, name);
}

uint64_t XmlTryReadAttributeUInt64(Poco::XML::Node* node, const WCHAR* name)
{
    return TryOr([&] { return XmlReadAttributeUInt64(node, name); }, uint64_t(0));
}

int32_t XmlReadAttributeInt(Poco::XML::Node* node, const WCHAR* name)
{
    return static_cast<int32_t>(ReadNumber<uint32_t>(node, name));
}

int32_t XmlTryReadAttributeInt(Poco::XML::Node* node, const WCHAR* name)
{
    return TryOr([&] { return XmlReadAttributeInt(node, name); }, int32_t(0));
}

uint32_t XmlTryReadAttributeUInt32(Poco::XML::Node* node, const WCHAR* name)
{
    return TryOr([&] { return ReadNumber<uint32_t>(node, name); }, uint32_t(0));
}

bool IsSingleFileName(const std::u16string& name)
{
    return name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string::npos &&
           name.find(u'\0') == std::u16string::npos;
}

std::u16string PlainFileName(const std::u16string& name)
{
    const size_t slash = name.find_last_of(u"/\\");
    std::u16string plain = slash == std::u16string::npos ? name : name.substr(slash + 1);
    for (char16_t& c : plain)
        if (c < 0x20 || c == 0x7F)
            c = u'_';
    return plain;
}

} // namespace hist
