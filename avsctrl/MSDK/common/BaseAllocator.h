// The frame and buffer allocator records through which the Media SDK obtains picture memory, as C++
// objects: each record's callbacks forward to the virtual operation of the same role on the object.
#pragma once

#include <mfx/mfxvideo.h>

#include <list>

// The base of the parameter objects an allocator's Init takes.
struct mfxAllocatorParams {
    virtual ~mfxAllocatorParams() = default;
};

class MFXFrameAllocator : public mfxFrameAllocator {
public:
    MFXFrameAllocator();
    virtual ~MFXFrameAllocator() = default;
    MFXFrameAllocator(const MFXFrameAllocator&) = delete;
    MFXFrameAllocator& operator=(const MFXFrameAllocator&) = delete;

    virtual mfxStatus Init(mfxAllocatorParams* params) = 0;
    virtual mfxStatus Close() = 0;
    virtual mfxStatus AllocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) = 0;
    virtual mfxStatus LockFrame(mfxMemId mid, mfxFrameData* ptr) = 0;
    virtual mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* ptr) = 0;
    virtual mfxStatus GetFrameHDL(mfxMemId mid, mfxHDL* handle) = 0;
    virtual mfxStatus FreeFrames(mfxFrameAllocResponse* response) = 0;

private:
    static mfxStatus MFX_CDECL Alloc_(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response);
    static mfxStatus MFX_CDECL Lock_(mfxHDL pthis, mfxMemId mid, mfxFrameData* ptr);
    static mfxStatus MFX_CDECL Unlock_(mfxHDL pthis, mfxMemId mid, mfxFrameData* ptr);
    static mfxStatus MFX_CDECL GetHDL_(mfxHDL pthis, mfxMemId mid, mfxHDL* handle);
    static mfxStatus MFX_CDECL Free_(mfxHDL pthis, mfxFrameAllocResponse* response);
};

class MFXBufferAllocator : public mfxBufferAllocator {
public:
    MFXBufferAllocator();
    virtual ~MFXBufferAllocator() = default;
    MFXBufferAllocator(const MFXBufferAllocator&) = delete;
    MFXBufferAllocator& operator=(const MFXBufferAllocator&) = delete;

    virtual mfxStatus AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid) = 0;
    virtual mfxStatus LockBuffer(mfxMemId mid, mfxU8** ptr) = 0;
    virtual mfxStatus UnlockBuffer(mfxMemId mid) = 0;
    virtual mfxStatus FreeBuffer(mfxMemId mid) = 0;

private:
    static mfxStatus MFX_CDECL Alloc_(mfxHDL pthis, mfxU32 nbytes, mfxU16 type, mfxMemId* mid);
    static mfxStatus MFX_CDECL Lock_(mfxHDL pthis, mfxMemId mid, mfxU8** ptr);
    static mfxStatus MFX_CDECL Unlock_(mfxHDL pthis, mfxMemId mid);
    static mfxStatus MFX_CDECL Free_(mfxHDL pthis, mfxMemId mid);
};

// The bookkeeping every frame allocator shares: the responses it handed out, and one allocation shared
// by every request for external decoder frames, counted by reference.
class BaseFrameAllocator : public MFXFrameAllocator {
public:
    BaseFrameAllocator() = default;
    ~BaseFrameAllocator() override = default;

    mfxStatus Close() override;
    mfxStatus AllocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;
    mfxStatus FreeFrames(mfxFrameAllocResponse* response) override;

protected:
    // Two responses are the same when both list frames, with equal first ids and equal counts.
    static bool IsSame(const mfxFrameAllocResponse& a, const mfxFrameAllocResponse& b);
    virtual mfxStatus CheckRequestType(mfxFrameAllocRequest* request);
    virtual mfxStatus ReleaseResponse(mfxFrameAllocResponse* response) = 0;
    virtual mfxStatus AllocImpl(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) = 0;

private:
    std::list<mfxFrameAllocResponse> m_responses;
    mfxFrameAllocResponse m_decoderResponse{};
    mfxU32 m_decoderRefCount = 0;
};
