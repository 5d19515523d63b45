#include "avsctrl/MSDK/common/MfxUtils.h"

#include "avsctrl/MSDK/common/MfxApi.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

const char16_t* MfxStatusToString(mfxStatus status)
{
    static const char16_t* const kErrors[] = {
        u"no error or task has been completed",
        u"unknown error. ",
        u"null pointer ",
        u"undeveloped feature ",
        u"failed to allocate memory ",
        u"insufficient buffer at input/output ",
        u"invalid handle ",
        u"failed to lock the memory block ",
        u"member function called before initialization ",
        u"the specified object is not found ",
        u"expect more data at input ",
        u"expect more surface at output ",
        u"operation aborted ",
        u"lose the HW acceleration device ",
        u"incompatible video parameters ",
        u"invalid video parameters ",
        u"undefined behavior ",
        u"device operation failure ",
        u"expect more bitstream buffers at output ",
    };
    static const char16_t* const kWarnings[] = {
        u"the previous asynchronous operation is in execution ",
        u"the HW acceleration device is busy ",
        u"the video parameters are changed during decoding ",
        u"SW is used ",
        u"incompatible video parameters ",
        u"the value is saturated based on its valid range ",
        u"the value is out of valid range ",
        u"there is some more work to do ",
        u"task is waiting for resources ",
    };
    const int s = static_cast<int>(status);
    if (s <= 0 && -s < static_cast<int>(std::size(kErrors)))
        return kErrors[-s];
    if (s > 0 && s <= static_cast<int>(std::size(kWarnings)))
        return kWarnings[s - 1];
    return u"Unknown error";
}

void LogMfxError(const LogSite* site, mfxStatus status)
{
    LogWrite(site, u"Intel Media SDK error: %d - %s", static_cast<int>(status), MfxStatusToString(status));
}

mfxStatus CodecMfxFailure(mfxStatus status)
{
    LogMfxError(LOG_SITE("codc", LOG_ERROR), status);
    return status;
}

mfxStatus OpenMfxSession(bool hardwareOnly, mfxSession* session)
{
    mfxVersion version{};
    version.Major = 1;
    version.Minor = 0;
    const mfxStatus sts = Mfx().Init(hardwareOnly ? MFX_IMPL_HARDWARE : MFX_IMPL_AUTO, &version, session);
    if (sts < MFX_ERR_NONE) {
        *session = nullptr;
        return CodecMfxFailure(sts);
    }
    return MFX_ERR_NONE;
}

mfxStatus InitMfxBitstream(mfxBitstream* bs, mfxU32 size)
{
    if (!bs)
        return MFX_ERR_NULL_PTR;
    if (size == 0) {
        LogMfxError(LOG_SITE("qsvc", LOG_ERROR), MFX_ERR_NOT_INITIALIZED);
        return MFX_ERR_NOT_INITIALIZED;
    }
    WipeMfxBitstream(bs);
    bs->Data = new (std::nothrow) mfxU8[size];
    if (!bs->Data)
        return MFX_ERR_MEMORY_ALLOC;
    bs->MaxLength = size;
    return MFX_ERR_NONE;
}

mfxStatus ExtendMfxBitstream(mfxBitstream* bs, mfxU32 size)
{
    if (!bs)
        return MFX_ERR_NULL_PTR;
    if (size <= bs->MaxLength) {
        LogMfxError(LOG_SITE("qsvc", LOG_ERROR), MFX_ERR_UNSUPPORTED);
        return MFX_ERR_UNSUPPORTED;
    }
    mfxU8* data = new (std::nothrow) mfxU8[size];
    if (!data)
        return MFX_ERR_MEMORY_ALLOC;
    if (bs->Data && bs->DataLength)
        std::memmove(data, bs->Data + bs->DataOffset, bs->DataLength);
    delete[] bs->Data;
    bs->Data = data;
    bs->MaxLength = size;
    bs->DataOffset = 0;
    return MFX_ERR_NONE;
}

void WipeMfxBitstream(mfxBitstream* bs)
{
    if (!bs)
        return;
    delete[] bs->Data;
    bs->Data = nullptr;
    bs->MaxLength = 0;
    bs->DataLength = 0;
    bs->DataOffset = 0;
}

mfxStatus ConvertFrameRate(mfxF64 frameRate, mfxU32* numerator, mfxU32* denominator)
{
    if (!numerator || !denominator)
        return MFX_ERR_NULL_PTR;
    // Nearest integer, halves up.
    const auto round = [](mfxF64 v) { return std::floor(v + 0.5); };
    const mfxF64 whole = round(frameRate);
    if (std::fabs(frameRate - whole) < 0.0001) {
        *numerator = static_cast<mfxU32>(whole);
        *denominator = 1;
        return MFX_ERR_NONE;
    }
    const mfxF64 ntsc = round(frameRate * 1.001) * 1000;
    if (std::fabs(ntsc - frameRate * 1001) < 10) {
        *numerator = static_cast<mfxU32>(ntsc);
        *denominator = 1001;
        return MFX_ERR_NONE;
    }
    *numerator = static_cast<mfxU32>(round(frameRate * 10000));
    *denominator = 10000;
    return MFX_ERR_NONE;
}

mfxU16 GetFreeSurfaceIndex(const mfxFrameSurface1* pool, mfxU16 count)
{
    if (!pool)
        return kNoFreeSurface;
    for (mfxU16 i = 0; i < count; ++i) {
        if (pool[i].Data.Locked == 0)
            return i;
    }
    return kNoFreeSurface;
}

mfxU16 GetFreeSurface(const mfxFrameSurface1* pool, mfxU16 count)
{
    using namespace std::chrono;
    constexpr milliseconds kStep{10};
    constexpr milliseconds kLimit{250000};
    const auto end = steady_clock::now() + kLimit;
    for (;;) {
        const mfxU16 index = GetFreeSurfaceIndex(pool, count);
        if (index != kNoFreeSurface || !pool || steady_clock::now() >= end)
            return index;
        std::this_thread::sleep_for(kStep);
    }
}
