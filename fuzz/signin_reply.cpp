// A sign-in reply into the network library's XML reader and every sign-in reply reader.
#include "model/GlobalParams.h"
#include "model/SignInReplyReaders.h"
#include "model/XmlChildReaders.h"
#include "netutils/NetUtils.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = (SysUtilsInitialize(), true);
    (void)initialized;
    CGlobalParams* params = CGlobalParams::GetInstance();
    std::vector<BYTE> bytes(data, data + size);
    try {
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(bytes.data(), static_cast<DWORD>(bytes.size())));
        ComPtr<NETUtils::IXmlNamedNode> reply;
        if (!reader->ReadElement(&reply) || !reply)
            return 0;
        std::u16string ipList;
        ReadParamsTag(reply, *params);
        ReadBannersTag(reply, *params);
        ReadXmppTag(reply, *params, ipList);
        ReadRoomsTag(reply, *params);
        ReadBuddyTag(reply, *params);
        ReadShareTag(reply, *params);
        ReadWatchTogetherTag(reply, *params);
        params->ReadInviteTexts(reply);
        params->m_InviteNetworks.ReadXml(reply);
    } catch (const CXmlNumberError&) {
        // A reply with a number that is not one: the sign-in dialog reports it as not parsed.
    } catch (const SYSUtils::SYSUtilsException&) {
        // Malformed XML.
    }
    return 0;
}
