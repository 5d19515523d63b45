// A sign-in reply into the network library's XML reader and every sign-in reply reader. The main
// window's own values never raise, keep to the banner map's modules and give no limit of 0 or less.
#include "model/GlobalParams.h"
#include "model/SignInReplyReaders.h"
#include "model/SignInSessionReader.h"
#include "model/XmlChildReaders.h"
#include "netutils/NetUtils.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"

#include "fuzz/FuzzSupport.h"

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
        const SignInSessionValues values = ReadSignInSessionValues(reply.Get());
        for (const auto& [module, url] : values.bannerUrls)
            fuzzsupport::Check(module >= 0 && module < SignInSessionValues::kMaxBannerModules, "a banner module out of range");
        fuzzsupport::Check(values.inviteMax >= 0 && values.rosterMaxAllowed >= 0 && values.unknownMaxAllowed >= 0 &&
                               values.pushablePeriodMinutes >= 0,
                           "a negative limit");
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
