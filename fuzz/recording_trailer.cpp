// The trailer of a live call record: parsed from the bytes alone, and found and read at the end of a
// record file. What parses is written back and must parse to the same information.
#include "fuzz/FuzzSupport.h"
#include "model/RecordedCallInfo.h"
#include "platform/win/Text.h"

#include <string>

namespace {

bool Same(const RecordedCallInfo& a, const RecordedCallInfo& b)
{
    return a.m_ftStart == b.m_ftStart && a.m_nDuration == b.m_nDuration && a.m_nReserved == b.m_nReserved &&
           a.m_Participants == b.m_Participants && a.m_sCreator == b.m_sCreator;
}

void CheckRoundTrip(const RecordedCallInfo& info)
{
    std::string bytes;
    info.Write(bytes);
    RecordedCallInfo again;
    again.Read(bytes.data(), bytes.size());
    fuzzsupport::Check(Same(info, again), "a trailer reads back as written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RecordedCallInfo info;
    if (!fuzzsupport::Refused([&] { info.Read(bytes.data(), bytes.size()); }))
        CheckRoundTrip(info);

    const std::string& path = fuzzsupport::WriteScratchFile(bytes);
    RecordedCallInfo fromFile;
    fuzzsupport::Refused([&] {
        if (fromFile.ReadFromFile(win::Utf8ToUtf16(path)))
            CheckRoundTrip(fromFile);
        else
            fuzzsupport::Check(fromFile.m_nDuration == kDamagedRecordDuration, "a damaged record gets the default duration");
    });
    return 0;
}
