// The Intel Media SDK calls the hardware H.264 code makes, gathered in one table of function pointers.
// The table normally points at the SDK's dispatcher (libmfx); a test installs a table of its own to play
// the SDK's answers, since no machine without an Intel graphics device can run the real one.
#pragma once

#include <mfx/mfxvideo.h>

struct MfxApi {
    // Sessions
    mfxStatus (*Init)(mfxIMPL impl, mfxVersion* ver, mfxSession* session);
    mfxStatus (*Close)(mfxSession session);
    mfxStatus (*QueryVersion)(mfxSession session, mfxVersion* version);
    mfxStatus (*SyncOperation)(mfxSession session, mfxSyncPoint syncp, mfxU32 wait);
    // Decoding
    mfxStatus (*DecodeHeader)(mfxSession session, mfxBitstream* bs, mfxVideoParam* par);
    mfxStatus (*DecodeQuery)(mfxSession session, mfxVideoParam* in, mfxVideoParam* out);
    mfxStatus (*DecodeQueryIOSurf)(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request);
    mfxStatus (*DecodeInit)(mfxSession session, mfxVideoParam* par);
    mfxStatus (*DecodeClose)(mfxSession session);
    mfxStatus (*DecodeFrameAsync)(mfxSession session, mfxBitstream* bs, mfxFrameSurface1* work,
                                  mfxFrameSurface1** out, mfxSyncPoint* syncp);
    // Encoding
    mfxStatus (*EncodeQueryIOSurf)(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request);
    mfxStatus (*EncodeInit)(mfxSession session, mfxVideoParam* par);
    mfxStatus (*EncodeReset)(mfxSession session, mfxVideoParam* par);
    mfxStatus (*EncodeClose)(mfxSession session);
    mfxStatus (*EncodeGetVideoParam)(mfxSession session, mfxVideoParam* par);
    mfxStatus (*EncodeFrameAsync)(mfxSession session, mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface,
                                  mfxBitstream* bs, mfxSyncPoint* syncp);
    // Video pre-processing
    mfxStatus (*VppQueryIOSurf)(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest request[2]);
    mfxStatus (*VppInit)(mfxSession session, mfxVideoParam* par);
    mfxStatus (*VppClose)(mfxSession session);
    mfxStatus (*VppRunFrameAsync)(mfxSession session, mfxFrameSurface1* in, mfxFrameSurface1* out,
                                  mfxExtVppAuxData* aux, mfxSyncPoint* syncp);
};

// The table in use.
const MfxApi& Mfx();
// Installs `api` (null: the dispatcher's again); returns the table that was in use. The table must outlive
// its use; install it before any session is opened and keep it until every session is closed.
const MfxApi* SetMfxApi(const MfxApi* api);
