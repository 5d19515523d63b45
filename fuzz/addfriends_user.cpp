// A friend-finder reply into the network library's XML reader, then every person element of its root
// into the person builder, with and without the contacts-only details.
#include "AddInviteDlgs/AddFriendsUser.h"
#include "model/GUIUsers.h"
#include "netutils/Xml.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SysUtilsInitialize();
        InitContactModel();
        return true;
    }();
    (void)ready;
    std::vector<BYTE> bytes(data, data + size);
    try {
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(bytes.data(), static_cast<DWORD>(bytes.size())));
        ComPtr<NETUtils::IXmlNamedNode> node;
        if (!reader->ReadElement(&node) || !node)
            return 0;
        ComQIPtr<NETUtils::IXmlElement> root = node.Get();
        if (!root)
            return 0;
        for (NETUtils::IXmlNamedNode* c = root->GetFirstChild(); c; c = c->GetNext())
            for (const bool all : {false, true})
                if (const CObjPtr<CAddFriendsUser> user = ParseAddFriendsUser(c, AFS_GMAIL, all))
                    (void)user->GetKey().size();
    } catch (const SYSUtils::SYSUtilsException&) {
        // Malformed XML.
    }
    return 0;
}
