#include "vcall/VCUser.h"

#include "vcall/VCUserBitmap.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "platform/threads/Tick.h"
#include "platform/win/BitmapInfo.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"

#include <cstring>
#include <memory>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// The type code of the black frame that stands in while no frame is received.
constexpr int kClearedFrameType = 8;
constexpr int kClearedFrameFormat = 3;

} // namespace

CVCUser::CVCUser(const std::u16string& id) : m_Id(id) { ClearFrame(); }

void CVCUser::SetFrame(CVideoFrame* decoded, CVideoFrame* encoded)
{
    CObjPtr<CVideoFrame> keepDecoded(decoded);
    CObjPtr<CVideoFrame> keepEncoded(encoded);
    CObjPtr<CVideoFrame> reference;
    {
        CriticalSectionLock g(m_FrameLock);
        if (decoded) {
            if (m_pFrame && m_pFrame->m_nFormat != decoded->m_nFormat)
                m_nRecCodec = -1;
            // A frame without a size is dropped with its encoded frame: nothing stored, nothing recorded.
            if (decoded->m_nWidth == 0 || decoded->m_nHeight == 0)
                return;
            m_pFrame = keepDecoded;
            m_bNewFrame.exchange(1);
            // The first frame after none ends the picture that stood in for the video: the status is
            // drawn again.
            if (m_bNoFrame != 0)
                m_bChanged.exchange(1);
            m_bNoFrame = 0;
            if (!m_bVideoSuspended.load()) {
                if (m_bVideoResuming.load())
                    m_bChanged.exchange(1);
                m_bVideoResuming.store(0);
            }
        }
        if (m_bNoFrame == 0)
            reference = m_pFrame;
    }
    // The frame lock is left before the recording lock is taken.
    if (encoded) {
        CRecWriteLock rec;
        RecordFrame(rec.Data(), rec.Index(), encoded, reference.Get(), false, rec.UserKey(this));
    }
}

CObjPtr<CVideoFrame> CVCUser::GetVideoFrame()
{
    CriticalSectionLock g(m_FrameLock);
    return m_pFrame;
}

void CVCUser::ClearFrame()
{
    CObjPtr<CVideoFrame> black(new CVideoFrame(CVideoFrame::FullPicture{}));
    black->m_nType = kClearedFrameType;
    black->SetFormat(kClearedFrameFormat);
    if (black->m_pData)
        std::memset(black->m_pData, 0, black->m_dwSize);
    {
        CriticalSectionLock g(m_FrameLock);
        m_pFrame = black;
        m_bNoFrame = 1;
        m_bNewFrame.exchange(1);
        m_bChanged.exchange(1);
        m_nRecCodec = -1;
    }
    CRecWriteLock rec;
    RecordFrame(rec.Data(), rec.Index(), nullptr, nullptr, false, rec.UserKey(this));
}

namespace {

// A frame claiming more bytes than its buffer holds is not written (it would read past the buffer).
bool FitsItsBuffer(const CVideoFrame& frame)
{
    if (frame.m_dwSize <= frame.m_dwCapacity)
        return true;
    LogWrite(VC_LOG(LOG_ERROR), u"VCALL: frame of %u bytes in a buffer of %u not recorded", unsigned(frame.m_dwSize),
             unsigned(frame.m_dwCapacity));
    return false;
}

} // namespace

void CVCUser::RecordFrame(IRecOutputStream* data, IRecOutputStream* index, CVideoFrame* encoded,
                          CVideoFrame* decoded, bool noStopRecord, DWORD userKey)
{
    bool codecChanged = false;
    int previousCodec;
    {
        CriticalSectionLock g(m_FrameLock);
        previousCodec = m_nRecCodec;
        if (encoded && encoded->m_nType != m_nRecCodec) {
            m_nRecCodec = encoded->m_nType;
            codecChanged = true;
        }
        if (data && !encoded && decoded && m_nRecCodec == -1)
            m_nRecCodec = enVC_VP8;
    }
    if (!data)
        return;
    if (encoded) {
        if (codecChanged && previousCodec != -1)
            WriteFrameRecord(data, index, kCodecChange, -1, nullptr, 0, userKey, decoded,
                             DWORD(encoded->m_qwTimeStamp), 0);
        if (!FitsItsBuffer(*encoded))
            return;
        WriteFrameRecord(data, index, kEncodedFrame, encoded->m_nFormat, encoded->m_pData, encoded->m_dwSize,
                         userKey, decoded, DWORD(encoded->m_qwTimeStamp), encoded->m_bFlags);
    } else if (decoded) {
        if (!FitsItsBuffer(*decoded))
            return;
        WriteFrameRecord(data, index, kDecodedFrame, decoded->m_nFormat, decoded->m_pData, decoded->m_dwSize,
                         userKey, decoded, DWORD(decoded->m_qwTimeStamp), decoded->m_bFlags);
    } else if (!noStopRecord) {
        WriteFrameRecord(data, index, kVideoStopped, -1, nullptr, 0, userKey, nullptr, GetTickCount(), 0);
    }
}

namespace {

DWORD FourCC(char a, char b, char c, char d)
{
    return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

DWORD FourCCOfType(const CVideoFrame* frame)
{
    if (!frame)
        return 0;
    switch (frame->m_nType) {
    case 4: return FourCC('Y', 'V', '1', '2');
    case 5: return FourCC('Y', 'U', 'Y', '2');
    case 7: return FourCC('I', '4', '2', '0');
    case 10: return FourCC('U', 'Y', 'V', 'Y');
    default: return 0;
    }
}

void PutDword(BYTE*& at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        *at++ = BYTE(value >> (8 * i));
}

} // namespace

void CVCUser::WriteFrameRecord(IRecOutputStream* data, IRecOutputStream* index, DWORD kind, int formatIndex,
                               const BYTE* bytes, DWORD size, DWORD userKey, const CVideoFrame* decoded,
                               DWORD time, BYTE flags)
{
    CRecWriteLock rec;
    const DWORD fourcc = FourCCOfType(decoded);
    const int codec = GetRecCodec();
    if (kind == kDecodedFrame) {
        // Stored only encoded: one key frame from a one-shot encoder of the recording's codec.
        int width = 0, height = 0;
        GetVideoFormatSize(formatIndex, width, height);
        BITMAPINFOHEADER header;
        header.biWidth = width;
        header.biHeight = height;
        header.biCompression = fourcc;
        header.biBitCount = fourcc == 0 ? 24 : (decoded->m_nType == 5 || decoded->m_nType == 10) ? 16 : 12;
        header.biSizeImage = size;
        std::unique_ptr<CVideoEncoder> encoder(CreateVideoEncoder(codec, codec == 1));
        const BYTE* out = nullptr;
        DWORD outSize = 0;
        int key = 1;
        if (!encoder || !encoder->Init(&header, 0, 1024, 20, 100) ||
            !encoder->Encode(bytes, size, &out, &outSize, &key))
            SYSUtils::RaiseHResult(E_FAIL);
        WriteFrameRecord(data, index, kEncodedFrame, formatIndex, out, outSize, userKey, decoded, time, flags);
        return;
    }
    if (!data)
        return;
    BYTE head[30];
    BYTE* at = head;
    PutDword(at, time);
    *at++ = kFrameRecordType;
    PutDword(at, userKey);
    PutDword(at, kind);
    PutDword(at, DWORD(codec));
    PutDword(at, fourcc);
    PutDword(at, DWORD(formatIndex));
    PutDword(at, size);
    *at++ = flags;
    if (index) {
        BYTE position[4];
        BYTE* p = position;
        PutDword(p, data->GetStreamPosition());
        index->Write(position, 4);
    }
    data->Write(head, sizeof head);
    if (size && bytes)
        data->Write(bytes, size);
}

void CVCUser::RecordCurrentFrame(IRecOutputStream* data, IRecOutputStream* index, DWORD userKey)
{
    CObjPtr<CVideoFrame> copy;
    {
        CriticalSectionLock g(m_FrameLock);
        if (m_bNoFrame != 0 || !m_pFrame)
            return;
        copy = new CVideoFrame;
        copy->m_nType = m_pFrame->m_nType;
        copy->SetFormat(m_pFrame->m_nFormat);
        if (m_pFrame->m_dwSize <= m_pFrame->m_dwCapacity)
            copy->Append(m_pFrame->m_pData, m_pFrame->m_dwSize);
        copy->m_qwTimeStamp = timeGetTime();
    }
    RecordFrame(data, index, nullptr, copy.Get(), true, userKey);
}

void CVCUser::SetNoFrame(DWORD value)
{
    CriticalSectionLock lock(m_FrameLock);
    m_bNoFrame = value;
}

bool CVCUser::HasFrame() const
{
    CriticalSectionLock g(m_FrameLock);
    return m_bNoFrame == 0;
}

int CVCUser::GetRecCodec() const
{
    CriticalSectionLock g(m_FrameLock);
    return m_nRecCodec;
}

bool CVCUser::IsVideoActive() const
{
    return !m_Status.VideoBlocked() && !m_Status.LeftCall() && !m_bVideoSuspended.load() &&
           !m_bVideoResuming.load() && !m_bVideoPaused.load() && !(m_Status.SharingFlags() & 1) &&
           !IsWatchTogetherUser();
}

bool CVCUser::CanShowVideo() const
{
    BYTE mutual;
    {
        CriticalSectionLock g(m_StateLock);
        mutual = m_bMutualContact;
    }
    return m_Status.CameraPresent() && m_Status.CameraState() != 0 && !m_Status.VideoBlocked() &&
           !m_Status.LeftCall() && !m_bVideoSuspended.load() && !m_bVideoResuming.load() &&
           !m_bVideoPaused.load() && mutual;
}

std::u16string CVCUser::GetDisplayName() const
{
    if (IsWatchTogetherUser())
        return {};
    CriticalSectionLock g(m_StateLock);
    return m_DisplayName.empty() ? u"Unknown" : m_DisplayName;
}

std::u16string GetVCUserId(const CVCUser* user) { return user ? user->GetId() : u"(none)"; }

void CVCUser::GetRecordedState(RecParticipantState& out) const
{
    CriticalSectionLock lock(m_StateLock);
    out.id = m_Id;
    {
        CriticalSectionLock frame(m_FrameLock);
        out.state1 = m_bNoFrame;
    }
    out.state2 = m_bStatusBit0.load();
    out.bytes3 = {m_bVideoSuspended.load(), m_bVideoResuming.load(), m_bVideoPaused.load()};
    out.bytes2 = {m_bClientUp.load(), m_bClientUpMode.load()};
    out.flagBlock = m_Status.Bytes();
    out.state3 = m_nAux.load();
    // The social-contact flag is the one of the seven that is not recorded.
    out.flags6 = {m_bSelf, m_bPhoneContact, m_bPhoneNumber, m_bPrivacyFlag, m_bMutualContact, m_bIsContact};
    out.name = m_DisplayName;
    out.state4 = static_cast<DWORD>(m_nPhoneKind);
    out.state5 = 0; // no field of the participant holds the last word
}

void CVCUser::SetRecordedState(const RecParticipantState& in)
{
    CriticalSectionLock lock(m_StateLock);
    {
        CriticalSectionLock frame(m_FrameLock);
        m_bNoFrame = in.state1;
    }
    m_bStatusBit0.store(in.state2);
    m_bVideoSuspended.store(in.bytes3[0]);
    m_bVideoResuming.store(in.bytes3[1]);
    m_bVideoPaused.store(in.bytes3[2]);
    m_bClientUp.store(in.bytes2[0]);
    m_bClientUpMode.store(in.bytes2[1]);
    CVCUserStatus status;
    for (size_t i = 0; i < CVCUserStatus::kSize; ++i)
        status.SetByte(i, in.flagBlock[i]);
    m_Status = status;
    m_nAux.store(in.state3);
    m_bSelf = in.flags6[0];
    m_bPhoneContact = in.flags6[1];
    m_bPhoneNumber = in.flags6[2];
    m_bPrivacyFlag = in.flags6[3];
    m_bMutualContact = in.flags6[4];
    m_bIsContact = in.flags6[5];
    m_DisplayName = in.name;
    m_nPhoneKind = static_cast<int32_t>(in.state4);
    if (in.pictureFollows)
        ReloadPicture(in.picture.IsEmpty() ? nullptr : std::make_unique<CVCUserBitmap>(in.picture.GetCore()));
}
