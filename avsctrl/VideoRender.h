// One received video source's render (or the local camera's preview): the frames being collected from
// the stream's packets, the release of the next frame when enough are queued and its sound is due, and
// its decoding. Packets arrive on the stream link's threads; render jobs run on the media manager's two
// render workers; both serialise on the render lock.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrameNode.h"
#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"
#include "runtime/Stopwatch.h"

#include <memory>
#include <vector>

class CHwH264Decoder;

class CVideoRender : public CAObject {
public:
    // A front frame is released while it is less than this many ms ahead of the sound now heard.
    static constexpr LONGLONG kReleaseAheadMs = 20;
    // An incomplete front frame waits until the frame after it is this many ms overdue (a video
    // packet's check packets follow the last packet of its group, several frames later).
    static constexpr LONGLONG kIncompleteGraceMs = 200;

    // `softwareOnly` is handed to the H.264 decoder's factory.
    CVideoRender(DWORD sourceId, bool preview, bool softwareOnly);
    ~CVideoRender() override;

    // Starts taking packets of `streamId` in format `formatIndex`; false for stream id 0 or format -1,
    // and for a remote source whose VP8 decoder cannot be opened.
    virtual bool StartRender(int formatIndex, WORD streamId, WORD wallClockId, DWORD codecId, CHwH264Decoder* graph,
                             const std::vector<DWORD>& acceptedFormats);
    virtual void StopRender();
    // The picture of one coded frame: decoded H.264 or VP8, any other type as it is; none when the
    // decoder gives nothing.
    virtual CObjPtr<CVideoFrame> Decode(CVideoFrame* coded);

    // One packet of the stream; a restored packet only joins a frame already queued.
    void AddPacket(CAvsMsg_VIDEO_STREAM* packet, bool restored);
    // The next due frame, decoded, or none. `now` and `audioUpdate` are local ms, `audioClock` the
    // sender's clock time of the sound played at `audioUpdate` (-1: no clock stamp yet). `coded`
    // receives the released coded frame.
    CObjPtr<CVideoFrame> Process(LONGLONG now, LONGLONG audioClock, LONGLONG audioUpdate, CObjPtr<CVideoFrame>& coded);

    // Frames to hold before releasing: 3 with fewer than 2 frames (or no time between the oldest and the
    // newest), else about 300 ms of video at the queue's frame rate and at least 2.
    static int TargetQueueLength(size_t frames, uint64_t oldest, uint64_t newest);
    int GetTargetQueueLength();

    // Opens `decoder` for the first accepted format it writes at the size of `formatIndex`, else RGB24.
    static bool InitDecoder(CVideoDecoder* decoder, int formatIndex, const std::vector<DWORD>& acceptedFormats);

    DWORD GetSourceId() const { return m_sourceId; }
    bool IsPreview() const { return m_preview; }
    WORD GetStreamId();
    WORD GetWallClockId();
    int GetVideoFormat();
    bool IsRunning();
    bool IsWaitingForKey();
    // Whether, since the last call, the render gave up a frame or dropped one while it waits for a key
    // frame: the frames after a lost one decode over a picture this side never had, so the render
    // waits for the next key frame, and its source is to be asked for one now rather than at its
    // encoder's next periodic key frame. Clears the flag.
    bool TakeKeyFrameWanted();
    size_t QueuedFrames();
    // Frames released, and frames given up on (incomplete and overdue, after a lost frame, or while
    // waiting for a key frame), since the last call; clears both. A change of format counts as neither.
    void TakePictureCounts(DWORD& shown, DWORD& spoiled);
    bool StartFailed() const { return m_startFailed.load() != 0; }
    void SetStartFailed(bool failed) { m_startFailed = failed ? 1 : 0; }
    // Held by a render job from its release to the hand-off of the pictures, so that two jobs of one
    // render hand their frames on in the order they were released.
    CriticalSection& DeliveryLock() { return m_deliveryLock; }

private:
    // The target for the queue as it stands; the caller holds the lock.
    int TargetQueueLengthLocked() const;
    // Works the queue's target out again after a change of the queue; the caller holds the lock.
    void QueueChanged() { m_target = TargetQueueLengthLocked(); }

    void EmptyQueue();
    // Drops the front frame with a log line; `spoiled`: it counts as a picture lost to the link.
    void DropFront(const WCHAR* format, bool spoiled = true);
    bool HasH264Decoder() const { return m_h264 != nullptr; }
    // The frame's picture bytes when they are as many as its header says, else none.
    CObjPtr<CVideoFrame> PictureOf(CVideoDecoder& decoder, const CVideoFrame& coded);

    const DWORD m_sourceId;
    const bool m_preview;
    std::atomic<int> m_startFailed{0};

    CriticalSection m_deliveryLock; // before m_lock
    CriticalSection m_lock;
    int m_format = -1;
    WORD m_streamId = 0;
    DWORD m_codecId = 0;
    WORD m_wallClockId = 0;
    VideoFrameList m_queue;
    // The queue's target length, kept with the queue (a render job polls it far more often than the
    // queue changes).
    int m_target = TargetQueueLength(0, 0, 0);
    std::unique_ptr<CVideoDecoder> m_h264;
    std::unique_ptr<CVideoDecoder> m_vp8;
    CVideoDecoder* m_current = nullptr;
    std::vector<BYTE> m_h264Frame; // a received H.264 frame and its closing delimiter
    bool m_waitingForKey = true;
    bool m_keyFrameWanted = false;
    // A key frame was asked for since the last release, for an incomplete front frame overdue.
    bool m_askedForOverdue = false;
    // The frame number of the last frame released, once one was (a frame that does not follow it
    // comes after one that was lost whole).
    bool m_numbered = false;
    WORD m_lastNumber = 0;
    bool m_running = false;
    CObjPtr<CHwH264Decoder> m_graph;
    std::vector<DWORD> m_acceptedFormats;
    uint64_t m_lastReleased = 0;
    DWORD m_shown = 0;
    DWORD m_spoiled = 0;
    Stopwatch m_decodeWatch;
    StopwatchIntegrateAndIncrement m_queueWatch;
};
