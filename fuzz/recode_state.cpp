// A conversion checkpoint ("State") as a resumed conversion reads it: the head with the output size,
// clocks, counters and positions, then the records replayed on the off-screen engines (participant
// states and pictures, frames through their decoders, engine commands) up to the checkpoint's end.
#include "fuzz/FuzzSupport.h"
#include "recording/PerfRecode.h"
#include "recording/stream/RecordStream.h"
#include "recording/tests/RecodeSupport.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    static recode_tests::ScriptedEngines engines;
    std::vector<BYTE> bytes(data, data + size);
    ComPtr<SYSUtils::IStreamMem> mem;
    SYSUtils::NewStreamMem(&mem);
    mem->SetBuffer(SYSUtils::BufferRef(bytes.data(), DWORD(bytes.size())));
    CRecordReader reader(mem.Get(), bytes.size());
    {
        MovieMaker::CFSave save(nullptr, MovieMaker::SettingsFor(0, 0), {});
        fuzzsupport::Refused([&] { save.ReadCheckpoint(reader); });
        fuzzsupport::Check(save.Output().width <= 4096 && save.Output().height <= 4096,
                           "the output size stays one a conversion makes");
    }
    fuzzsupport::Check(reader.BytesLeft() <= size, "the reader never counts more than the input");
    return 0;
}
