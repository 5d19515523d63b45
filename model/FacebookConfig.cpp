#include "model/FacebookConfig.h"

#include "model/GlobalParams.h"
#include "model/XmlChildReaders.h"

#include <string>
#include <string_view>

namespace {

std::u16string NodeName(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return name.Str();
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The first element named `name` in the chain from `first` or below it, depth first (bounded).
NETUtils::IXmlElement* FindElementNamed(NETUtils::IXmlNamedNode* first, const char16_t* name, int depth = 0)
{
    if (depth > 64)
        return nullptr;
    for (NETUtils::IXmlNamedNode* node = first; node; node = node->GetNext()) {
        if (node->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        auto* element = static_cast<NETUtils::IXmlElement*>(node);
        if (NodeName(node) == name)
            return element;
        if (NETUtils::IXmlElement* found = FindElementNamed(element->GetFirstChild(), name, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

void ReadFacebookConfigReply(NETUtils::IXmlNamedNode* result, FacebookParams& fb)
{
    NETUtils::IXmlElement* element = FindElementNamed(result, u"fb");
    if (!element)
        return;
    for (NETUtils::IXmlNamedNode* child = element->GetFirstChild(); child; child = child->GetNext()) {
        if (child->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        const std::u16string name = NodeName(child);
        if (fb.m_sAppId.empty() && SameNameIgnoringCase(name, u"fbappid"))
            fb.m_sAppId = XmlElementText(child);
        else if (fb.m_sAppLink.empty() && SameNameIgnoringCase(name, u"fbapplink"))
            fb.m_sAppLink = XmlElementText(child);
    }
}
