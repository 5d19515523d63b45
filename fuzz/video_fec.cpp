// Received video and erasure-code packets into the receive-side video error correction. The input is a
// run of records: one byte of clock step (4 ms units), a little-endian u16 frame length, then that many
// bytes of a relay frame. VIDEO_STREAM and VIDEO_STREAM2 frames are filed as video packets, FEC_DATA
// frames as erasure-code packets; the restored packets are collected after every record, as the
// media-session client does, and written back as frames.
#include "avsctrl/errorcorrection/VideoStreamDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DWORD now = 1;
    // The client's group wait and age limit.
    VideoStreamDecoder decoder(100, 1000, [&now] { return now; });
    size_t pos = 0;
    while (size - pos >= 3) {
        now += DWORD(data[pos]) * 4;
        size_t length = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
        pos += 3;
        if (length > size - pos)
            length = size - pos;
        CObjPtr<CAvsMsg> msg = CAvsMsg::Create(data + pos, DWORD(length));
        pos += length;
        if (!msg)
            continue;
        switch (msg->GetType()) {
        case AVSMSGID_VIDEO_STREAM:
        case AVSMSGID_VIDEO_STREAM2:
            decoder.AddStreamPacket(VideoPacketPtr(static_cast<CAvsMsg_VIDEO_STREAM*>(msg.Get())));
            break;
        case AVSMSGID_FEC_DATA:
            decoder.AddFecPacket(FecPacketPtr(static_cast<CAvsMsg_FEC_DATA*>(msg.Get())));
            break;
        default:
            continue;
        }
        for (const VideoPacketPtr& p : decoder.GetRestoredPackets()) {
            if (p->m_payload.GetLength() > CIoBuffer::kBlockSize)
                std::abort(); // a rebuilt payload never passes its block
            BYTE out[CIoBuffer::kBlockSize * 2];
            DWORD written = 0;
            if (!p->Write(out, sizeof out, written))
                std::abort(); // a rebuilt packet always fits a frame
        }
    }
    return 0;
}
