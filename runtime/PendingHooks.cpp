// Placeholders for factory hooks whose classes are not built yet.
#include "runtime/SysUtils.h"

namespace SYSUtils {

void CreateMutatorCacheObject(DWORD, IMutatorCache** out)
{
    *out = nullptr;
    RaiseHResult(E_NOTIMPL);
}

HRESULT CreateStreamFileObject(IStreamFile** out, LPCWSTR, DWORD, DWORD, DWORD, DWORD, void*, HANDLE)
{
    *out = nullptr;
    return E_NOTIMPL;
}

void AttachStreamFileObject(IStreamFile** out, HANDLE&)
{
    *out = nullptr;
    RaiseHResult(E_NOTIMPL);
}

// Classes not built yet: their records make nothing.
void CreateThreadCtxObject(REFIID, void** out) { *out = nullptr; }
void CreateThreadPoolFactoryObject(REFIID, void** out) { *out = nullptr; }
void CreateStreamBufListObject(REFIID, void** out) { *out = nullptr; }
void CreateStreamBufSolidObject(REFIID, void** out) { *out = nullptr; }
void CreateStreamMutatorObject(REFIID, void** out) { *out = nullptr; }
void CreateTaskMarshallerObject(REFIID, void** out) { *out = nullptr; }

} // namespace SYSUtils
