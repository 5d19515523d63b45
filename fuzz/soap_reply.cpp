// A web-service reply into the SOAP reply reader, as the HTTP engine hands it over whole: the
// envelope, its three levels, the inner document and the service's result code; the result rendered
// back as the senders do. Every XML object made must be gone afterwards.
#include "fuzz/FuzzSupport.h"
#include "netutils/NetUtils.h"
#include "runtime/SysUtils.h"
#include "services/Soap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (SysUtilsInitialize(), true);
    (void)started;
    std::vector<BYTE> bytes(data, data + size);
    const LONG objects = NetUtilsObjectCountValue();
    fuzzsupport::Refused([&] {
        ComPtr<NETUtils::IXmlNamedNode> result =
            SOAPUtils::ExtractXmlRes(bytes.data(), static_cast<DWORD>(bytes.size()));
        std::u16string text;
        SOAPUtils::XmlToStr(result, text);
    });
    fuzzsupport::Check(NetUtilsObjectCountValue() == objects, "XML objects leaked");
    return 0;
}
