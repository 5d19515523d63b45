// Statistics files: the enciphered period file as sign-in and the daily send read it (a choice bit
// feeds the deciphered records directly, so that every record layout is reachable), in pieces. What
// loads must build a request document that is well-formed XML.
#include "fuzz/ByteSource.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win/Text.h"
#include "runtime/ComPtr.h"
#include "runtime/CryptSettings.h"
#include "runtime/XmlDom.h"
#include "services/VelmoStatistics.h"

#include <cstdlib>
#include <string>

using namespace SYSUtils;

namespace {

CVelmoStatistics& Reader()
{
    // The object reads and writes its settings once when made: in a scratch folder, never the user's.
    static CVelmoStatistics* reader = [] {
        char folder[] = "/tmp/velmo-fuzz-stats-XXXXXX";
        if (::mkdtemp(folder)) {
            ::setenv("XDG_CONFIG_HOME", folder, 1);
            ::setenv("XDG_DATA_HOME", folder, 1);
        }
        fuzzsupport::StartRuntime();
        return new CVelmoStatistics([] { return 134000000000000000ull; });
    }();
    return *reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVelmoStatistics& reader = Reader();
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    ComPtr<fuzzsupport::CByteSource> source(new fuzzsupport::CByteSource(in.Rest(), 1 + choice % 61));
    std::u16string user, password, key;
    const bool refused = fuzzsupport::Refused([&] {
        if (choice & 0x80) {
            ComPtr<IStreamMutator> crypt;
            OpenCryptStream(source.Get(), CVelmoStatistics::kFileMarker, false, &crypt);
            reader.LoadRecords(crypt.Get(), user, password, key);
        } else {
            reader.LoadRecords(source.Get(), user, password, key);
        }
    });
    if (!refused) {
        std::u16string xml;
        reader.BuildStatisticsXml(user, password, key, u"", xml);
        fuzzsupport::Check(XmlLoadDocument(win::Utf16ToUtf8(xml)) != nullptr, "statistics document is not XML");
    }
    return 0;
}
