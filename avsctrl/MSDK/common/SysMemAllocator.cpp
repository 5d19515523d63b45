#include "avsctrl/MSDK/common/SysMemAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr mfxU32 kBufferId = MFX_MAKEFOURCC('B', 'U', 'F', 'F');
constexpr mfxU32 kFrameId = MFX_MAKEFOURCC('F', 'R', 'M', 'E');

struct BufferHeader {
    mfxU32 id;
    mfxU32 nbytes;
    mfxU16 type;
};
static_assert(sizeof(BufferHeader) <= kSysMemBufferHeaderSize);

struct FrameHeader {
    mfxU32 id;
    mfxFrameInfo info;
};
static_assert(sizeof(mfxFrameInfo) == 68);
static_assert(sizeof(FrameHeader) <= kSysMemFrameHeaderSize);

// The header of a block handed out by SysMemBufferAllocator, or null when `mid` is not one.
BufferHeader* BufferOf(mfxMemId mid)
{
    auto* h = static_cast<BufferHeader*>(mid);
    return h && h->id == kBufferId ? h : nullptr;
}

mfxU32 BitsPerPixel(mfxU32 fourcc)
{
    switch (fourcc) {
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_YV12:
        return 12;
    case MFX_FOURCC_YUY2:
        return 16;
    case MFX_FOURCC_RGB3:
        return 24;
    case MFX_FOURCC_RGB4:
        return 32;
    default:
        return 0;
    }
}

} // namespace

// ---- SysMemBufferAllocator ----

mfxStatus SysMemBufferAllocator::AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid)
{
    if (!mid)
        return MFX_ERR_NULL_PTR;
    if (!(type & MFX_MEMTYPE_SYSTEM_MEMORY))
        return MFX_ERR_UNSUPPORTED;
    void* block = std::calloc(static_cast<size_t>(nbytes) + kSysMemBufferHeaderSize, 1);
    if (!block)
        return MFX_ERR_MEMORY_ALLOC;
    auto* h = static_cast<BufferHeader*>(block);
    h->id = kBufferId;
    h->nbytes = nbytes;
    h->type = type;
    *mid = block;
    return MFX_ERR_NONE;
}

mfxStatus SysMemBufferAllocator::LockBuffer(mfxMemId mid, mfxU8** ptr)
{
    if (!ptr)
        return MFX_ERR_NULL_PTR;
    BufferHeader* h = BufferOf(mid);
    if (!h)
        return MFX_ERR_INVALID_HANDLE;
    *ptr = reinterpret_cast<mfxU8*>(h) + kSysMemBufferHeaderSize;
    return MFX_ERR_NONE;
}

mfxStatus SysMemBufferAllocator::UnlockBuffer(mfxMemId mid)
{
    return BufferOf(mid) ? MFX_ERR_NONE : MFX_ERR_INVALID_HANDLE;
}

mfxStatus SysMemBufferAllocator::FreeBuffer(mfxMemId mid)
{
    BufferHeader* h = BufferOf(mid);
    if (!h)
        return MFX_ERR_INVALID_HANDLE;
    h->id = 0; // a stale id is refused, not taken for a live buffer
    std::free(h);
    return MFX_ERR_NONE;
}

// ---- SysMemFrameAllocator ----

SysMemFrameAllocator::~SysMemFrameAllocator() { SysMemFrameAllocator::Close(); }

mfxStatus SysMemFrameAllocator::Init(mfxAllocatorParams* params)
{
    if (params) {
        auto* p = dynamic_cast<SysMemAllocatorParams*>(params);
        if (!p || !p->pBufferAllocator)
            return MFX_ERR_NOT_INITIALIZED;
        m_ownedBufferAllocator.reset();
        m_pBufferAllocator = p->pBufferAllocator;
        return MFX_ERR_NONE;
    }
    m_ownedBufferAllocator.reset(new (std::nothrow) SysMemBufferAllocator());
    if (!m_ownedBufferAllocator)
        return MFX_ERR_MEMORY_ALLOC;
    m_pBufferAllocator = m_ownedBufferAllocator.get();
    return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::Close()
{
    const mfxStatus sts = BaseFrameAllocator::Close();
    m_pBufferAllocator = nullptr;
    m_ownedBufferAllocator.reset();
    return sts;
}

mfxStatus SysMemFrameAllocator::CheckRequestType(mfxFrameAllocRequest* request)
{
    const mfxStatus sts = BaseFrameAllocator::CheckRequestType(request);
    if (sts != MFX_ERR_NONE)
        return sts;
    return (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY) ? MFX_ERR_NONE : MFX_ERR_UNSUPPORTED;
}

mfxU64 SysMemFrameAllocator::FramePictureSize(const mfxFrameInfo& info)
{
    const mfxU64 w = static_cast<mfxU64>((info.Width + 31u) & ~31u);
    const mfxU64 h = static_cast<mfxU64>((info.Height + 31u) & ~31u);
    return BitsPerPixel(info.FourCC) * w * h / 8;
}

mfxStatus SysMemFrameAllocator::AllocImpl(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    if (!m_pBufferAllocator)
        return MFX_ERR_NOT_INITIALIZED;
    if (BitsPerPixel(request->Info.FourCC) == 0)
        return MFX_ERR_UNSUPPORTED;
    const mfxU64 bytes = FramePictureSize(request->Info) + kSysMemFrameHeaderSize;
    if (bytes > 0xFFFFFFFFull - kSysMemBufferHeaderSize)
        return MFX_ERR_MEMORY_ALLOC;

    std::vector<mfxMemId> ids;
    ids.reserve(request->NumFrameSuggested);
    for (mfxU16 i = 0; i < request->NumFrameSuggested; ++i) {
        mfxMemId mid = nullptr;
        if (m_pBufferAllocator->AllocBuffer(static_cast<mfxU32>(bytes), request->Type, &mid) != MFX_ERR_NONE)
            break;
        mfxU8* p = nullptr;
        if (m_pBufferAllocator->LockBuffer(mid, &p) != MFX_ERR_NONE) {
            m_pBufferAllocator->FreeBuffer(mid);
            break;
        }
        FrameHeader header{kFrameId, request->Info};
        std::memcpy(p, &header, sizeof header);
        m_pBufferAllocator->UnlockBuffer(mid);
        ids.push_back(mid);
    }
    if (ids.size() < request->NumFrameMin || ids.empty()) {
        for (mfxMemId mid : ids)
            m_pBufferAllocator->FreeBuffer(mid);
        return MFX_ERR_MEMORY_ALLOC;
    }
    response->mids = new (std::nothrow) mfxMemId[ids.size()];
    if (!response->mids) {
        for (mfxMemId mid : ids)
            m_pBufferAllocator->FreeBuffer(mid);
        return MFX_ERR_MEMORY_ALLOC;
    }
    std::memcpy(response->mids, ids.data(), ids.size() * sizeof(mfxMemId));
    response->NumFrameActual = static_cast<mfxU16>(ids.size());
    return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::LockFrame(mfxMemId mid, mfxFrameData* ptr)
{
    if (!m_pBufferAllocator)
        return MFX_ERR_NOT_INITIALIZED;
    if (!ptr)
        return MFX_ERR_NULL_PTR;
    mfxU8* p = nullptr;
    mfxStatus sts = m_pBufferAllocator->LockBuffer(mid, &p);
    if (sts != MFX_ERR_NONE)
        return sts;
    FrameHeader header;
    std::memcpy(&header, p, sizeof header);
    if (header.id != kFrameId) {
        m_pBufferAllocator->UnlockBuffer(mid);
        return MFX_ERR_INVALID_HANDLE;
    }
    const mfxU32 w = (header.info.Width + 31u) & ~31u;
    const mfxU32 h = (header.info.Height + 31u) & ~31u;
    mfxU8* base = p + kSysMemFrameHeaderSize;
    mfxU32 pitch = w;
    switch (header.info.FourCC) {
    case MFX_FOURCC_NV12:
        ptr->Y = base;
        ptr->U = base + w * h;
        ptr->V = ptr->U + 1;
        break;
    case MFX_FOURCC_YV12:
        ptr->Y = base;
        ptr->V = base + w * h;
        ptr->U = ptr->V + (w / 2) * (h / 2);
        break;
    case MFX_FOURCC_YUY2:
        pitch = 2 * w;
        ptr->Y = base;
        ptr->U = base + 1;
        ptr->V = base + 3;
        break;
    case MFX_FOURCC_RGB3:
        pitch = 3 * w;
        ptr->B = base;
        ptr->G = base + 1;
        ptr->R = base + 2;
        break;
    case MFX_FOURCC_RGB4:
        pitch = 4 * w;
        ptr->B = base;
        ptr->G = base + 1;
        ptr->R = base + 2;
        ptr->A = base + 3;
        break;
    default:
        m_pBufferAllocator->UnlockBuffer(mid);
        return MFX_ERR_UNSUPPORTED;
    }
    ptr->PitchHigh = static_cast<mfxU16>(pitch >> 16);
    ptr->PitchLow = static_cast<mfxU16>(pitch & 0xFFFF);
    return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::UnlockFrame(mfxMemId mid, mfxFrameData* ptr)
{
    if (!m_pBufferAllocator)
        return MFX_ERR_NOT_INITIALIZED;
    const mfxStatus sts = m_pBufferAllocator->UnlockBuffer(mid);
    if (sts != MFX_ERR_NONE)
        return sts;
    if (ptr) {
        ptr->PitchHigh = 0;
        ptr->PitchLow = 0;
        ptr->Y = nullptr;
        ptr->U = nullptr;
        ptr->V = nullptr;
        ptr->A = nullptr;
    }
    return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::GetFrameHDL(mfxMemId, mfxHDL*) { return MFX_ERR_UNSUPPORTED; }

mfxStatus SysMemFrameAllocator::ReleaseResponse(mfxFrameAllocResponse* response)
{
    if (!response)
        return MFX_ERR_NULL_PTR;
    if (!m_pBufferAllocator)
        return MFX_ERR_NOT_INITIALIZED;
    mfxStatus first = MFX_ERR_NONE;
    if (response->mids) {
        for (mfxU16 i = 0; i < response->NumFrameActual; ++i) {
            const mfxStatus sts = m_pBufferAllocator->FreeBuffer(response->mids[i]);
            if (first == MFX_ERR_NONE)
                first = sts;
        }
    }
    delete[] response->mids;
    response->mids = nullptr;
    response->NumFrameActual = 0;
    return first;
}

mfxStatus CreateSysMemFrameAllocator(std::unique_ptr<SysMemFrameAllocator>* allocator)
{
    allocator->reset(new (std::nothrow) SysMemFrameAllocator());
    if (!*allocator)
        return MFX_ERR_MEMORY_ALLOC;
    return (*allocator)->Init(nullptr);
}

mfxStatus AllocLockedSurfaces(MFXFrameAllocator& allocator, mfxFrameAllocRequest& request,
                              mfxFrameAllocResponse& response, std::vector<mfxFrameSurface1>& surfaces)
{
    mfxStatus sts = allocator.Alloc(allocator.pthis, &request, &response);
    if (sts != MFX_ERR_NONE)
        return sts;
    surfaces.assign(response.NumFrameActual, mfxFrameSurface1{});
    for (mfxU16 i = 0; i < response.NumFrameActual; ++i) {
        mfxFrameSurface1& s = surfaces[i];
        s.Info = request.Info;
        s.Data.MemId = response.mids[i];
        sts = allocator.Lock(allocator.pthis, s.Data.MemId, &s.Data);
        if (sts != MFX_ERR_NONE)
            return sts;
    }
    return MFX_ERR_NONE;
}
