// The live record stream ("VideoRec2") as the conversion reads it: the header, then records through
// the one record reader (participant pictures, call states, frames, audio) up to the end record, then
// the trailer before the file's last four bytes.
#include "fuzz/FuzzSupport.h"
#include "model/RecordedCallInfo.h"
#include "recording/stream/RecordStream.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    std::vector<BYTE> bytes(data, data + size);
    ComPtr<SYSUtils::IStreamMem> mem;
    SYSUtils::NewStreamMem(&mem);
    mem->SetBuffer(SYSUtils::BufferRef(bytes.data(), DWORD(bytes.size())));
    CRecordReader reader(mem.Get(), bytes.size());
    bool ended = false;
    fuzzsupport::Refused([&] {
        reader.ReadHeader();
        RecRecord record;
        while (!ended) {
            const ULONGLONG before = reader.BytesLeft();
            reader.ReadRecord(record);
            fuzzsupport::Check(reader.BytesLeft() + 5 <= before, "a record took at least its time and type");
            ended = record.type == kRecEnd;
        }
    });
    fuzzsupport::Check(reader.BytesLeft() <= size, "the reader never counts more than the input");
    if (ended && reader.BytesLeft() >= 4) {
        const size_t at = size - size_t(reader.BytesLeft());
        RecordedCallInfo info;
        fuzzsupport::Refused([&] { info.Read(bytes.data() + at, size_t(reader.BytesLeft()) - 4); });
    }
    return 0;
}
