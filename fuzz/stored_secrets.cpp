// Stored secrets read back from settings and files: enciphered texts (Base64 of RC4 with a marker),
// enciphered streams, and the number texts stored beside them.
#include "fuzz/ByteSource.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/ComPtr.h"
#include "runtime/CryptSettings.h"
#include "runtime/ObjBase.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace SYSUtils;

namespace {

const WCHAR* const kMarkers[] = {kMarkerProxyPassword, kMarkerJabberPass, kMarkerFacePass,   kMarkerTwitAccess,
                                 kMarkerTwitSecret,    kMarkerCreationTime, kMarkerStatistics, kMarkerPhoneNumbers};

void Read(uint8_t mode, const std::string& bytes, const std::u16string& wide)
{
    const WCHAR* marker = kMarkers[mode % 8];
    switch ((mode >> 3) % 4) {
    case 0: { // a stored text as the settings hold it
        std::u16string value(bytes.begin(), bytes.end());
        CryptSettingString(value, marker, false);
        break;
    }
    case 1: { // any text stored and read back is itself
        std::u16string value = wide;
        CryptSettingString(value, marker, true);
        CryptSettingString(value, marker, false);
        fuzzsupport::Check(value == wide, "stored secret round trip changed the text");
        break;
    }
    case 2: { // an enciphered file
        ComPtr<fuzzsupport::CByteSource> source(new fuzzsupport::CByteSource(bytes));
        ComPtr<IStreamMutator> stream;
        OpenCryptStream(source, marker, false, &stream);
        char buffer[97];
        const DWORD piece = 1 + (mode >> 5) * 13; // 1 .. 92 bytes a read
        while (stream->Read(buffer, piece) == piece) {
        }
        break;
    }
    default: { // a number text
        std::u16string text = wide;
        TextToDouble(text.c_str());
        FormatFixed3(TextToDouble(text.c_str()));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string bytes = in.Rest();
    const std::u16string wide = in.RestUtf16();
    fuzzsupport::Refused([&] { Read(mode, bytes, wide); });
    return 0;
}
