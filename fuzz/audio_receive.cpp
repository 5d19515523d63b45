// Received audio and clock-stamp messages into the jitter buffer and the clocks, as the receive path
// feeds them. The input is a run of records: one control byte, a little-endian u16 frame length, then
// that many bytes of a relay frame. The control byte's low 3 bits are how many frames the speaker takes
// after the record; bit 3 turns parity recovery off; bit 4 picks 10 ms frames of 10 bytes in place of
// 20 ms frames of 32 bytes for the next buffer made. AUDIO_STREAM frames go to the jitter buffer,
// AUDIO_TIME_SYNC frames to the clocks.
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/JitterBuffer.h"
#include "avsctrl/TimeSync.h"
#include "fuzz/RelayRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class SizeOnlyDecoder : public CAudioDecoder {
public:
    SizeOnlyDecoder(int frameMs, int codedBytes) : CAudioDecoder(5, 8000, frameMs, codedBytes) {}
    bool Decode(const BYTE*, int*, float*) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SizeOnlyDecoder d20(20, 32), d10(10, 10);
    if (size < 1)
        return 0;
    JitterBuffer jb;
    // A short buffer, so that the inputs reach slot reuse.
    if (!jb.Init((data[0] & 0x10) ? static_cast<CAudioDecoder*>(&d10) : &d20, 60, 200))
        std::abort();
    CTimeSyncMap clocks;
    ForEachRelayRecord(data, size, [&](BYTE control, const CObjPtr<CAvsMsg>& msg) {
        jb.EnableParity(!(control & 0x08));
        if (msg && msg->GetType() == AVSMSGID_AUDIO_STREAM)
            jb.Receive(*static_cast<CAvsMsg_AUDIO_STREAM*>(msg.Get()));
        else if (msg && msg->GetType() == AVSMSGID_AUDIO_TIME_SYNC)
            ApplyTimeSync(clocks, *static_cast<CAvsMsg_AUDIO_TIME_SYNC*>(msg.Get()));
        for (int i = 0; i < (control & 7); i++) {
            JitterFrame* f = jb.Get();
            if (!f)
                break;
            if (f->coded.size() != jb.GetCodedBytes() || f->state < JitterFrame::kVoice ||
                f->state > JitterFrame::kLost)
                std::abort(); // every frame handed out is a whole frame of a playable state
            jb.Free(f);
        }
        jb.GetDelay();
    });
    for (size_t i = 0; i < clocks.GetCount(); i++)
        clocks.GetAt(i)->ToClock(1000);
    return 0;
}
