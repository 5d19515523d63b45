#include "recording/SaveAs.h"

#include "platform/threads/File.h"
#include "runtime/ComPtr.h"
#include "runtime/Mutators.h"
#include "runtime/SysUtilsException.h"
#include "services/Downloads.h"

namespace {

constexpr DWORD kWriteBuffer = 65536;

} // namespace

void SaveThroughPartFile(const std::u16string& path, const std::function<void(SYSUtils::IStreamSeq*)>& write)
{
    ComPtr<WEBUtils::IStreamFileAutoDelete> stream;
    WEBUtils::IStreamFileAutoDelete::Create(path + u".part", &stream, true);
    {
        ComPtr<SYSUtils::IMutatorCache> cache;
        ComPtr<SYSUtils::IStreamMutator> buffered;
        SYSUtils::NewMutatorCache(kWriteBuffer, &cache);
        SYSUtils::NewStreamMutator(&buffered);
        buffered->SetInner(stream.Get());
        buffered->SetWriteMutator(cache.Get());
        write(buffered.Get());
        cache->Flush(stream.Get());
        buffered->SetWriteMutator(nullptr);
    }
    const std::u16string written = stream->GetPath();
    if (!FlushFileBuffers(stream->GetHandle()))
        SYSUtils::RaiseLastError();
    stream->Close();
    if (!MoveFileExW(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(written.c_str());
        SYSUtils::RaiseLastError();
    }
}
