// Received desktop-view packets into the desktop frame manager. The input starts with the codec choice
// (its value modulo 5: VP8, H.264, VP7, VP6, a codec without decoder) and the picture width and height
// given to Start (little-endian u16 each); then records follow: a control byte, the frame number, the
// sequence number and the payload length (little-endian u16 each) and the payload. Control bits 0-2 are
// the packet's flags, bit 3 makes the packet name a picture 16 pixels wider than the started one, bit 4
// reads after the packet, bits 5-6 restart (1) or stop (2) the manager before it, as the render manager
// does on a change of size or codec and at the end of a share. Every picture read is walked whole, and
// what the manager holds stays within its budget.
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "fuzz/FuzzSupport.h"
#include "render/DesktopFrameMgr.h"

#include <cstddef>
#include <cstdint>

namespace {

WORD U16(fuzzsupport::Input& in) { return WORD(in.Byte() | in.Byte() << 8); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kCodecs[] = {enVC_VP8, enVC_H264, enVC_ON2VP7, enVC_ON2VP6, enVC_RGB24};
    fuzzsupport::Input in(data, size);
    const int codec = kCodecs[in.Byte() % 5];
    const int width = U16(in), height = U16(in);
    CObjPtr<CDesktopFrameMgr> mgr(new CDesktopFrameMgr(1));
    bool started = mgr->Start(width, height, codec);
    fuzzsupport::Check(started == mgr->IsStarted(), "Start answers whether it started");

    size_t left = size > 5 ? size - 5 : 0;
    const uint8_t* at = data + (size - left);
    while (left >= 7) {
        fuzzsupport::Input rec(at, left);
        const uint8_t control = rec.Byte();
        const WORD frame = U16(rec), seq = U16(rec);
        size_t length = U16(rec);
        at += 7;
        left -= 7;
        if (length > left)
            length = left;
        switch ((control >> 5) & 3) {
        case 1:
            started = mgr->Start(width, height, codec);
            break;
        case 2:
            mgr->Stop();
            started = false;
            break;
        default:
            break;
        }
        CObjPtr<CVideoFrame> packet(new CVideoFrame);
        packet->m_dwFrameId = DWORD(frame) << 16 | seq;
        packet->m_bFlags = control & 7;
        packet->m_nWidth = (control & 8) ? width + 16 : width;
        packet->m_nHeight = height;
        packet->m_nType = codec;
        if (length)
            packet->Append(at, DWORD(length));
        at += length;
        left -= length;
        mgr->AddPacket(packet.Get());
        fuzzsupport::Check(mgr->GetPendingFrameNumbers().size() <= CDesktopFrameMgr::kMaxFrames, "frames bounded");
        fuzzsupport::Check(mgr->GetPendingBytes() <= mgr->GetPendingBudget(), "one budget for all frames");
        fuzzsupport::Check(started || mgr->GetPendingFrameNumbers().empty(), "a stopped manager collects nothing");
        if (!(control & 0x10))
            continue;
        CObjPtr<CVideoFrame> picture = mgr->Read();
        if (!picture)
            continue;
        fuzzsupport::Check(started, "a stopped manager delivers nothing");
        fuzzsupport::Check(picture->m_nType == enVC_RGB24 && picture->m_nWidth == width && picture->m_nHeight == height,
                           "pictures of the started size and type");
        fuzzsupport::Check(uint64_t(picture->m_dwSize) == uint64_t(height) * RgbRowBytes(width, 24) &&
                               picture->m_dwSize <= picture->m_dwCapacity,
                           "a whole RGB picture");
        unsigned sum = 0;
        for (DWORD i = 0; i < picture->m_dwSize; ++i)
            sum += picture->m_pData[i];
        (void)sum;
    }
    return 0;
}
