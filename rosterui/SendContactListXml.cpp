#include "rosterui/SendContactListXml.h"

#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"

#include <set>

std::optional<std::vector<std::u16string>> ReadSendContactListJids(const std::u16string& text)
{
    try {
        std::string bytes = win::Utf16ToUtf8(text);
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        if (!reader)
            return std::nullopt;
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
        ComPtr<NETUtils::IXmlNamedNode> node;
        if (!reader->ReadElement(&node) || !node)
            return std::nullopt;
        ComQIPtr<NETUtils::IXmlElement> root{node.Get()};
        if (!root)
            return std::nullopt;
        std::vector<std::u16string> jids;
        std::set<std::u16string> seen;
        for (NETUtils::IXmlElement* child = NETUtils::JabberXml::FindElement(root->GetFirstChild()); child;
             child = NETUtils::JabberXml::FindElement(child->GetNext())) {
            SYSUtils::WStrRef jid;
            if (!NETUtils::JabberXml::GetAttribute(child, u"jid", jid) || jid.View().empty())
                continue;
            std::u16string value(jid.View());
            if (!seen.insert(value).second)
                continue;
            jids.push_back(std::move(value));
            if (jids.size() == kMaxSentContacts)
                break;
        }
        return jids;
    } catch (...) {
        return std::nullopt;
    }
}
