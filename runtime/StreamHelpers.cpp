// Stream helpers and the creation shortcuts of the stream classes.
#include "runtime/Streams.h"

#include <algorithm>

namespace SYSUtils {

namespace {
template <class I>
void NewHelperThroughRecord(int record, CreationRoutine routine, I** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    CreateThroughRecord(record, routine, out);
    if (!*out)
        RaiseError(E_NOINTERFACE, &I::kIID);
}
} // namespace

void NewStreamMem(IStreamMem** out) { NewHelperThroughRecord(CF_StreamMem, CreateStreamMemObject, out); }
void NewStreamBufList(IStreamBufList** out) { NewHelperThroughRecord(CF_StreamBufList, CreateStreamBufListObject, out); }
void NewStreamBufSolid(IStreamBufSolid** out)
{
    NewHelperThroughRecord(CF_StreamBufSolid, CreateStreamBufSolidObject, out);
}
void NewStreamSizeCounter(IStreamSizeCounter** out)
{
    NewHelperThroughRecord(CF_StreamSizeCounter, CreateStreamSizeCounterObject, out);
}
void NewStreamMutator(IStreamMutator** out) { NewHelperThroughRecord(CF_StreamMutator, CreateStreamMutatorObject, out); }

IStreamFileFactory* GetStreamFileFactory()
{
    SysUtilsInitialize();
    void* f = nullptr;
    // The generic object's interfaces live as long as the runtime; the query's reference goes back at once.
    if (FAILED(GetBufferFactory()->QueryInterface(IStreamFileFactory::kIID, &f)) || !f)
        RaiseError(E_NOINTERFACE, &IStreamFileFactory::kIID);
    auto* factory = static_cast<IStreamFileFactory*>(f);
    factory->Release();
    return factory;
}

bool ReadFull(IStreamSeq* stream, void* buffer, DWORD count)
{
    BYTE* p = static_cast<BYTE*>(buffer);
    while (count) {
        DWORD n = stream->Read(p, count);
        if (n == 0)
            return false;
        count -= std::min(n, count);
        if (p)
            p += n;
    }
    return true;
}

void ReadExact(IStreamSeq* stream, void* buffer, DWORD count)
{
    if (!ReadFull(stream, buffer, count))
        RaiseError(E_FAIL, &IStreamSeq::kIID, 1);
}

DWORD CopyStream(IStreamSeq* target, IStreamSeq* source, DWORD count)
{
    BYTE block[1024];
    DWORD moved = 0;
    while (moved < count) {
        DWORD n = source->Read(block, std::min<DWORD>(sizeof block, count - moved));
        if (n == 0)
            break;
        target->Write(block, n);
        moved += n;
    }
    return moved;
}

} // namespace SYSUtils

namespace SYSUtils {

DWORD SkipLeft(IStreamSizeCounter* reader)
{
    DWORD skipped = 0;
    while (DWORD left = reader->GetCount()) {
        DWORD n = reader->Read(nullptr, left);
        if (n == 0)
            break;
        skipped += n;
    }
    return skipped;
}

} // namespace SYSUtils
