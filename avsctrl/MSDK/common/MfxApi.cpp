#include "avsctrl/MSDK/common/MfxApi.h"

#include <atomic>

namespace {

const MfxApi kDispatcher = {
    MFXInit,
    MFXClose,
    MFXQueryVersion,
    MFXVideoCORE_SyncOperation,
    MFXVideoDECODE_DecodeHeader,
    MFXVideoDECODE_Query,
    MFXVideoDECODE_QueryIOSurf,
    MFXVideoDECODE_Init,
    MFXVideoDECODE_Close,
    MFXVideoDECODE_DecodeFrameAsync,
    MFXVideoENCODE_QueryIOSurf,
    MFXVideoENCODE_Init,
    MFXVideoENCODE_Reset,
    MFXVideoENCODE_Close,
    MFXVideoENCODE_GetVideoParam,
    MFXVideoENCODE_EncodeFrameAsync,
    MFXVideoVPP_QueryIOSurf,
    MFXVideoVPP_Init,
    MFXVideoVPP_Close,
    MFXVideoVPP_RunFrameVPPAsync,
};

std::atomic<const MfxApi*> g_api{&kDispatcher};

} // namespace

const MfxApi& Mfx() { return *g_api.load(std::memory_order_acquire); }

const MfxApi* SetMfxApi(const MfxApi* api)
{
    return g_api.exchange(api ? api : &kDispatcher, std::memory_order_acq_rel);
}
