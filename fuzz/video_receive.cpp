// Received video packets into a render and its release, as the receive path feeds them: the frame
// queue, the release rule and the decoders. The input is a run of records (fuzz/RelayRecords.h): the
// control byte's low 3 bits are how many release attempts follow the record, bit 3 marks the packet as
// restored by error correction, bit 4 gives the attempts a clock of the played sound (its value from
// the upper bits) instead of none. VIDEO_STREAM2 frames go to the render; others are ignored.
#include "avsctrl/VideoRender.h"
#include "fuzz/RelayRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CObjPtr<CVideoRender> render = new CVideoRender(7, false, true);
    if (!render->StartRender(2, 21, 1, 11, nullptr, {kFourCC_I420}))
        std::abort();
    LONGLONG now = 0;
    ForEachRelayRecord(data, size, [&](BYTE control, const CObjPtr<CAvsMsg>& msg) {
        if (msg && msg->GetType() == AVSMSGID_VIDEO_STREAM2)
            render->AddPacket(static_cast<CAvsMsg_VIDEO_STREAM*>(msg.Get()), (control & 0x08) != 0);
        if (render->QueuedFrames() > VideoFrameList::kMaxNodes)
            std::abort(); // the queue never grows past its bound
        const LONGLONG clock = (control & 0x10) ? LONGLONG(control >> 5) * 100 : -1;
        for (int i = 0; i < (control & 7); i++) {
            now += 33;
            CObjPtr<CVideoFrame> coded;
            CObjPtr<CVideoFrame> decoded = render->Process(now, clock, now, coded);
            if (decoded && decoded.Get() != coded.Get() && decoded->m_dwSize == 0)
                std::abort(); // a decoded picture always carries its bytes
        }
    });
    render->StopRender();
    return 0;
}
