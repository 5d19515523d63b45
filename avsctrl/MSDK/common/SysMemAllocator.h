// Frame and buffer allocators in system memory: every frame is one buffer that starts with a 96-byte
// frame header ('FRME' and the frame information) and continues with the picture; every buffer is one
// block that starts with a 32-byte header ('BUFF', data size, memory type).
#pragma once

#include "avsctrl/MSDK/common/BaseAllocator.h"

#include <memory>
#include <vector>

inline constexpr mfxU32 kSysMemBufferHeaderSize = 32;
inline constexpr mfxU32 kSysMemFrameHeaderSize = 96;

class SysMemBufferAllocator : public MFXBufferAllocator {
public:
    SysMemBufferAllocator() = default;
    ~SysMemBufferAllocator() override = default;

    mfxStatus AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid) override;
    mfxStatus LockBuffer(mfxMemId mid, mfxU8** ptr) override;
    mfxStatus UnlockBuffer(mfxMemId mid) override;
    mfxStatus FreeBuffer(mfxMemId mid) override;
};

// Parameters of a SysMemFrameAllocator that takes its buffers from an allocator of the caller's.
struct SysMemAllocatorParams : mfxAllocatorParams {
    MFXBufferAllocator* pBufferAllocator = nullptr;
};

class SysMemFrameAllocator : public BaseFrameAllocator {
public:
    SysMemFrameAllocator() = default;
    ~SysMemFrameAllocator() override;

    // Without parameters the allocator makes and owns its own buffer allocator.
    mfxStatus Init(mfxAllocatorParams* params) override;
    mfxStatus Close() override;
    mfxStatus LockFrame(mfxMemId mid, mfxFrameData* ptr) override;
    mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* ptr) override;
    mfxStatus GetFrameHDL(mfxMemId mid, mfxHDL* handle) override;

    // Bytes of the picture of a frame (without its header): 0 for a FourCC the allocator does not make.
    static mfxU64 FramePictureSize(const mfxFrameInfo& info);

protected:
    mfxStatus CheckRequestType(mfxFrameAllocRequest* request) override;
    mfxStatus ReleaseResponse(mfxFrameAllocResponse* response) override;
    mfxStatus AllocImpl(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;

private:
    MFXBufferAllocator* m_pBufferAllocator = nullptr;
    std::unique_ptr<MFXBufferAllocator> m_ownedBufferAllocator;
};

// A new system-memory frame allocator with its own buffer allocator, in `*allocator`.
mfxStatus CreateSysMemFrameAllocator(std::unique_ptr<SysMemFrameAllocator>* allocator);

// Allocates the frames of `request` and makes one surface per frame, each locked at once and for its
// whole life so that it keeps its plane pointers.
mfxStatus AllocLockedSurfaces(MFXFrameAllocator& allocator, mfxFrameAllocRequest& request,
                              mfxFrameAllocResponse& response, std::vector<mfxFrameSurface1>& surfaces);
