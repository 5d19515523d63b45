// A web-service reply into the SOAP reply reader: the envelope, its three levels, the inner document
// and the service's result code.
#include "netutils/NetUtils.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "services/Soap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = (SysUtilsInitialize(), NetUtilsInitialize(), true);
    (void)initialized;
    std::vector<BYTE> bytes(data, data + size);
    try {
        ComPtr<NETUtils::IXmlNamedNode> result =
            SOAPUtils::ExtractXmlRes(bytes.data(), static_cast<DWORD>(bytes.size()));
        std::u16string text;
        SOAPUtils::XmlToStr(result, text);
    } catch (const SYSUtils::SYSUtilsException&) {
        // A reply the reader refuses, or the service's own error.
    }
    return 0;
}
