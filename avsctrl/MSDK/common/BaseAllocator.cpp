#include "avsctrl/MSDK/common/BaseAllocator.h"

#include <cstring>

// ---- MFXFrameAllocator ----

MFXFrameAllocator::MFXFrameAllocator()
{
    std::memset(static_cast<mfxFrameAllocator*>(this), 0, sizeof(mfxFrameAllocator));
    pthis = this;
    Alloc = Alloc_;
    Lock = Lock_;
    Unlock = Unlock_;
    GetHDL = GetHDL_;
    Free = Free_;
}

mfxStatus MFXFrameAllocator::Alloc_(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    return pthis ? static_cast<MFXFrameAllocator*>(pthis)->AllocFrames(request, response) : MFX_ERR_MEMORY_ALLOC;
}

mfxStatus MFXFrameAllocator::Lock_(mfxHDL pthis, mfxMemId mid, mfxFrameData* ptr)
{
    return pthis ? static_cast<MFXFrameAllocator*>(pthis)->LockFrame(mid, ptr) : MFX_ERR_MEMORY_ALLOC;
}

mfxStatus MFXFrameAllocator::Unlock_(mfxHDL pthis, mfxMemId mid, mfxFrameData* ptr)
{
    return pthis ? static_cast<MFXFrameAllocator*>(pthis)->UnlockFrame(mid, ptr) : MFX_ERR_MEMORY_ALLOC;
}

mfxStatus MFXFrameAllocator::GetHDL_(mfxHDL pthis, mfxMemId mid, mfxHDL* handle)
{
    return pthis ? static_cast<MFXFrameAllocator*>(pthis)->GetFrameHDL(mid, handle) : MFX_ERR_MEMORY_ALLOC;
}

mfxStatus MFXFrameAllocator::Free_(mfxHDL pthis, mfxFrameAllocResponse* response)
{
    return pthis ? static_cast<MFXFrameAllocator*>(pthis)->FreeFrames(response) : MFX_ERR_MEMORY_ALLOC;
}

// ---- MFXBufferAllocator ----

MFXBufferAllocator::MFXBufferAllocator()
{
    std::memset(static_cast<mfxBufferAllocator*>(this), 0, sizeof(mfxBufferAllocator));
    pthis = this;
    Alloc = Alloc_;
    Lock = Lock_;
    Unlock = Unlock_;
    Free = Free_;
}

mfxStatus MFXBufferAllocator::Alloc_(mfxHDL pthis, mfxU32 nbytes, mfxU16 type, mfxMemId* mid)
{
    return pthis ? static_cast<MFXBufferAllocator*>(pthis)->AllocBuffer(nbytes, type, mid) : MFX_ERR_MEMORY_ALLOC;
}

mfxStatus MFXBufferAllocator::Lock_(mfxHDL pthis, mfxMemId mid, mfxU8** ptr)
{
    return pthis ? static_cast<MFXBufferAllocator*>(pthis)->LockBuffer(mid, ptr) : MFX_ERR_MEMORY_ALLOC;
}

mfxStatus MFXBufferAllocator::Unlock_(mfxHDL pthis, mfxMemId mid)
{
    return pthis ? static_cast<MFXBufferAllocator*>(pthis)->UnlockBuffer(mid) : MFX_ERR_MEMORY_ALLOC;
}

mfxStatus MFXBufferAllocator::Free_(mfxHDL pthis, mfxMemId mid)
{
    return pthis ? static_cast<MFXBufferAllocator*>(pthis)->FreeBuffer(mid) : MFX_ERR_MEMORY_ALLOC;
}

// ---- BaseFrameAllocator ----

namespace {

bool IsExternalDecoderRequest(mfxU16 type)
{
    return (type & MFX_MEMTYPE_EXTERNAL_FRAME) && (type & MFX_MEMTYPE_FROM_DECODE);
}

constexpr mfxU16 kComponentBits =
    MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_FROM_VPPOUT;

} // namespace

bool BaseFrameAllocator::IsSame(const mfxFrameAllocResponse& a, const mfxFrameAllocResponse& b)
{
    return a.mids && b.mids && a.mids[0] == b.mids[0] && a.NumFrameActual == b.NumFrameActual;
}

mfxStatus BaseFrameAllocator::CheckRequestType(mfxFrameAllocRequest* request)
{
    if (!request)
        return MFX_ERR_NULL_PTR;
    return (request->Type & kComponentBits) ? MFX_ERR_NONE : MFX_ERR_UNSUPPORTED;
}

mfxStatus BaseFrameAllocator::AllocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    if (!request || !response || request->NumFrameSuggested == 0)
        return MFX_ERR_MEMORY_ALLOC;
    if (CheckRequestType(request) != MFX_ERR_NONE)
        return MFX_ERR_UNSUPPORTED;

    if (!IsExternalDecoderRequest(request->Type)) {
        const mfxStatus sts = AllocImpl(request, response);
        if (sts == MFX_ERR_NONE)
            m_responses.push_back(*response);
        return sts;
    }
    if (m_decoderRefCount == 0) {
        const mfxStatus sts = AllocImpl(request, response);
        if (sts == MFX_ERR_NONE) {
            m_decoderResponse = *response;
            m_decoderRefCount = 1;
        }
        return sts;
    }
    if (request->NumFrameMin > m_decoderResponse.NumFrameActual)
        return MFX_ERR_MEMORY_ALLOC;
    *response = m_decoderResponse;
    ++m_decoderRefCount;
    return MFX_ERR_NONE;
}

mfxStatus BaseFrameAllocator::FreeFrames(mfxFrameAllocResponse* response)
{
    if (!response)
        return MFX_ERR_INVALID_HANDLE;
    if (m_decoderRefCount > 0 && IsSame(*response, m_decoderResponse)) {
        if (--m_decoderRefCount == 0) {
            const mfxStatus sts = ReleaseResponse(&m_decoderResponse);
            m_decoderResponse = {};
            return sts;
        }
        return MFX_ERR_NONE;
    }
    for (auto it = m_responses.begin(); it != m_responses.end(); ++it) {
        if (IsSame(*response, *it)) {
            const mfxStatus sts = ReleaseResponse(&*it);
            m_responses.erase(it);
            return sts;
        }
    }
    return MFX_ERR_INVALID_HANDLE;
}

mfxStatus BaseFrameAllocator::Close()
{
    if (m_decoderRefCount > 0) {
        ReleaseResponse(&m_decoderResponse);
        m_decoderResponse = {};
        m_decoderRefCount = 0;
    }
    for (mfxFrameAllocResponse& r : m_responses)
        ReleaseResponse(&r);
    m_responses.clear();
    return MFX_ERR_NONE;
}
