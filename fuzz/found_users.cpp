// The reply of FindUsersAfterRegistration as the service's inner document: read by the network
// library's XML reader, the child of "iq" handed to the reader the main window's reply sink uses.
// Every contact it hands on has a user id, and no reply yields more than the cap.
#include "app/FoundUsersReply.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/ComPtr.h"

#include <string>

namespace {

// The document's "iq" child, or the document itself when its root is something else.
ComPtr<NETUtils::IXmlNamedNode> ReplyOf(std::string& text)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    std::string text(reinterpret_cast<const char*>(data), size);
    ComPtr<NETUtils::IXmlNamedNode> reply;
    if (fuzzsupport::Refused([&] { reply = ReplyOf(text); }))
        return 0;
    size_t count = 0;
    ForEachFoundUser(reply.Get(), [&](const FoundUser& user) {
        fuzzsupport::Check(!user.id.empty(), "a contact without an id was handed on");
        ++count;
    });
    fuzzsupport::Check(count <= kMaxFoundUsers, "more contacts than the cap");
    return 0;
}
