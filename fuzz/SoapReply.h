// The reply element a web-service sink gets, from a reply's inner document: read by the network
// library's XML reader, the first child of "iq", or the document itself when its root is something
// else. Null when nothing reads. The runtime's exception on malformed XML goes on to the caller.
#pragma once

#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "runtime/SysUtils.h"

#include <string>

namespace fuzzsupport {

inline ComPtr<NETUtils::IXmlNamedNode> SoapReplyOf(std::string& text)
{
    ComPtr<NETUtils::IXmlReader> reader;
    NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
    reader->SetFinal(true);
    reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size())));
    ComPtr<NETUtils::IXmlNamedNode> root;
    if (!reader->ReadElement(&root) || !root)
        return {};
    SYSUtils::WStrRef name;
    root->GetName(name);
    ComQIPtr<NETUtils::IXmlElement> iq(root.Get());
    if (name.View() != u"iq" || !iq)
        return root;
    return ComPtr<NETUtils::IXmlNamedNode>(iq->GetFirstChild());
}

} // namespace fuzzsupport
