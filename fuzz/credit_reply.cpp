// A credit reply into the network library's XML reader and the calling-credit state.
#include "guiutils/Credits.h"
#include "netutils/NetUtils.h"
#include "runtime/ComPtr.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = (SysUtilsInitialize(), true);
    (void)initialized;
    std::vector<BYTE> bytes(data, data + size);
    try {
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(bytes.data(), static_cast<DWORD>(bytes.size())));
        ComPtr<NETUtils::IXmlNamedNode> reply;
        if (!reader->ReadElement(&reply) || !reply)
            return 0;
        CCredits credits;
        credits.UpdateCredits(reply.Get());
        (void)credits.GetBuyCreditsUrl();
    } catch (const SYSUtils::SYSUtilsException&) {
        // Malformed XML.
    }
    return 0;
}
