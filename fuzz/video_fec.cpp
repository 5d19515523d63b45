// Received video and erasure-code packets into the receive-side video error correction. The input is a
// run of records: one byte of clock step (4 ms units), a little-endian u16 frame length, then that many
// bytes of a relay frame. VIDEO_STREAM and VIDEO_STREAM2 frames are filed as video packets, FEC_DATA
// frames as erasure-code packets; the restored packets are collected after every record, as the
// media-session client does, and written back as frames.
#include "avsctrl/errorcorrection/VideoStreamDecoder.h"
#include "fuzz/RelayRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DWORD now = 1;
    // The client's group wait and age limit.
    VideoStreamDecoder decoder(100, 1000, [&now] { return now; });
    ForEachRelayRecord(data, size, [&](BYTE step, const CObjPtr<CAvsMsg>& msg) {
        now += DWORD(step) * 4;
        if (!msg)
            return;
        switch (msg->GetType()) {
        case AVSMSGID_VIDEO_STREAM:
        case AVSMSGID_VIDEO_STREAM2:
            decoder.AddStreamPacket(VideoPacketPtr(static_cast<CAvsMsg_VIDEO_STREAM*>(msg.Get())));
            break;
        case AVSMSGID_FEC_DATA:
            decoder.AddFecPacket(FecPacketPtr(static_cast<CAvsMsg_FEC_DATA*>(msg.Get())));
            break;
        default:
            return;
        }
        for (const VideoPacketPtr& p : decoder.GetRestoredPackets()) {
            if (p->m_payload.GetLength() > CIoBuffer::kBlockSize)
                std::abort(); // a rebuilt payload never passes its block
            BYTE out[CIoBuffer::kBlockSize * 2];
            DWORD written = 0;
            if (!p->Write(out, sizeof out, written))
                std::abort(); // a rebuilt packet always fits a frame
        }
    });
    return 0;
}
