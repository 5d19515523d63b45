// Received video fragments into the frame reassembly of one source. The input is a run of records: one
// control byte (bit 0: only add to frames already started; bit 1: pop the oldest frame afterwards), a
// little-endian u16 frame length, then that many bytes of a relay frame. VIDEO_STREAM and VIDEO_STREAM2
// frames are added as fragments; every complete frame is turned into a video frame, whose bytes are read.
#include "avsctrl/CodecsLib/VideoFrameNode.h"
#include "fuzz/RelayRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VideoFrameList list;
    ForEachRelayRecord(data, size, [&](uint8_t control, const CObjPtr<CAvsMsg>& msg) {
        if (!msg || (msg->GetType() != AVSMSGID_VIDEO_STREAM && msg->GetType() != AVSMSGID_VIDEO_STREAM2))
            return;
        list.Add(static_cast<CAvsMsg_VIDEO_STREAM*>(msg.Get()), control & 1);
        if (list.Size() > VideoFrameList::kMaxNodes)
            std::abort();
        for (const auto& node : list.GetNodes()) {
            if (node->GetFragmentCount() > size_t(VideoFrameNode::kMaxFragments))
                std::abort();
            if (!node->IsComplete())
                continue;
            CObjPtr<CVideoFrame> frame = node->GetVideoFrame();
            if (!frame)
                continue;
            if (frame->m_dwSize > frame->m_dwCapacity)
                std::abort();
            unsigned sum = 0;
            for (DWORD i = 0; i < frame->m_dwSize; ++i)
                sum += frame->m_pData[i];
            (void)sum;
        }
        if (control & 2)
            list.PopFront();
    });
    return 0;
}
