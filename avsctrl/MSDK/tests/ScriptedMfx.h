// A scripted Intel Media SDK for the tests: installed in place of the dispatcher's table, it plays the
// statuses a test lines up and does just enough of the SDK's work (finding the sequence header, filling
// a decoded surface, converting on the VPP, writing a coded frame) for the pipelines' loops to run.
#pragma once

#include "avsctrl/MSDK/common/MfxApi.h"

#include <mfx/mfxvideo.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace mfx_script {

struct DecodeStep {
    mfxStatus status = MFX_ERR_NONE;
    bool picture = true;      // hand the work surface back as a finished picture
    mfxU32 consume = 0xFFFFFFFF; // bytes taken from the bitstream (all by default)
    bool holdSurface = false; // the SDK keeps the work surface as a reference
};

struct EncodeStep {
    mfxStatus status = MFX_ERR_NONE;
    mfxU32 bytes = 100; // size of the coded frame
    bool sync = true;
};

struct VppStep {
    mfxStatus status = MFX_ERR_NONE;
    bool sync = true;
};

// The picture the scripted decoder writes into an NV12 surface: luma and interleaved chroma values.
inline mfxU8 LumaAt(size_t row, size_t col) { return static_cast<mfxU8>(row * 7 + col); }
inline mfxU8 ChromaAt(size_t row, size_t col) { return static_cast<mfxU8>((col & 1) ? 0x80 + row : row * 3 + col / 2); }

struct Script {
    std::vector<std::string> calls;
    // Sessions
    mfxStatus initStatus = MFX_ERR_NONE;
    mfxIMPL lastImpl = -1;
    mfxVersion lastVersion{};
    mfxVersion reported{{35, 1}};
    int openSessions = 0;
    int closesWithoutSession = 0;
    mfxStatus syncStatus = MFX_ERR_NONE;
    std::deque<mfxStatus> syncSteps; // played first, then syncStatus
    // Decoding
    mfxFrameInfo streamInfo{};
    mfxU16 decodeSuggested = 3;
    std::deque<DecodeStep> decodeSteps; // none left: -10, every byte taken
    mfxU32 headerSearches = 0;
    mfxU32 lastDecodeInput = 0; // bytes the bitstream held at the last decode call
    // Encoding
    mfxU16 encSuggested = 2;
    mfxU16 vppInSuggested = 2;
    mfxU16 vppOutSuggested = 1;
    mfxU16 bufferSizeInKB = 4000;
    std::deque<EncodeStep> encodeSteps;
    std::deque<VppStep> vppSteps;
    int encodeResets = 0;
    mfxVideoParam encParams{};
    mfxVideoParam vppParams{};
    std::vector<mfxU16> ctrlFrameTypes;  // frame type of each encode call's control; 0 without one
    std::vector<mfxU8> encodedY, encodedUV; // the cropped picture of the last surface handed to the encoder
    mfxU32 framesEncoded = 0;

    Script()
    {
        streamInfo.FourCC = MFX_FOURCC_NV12;
        streamInfo.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
        streamInfo.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
        streamInfo.Width = 640;
        streamInfo.Height = 368;
        streamInfo.CropW = 640;
        streamInfo.CropH = 360;
        streamInfo.FrameRateExtN = 30;
        streamInfo.FrameRateExtD = 1;
    }
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c == name;
        return n;
    }
};

inline Script& S()
{
    static Script script;
    return script;
}

inline mfxSyncPoint FakeSync() { return reinterpret_cast<mfxSyncPoint>(0x5A5A); }
inline mfxSession FakeSession() { return reinterpret_cast<mfxSession>(0x1234); }

inline mfxU32 PitchOf(const mfxFrameData& d) { return static_cast<mfxU32>(d.PitchHigh) << 16 | d.PitchLow; }

inline mfxStatus Init(mfxIMPL impl, mfxVersion* ver, mfxSession* session)
{
    S().calls.push_back("Init");
    S().lastImpl = impl;
    S().lastVersion = *ver;
    if (S().initStatus < MFX_ERR_NONE)
        return S().initStatus;
    *session = FakeSession();
    ++S().openSessions;
    return S().initStatus;
}
inline mfxStatus Close(mfxSession session)
{
    S().calls.push_back("Close");
    if (!session) {
        ++S().closesWithoutSession;
        return MFX_ERR_INVALID_HANDLE;
    }
    --S().openSessions;
    return MFX_ERR_NONE;
}
inline mfxStatus QueryVersion(mfxSession, mfxVersion* v)
{
    *v = S().reported;
    return MFX_ERR_NONE;
}
inline mfxStatus SyncOperation(mfxSession, mfxSyncPoint, mfxU32)
{
    S().calls.push_back("Sync");
    if (!S().syncSteps.empty()) {
        const mfxStatus sts = S().syncSteps.front();
        S().syncSteps.pop_front();
        return sts;
    }
    return S().syncStatus;
}

// Looks for a sequence parameter set (start code and NAL type 7); without one it keeps only the last
// three bytes, as the SDK does.
inline mfxStatus DecodeHeader(mfxSession, mfxBitstream* bs, mfxVideoParam* par)
{
    S().calls.push_back("DecodeHeader");
    ++S().headerSearches;
    const mfxU8* p = bs->Data + bs->DataOffset;
    for (mfxU32 i = 0; i + 3 < bs->DataLength; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == 7) {
            bs->DataOffset += i;
            bs->DataLength -= i;
            par->mfx.FrameInfo = S().streamInfo;
            return MFX_ERR_NONE;
        }
    }
    const mfxU32 keep = bs->DataLength < 3 ? bs->DataLength : 3;
    bs->DataOffset += bs->DataLength - keep;
    bs->DataLength = keep;
    return MFX_ERR_MORE_DATA;
}
inline mfxStatus DecodeQuery(mfxSession, mfxVideoParam*, mfxVideoParam*) { return MFX_ERR_NONE; }
inline mfxStatus DecodeQueryIOSurf(mfxSession, mfxVideoParam* par, mfxFrameAllocRequest* request)
{
    request->Info = par->mfx.FrameInfo;
    request->NumFrameSuggested = S().decodeSuggested;
    request->NumFrameMin = S().decodeSuggested;
    return MFX_ERR_NONE;
}
inline mfxStatus DecodeInit(mfxSession, mfxVideoParam*)
{
    S().calls.push_back("DecodeInit");
    return MFX_ERR_NONE;
}
inline mfxStatus DecodeClose(mfxSession)
{
    S().calls.push_back("DecodeClose");
    return MFX_ERR_NONE;
}
inline mfxStatus DecodeFrameAsync(mfxSession, mfxBitstream* bs, mfxFrameSurface1* work, mfxFrameSurface1** out,
                                  mfxSyncPoint* syncp)
{
    S().calls.push_back("DecodeFrameAsync");
    S().lastDecodeInput = bs->DataLength;
    if (S().decodeSteps.empty()) {
        bs->DataOffset += bs->DataLength;
        bs->DataLength = 0;
        return MFX_ERR_MORE_DATA;
    }
    const DecodeStep step = S().decodeSteps.front();
    S().decodeSteps.pop_front();
    const mfxU32 taken = step.consume < bs->DataLength ? step.consume : bs->DataLength;
    bs->DataOffset += taken;
    bs->DataLength -= taken;
    if (step.picture) {
        const mfxU32 pitch = PitchOf(work->Data);
        for (size_t r = 0; r < work->Info.Height; ++r)
            for (size_t c = 0; c < work->Info.Width; ++c)
                work->Data.Y[r * pitch + c] = LumaAt(r, c);
        for (size_t r = 0; r < work->Info.Height / 2u; ++r)
            for (size_t c = 0; c < work->Info.Width; ++c)
                work->Data.UV[r * pitch + c] = ChromaAt(r, c);
        *out = work;
        *syncp = FakeSync();
    }
    if (step.holdSurface)
        ++work->Data.Locked;
    return step.status;
}

inline mfxStatus EncodeQueryIOSurf(mfxSession, mfxVideoParam* par, mfxFrameAllocRequest* request)
{
    request->Info = par->mfx.FrameInfo;
    request->NumFrameSuggested = S().encSuggested;
    request->NumFrameMin = S().encSuggested;
    return MFX_ERR_NONE;
}
inline mfxStatus EncodeInit(mfxSession, mfxVideoParam* par)
{
    S().calls.push_back("EncodeInit");
    S().encParams = *par;
    return MFX_ERR_NONE;
}
inline mfxStatus EncodeReset(mfxSession, mfxVideoParam* par)
{
    S().calls.push_back("EncodeReset");
    ++S().encodeResets;
    S().encParams = *par;
    return MFX_ERR_NONE;
}
inline mfxStatus EncodeClose(mfxSession)
{
    S().calls.push_back("EncodeClose");
    return MFX_ERR_NONE;
}
inline mfxStatus EncodeGetVideoParam(mfxSession, mfxVideoParam* par)
{
    *par = S().encParams;
    par->mfx.BufferSizeInKB = S().bufferSizeInKB;
    return MFX_ERR_NONE;
}
inline mfxStatus EncodeFrameAsync(mfxSession, mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxBitstream* bs,
                                  mfxSyncPoint* syncp)
{
    S().calls.push_back("EncodeFrameAsync");
    S().ctrlFrameTypes.push_back(ctrl ? ctrl->FrameType : 0);
    const EncodeStep step = S().encodeSteps.empty() ? EncodeStep{} : S().encodeSteps.front();
    if (!S().encodeSteps.empty())
        S().encodeSteps.pop_front();
    if (step.status < MFX_ERR_NONE && step.status != MFX_ERR_MORE_DATA)
        return step.status;
    if (step.status == MFX_ERR_MORE_DATA)
        return step.status;
    if (bs->MaxLength - bs->DataOffset - bs->DataLength < step.bytes) {
        S().encodeSteps.push_front(step); // the same frame once the buffer has grown
        return MFX_ERR_NOT_ENOUGH_BUFFER;
    }

    const mfxFrameInfo& info = surface->Info;
    const mfxU32 pitch = PitchOf(surface->Data);
    S().encodedY.clear();
    S().encodedUV.clear();
    for (size_t r = 0; r < info.CropH; ++r)
        S().encodedY.insert(S().encodedY.end(), surface->Data.Y + (info.CropY + r) * pitch + info.CropX,
                            surface->Data.Y + (info.CropY + r) * pitch + info.CropX + info.CropW);
    for (size_t r = 0; r < info.CropH / 2u; ++r)
        S().encodedUV.insert(S().encodedUV.end(), surface->Data.UV + r * pitch,
                             surface->Data.UV + r * pitch + info.CropW / 2u * 2u);

    mfxU8* out = bs->Data + bs->DataOffset + bs->DataLength;
    const bool idr = S().framesEncoded == 0 || (ctrl && (ctrl->FrameType & MFX_FRAMETYPE_I));
    for (mfxU32 i = 0; i < step.bytes; ++i)
        out[i] = static_cast<mfxU8>(S().framesEncoded + i);
    bs->DataLength += step.bytes;
    bs->FrameType = idr ? (MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR)
                        : (MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF);
    ++S().framesEncoded;
    if (step.sync)
        *syncp = FakeSync();
    return step.status;
}

inline mfxStatus VppQueryIOSurf(mfxSession, mfxVideoParam* par, mfxFrameAllocRequest request[2])
{
    request[0].Info = par->vpp.In;
    request[0].NumFrameSuggested = S().vppInSuggested;
    request[1].Info = par->vpp.Out;
    request[1].NumFrameSuggested = S().vppOutSuggested;
    return MFX_ERR_NONE;
}
inline mfxStatus VppInit(mfxSession, mfxVideoParam* par)
{
    S().calls.push_back("VppInit");
    S().vppParams = *par;
    return MFX_ERR_NONE;
}
inline mfxStatus VppClose(mfxSession)
{
    S().calls.push_back("VppClose");
    return MFX_ERR_NONE;
}
// Converts a planar surface (the SDK's YV12 layout) into an NV12 one of the same size.
inline mfxStatus VppRunFrameAsync(mfxSession, mfxFrameSurface1* in, mfxFrameSurface1* out, mfxExtVppAuxData*,
                                  mfxSyncPoint* syncp)
{
    S().calls.push_back("VppRunFrameAsync");
    const VppStep step = S().vppSteps.empty() ? VppStep{} : S().vppSteps.front();
    if (!S().vppSteps.empty())
        S().vppSteps.pop_front();
    if (step.status == MFX_ERR_NONE) {
        const mfxU32 ip = PitchOf(in->Data);
        const mfxU32 op = PitchOf(out->Data);
        for (size_t r = 0; r < in->Info.CropH; ++r)
            std::memcpy(out->Data.Y + r * op, in->Data.Y + r * ip, in->Info.CropW);
        for (size_t r = 0; r < in->Info.CropH / 2u; ++r) {
            for (size_t c = 0; c < in->Info.CropW / 2u; ++c) {
                out->Data.UV[r * op + 2 * c] = in->Data.U[r * (ip / 2) + c];
                out->Data.UV[r * op + 2 * c + 1] = in->Data.V[r * (ip / 2) + c];
            }
        }
    }
    if (step.sync)
        *syncp = FakeSync();
    return step.status;
}

inline const MfxApi kTable = {
    Init,          Close,           QueryVersion,      SyncOperation,      DecodeHeader,     DecodeQuery,
    DecodeQueryIOSurf, DecodeInit,  DecodeClose,       DecodeFrameAsync,   EncodeQueryIOSurf, EncodeInit,
    EncodeReset,   EncodeClose,     EncodeGetVideoParam, EncodeFrameAsync, VppQueryIOSurf,   VppInit,
    VppClose,      VppRunFrameAsync,
};

// Installs the scripted SDK with a fresh script for the scope.
class ScriptedMfx {
public:
    ScriptedMfx()
    {
        S() = Script{};
        m_old = SetMfxApi(&kTable);
    }
    ~ScriptedMfx() { SetMfxApi(m_old); }
    ScriptedMfx(const ScriptedMfx&) = delete;
    ScriptedMfx& operator=(const ScriptedMfx&) = delete;
    Script& operator*() const { return S(); }
    Script* operator->() const { return &S(); }

private:
    const MfxApi* m_old = nullptr;
};

} // namespace mfx_script
