// The AV data containers: an FLV file read through CFlvReader (plain, cancellable for the recorder's
// export, with progress for saving a recorded call), the recorder's recording in memory, and filters
// over another container (a plain proxy, and the one that trims the sound to start with the picture).
// WriteRecorderFlv exports the recorder's message through the fitting one.
#pragma once

#include "recording/AVDataContainer.h"
#include "recording/FlvMediaSink.h"
#include "runtime/Streams.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class CRecorder;

// An open FLV file. Audio and video may be drawn at different paces: what is read for one stream
// waits in memory for the other (video frames in a read-ahead queue, MP3 frames in the audio queue).
// The numbers are the reader's metadata; the stream flags those of the file header.
class CAVDataContainer_FromFlv : public CAVDataContainer {
public:
    // `reader` must be open and positioned where reading starts; it is not owned.
    explicit CAVDataContainer_FromFlv(CFlvReader& reader);

    DWORD GetDuration() override;
    bool HasVideo() override;
    bool HasAudio() override;
    double GetFrameRate() override;
    double GetVideoDataRate() override;
    double GetAudioDataRate() override;
    CVMVideoFrameItem* NextVideoFrame() override;
    const Mp3FrameNode* NextAudioFrame() override;
    // The file's codec: read ahead to the first video tag when none was read yet.
    BYTE GetVideoCodec() override;

    // Video frames read ahead and not yet handed out.
    size_t PendingVideoFrames() const { return m_ahead.size(); }

protected:
    // After every tag read, with the tag's time.
    virtual void OnTagRead(DWORD time) { (void)time; }

private:
    // One tag; a video frame it gives goes to the end of the read-ahead queue. False at the end.
    bool ReadOne();

    CFlvReader& m_reader;
    CMp3FrameList m_audio;
    CFlvFrameSink m_sink{&m_audio};
    FlvCtx::Script_EntryList m_scratch;
    std::deque<CObjPtr<CVMVideoFrameItem>> m_ahead;
    CObjPtr<CVMVideoFrameItem> m_current;
    bool m_bAudioOut = false; // the audio queue's head was handed out
    bool m_bEnd = false;
};

// The recorder's message file: a set cancel byte stops the reading with E_ABORT at the next tag.
class CAVDataContainer_FromFlv_FromRecorder : public CAVDataContainer_FromFlv {
public:
    // `cancel` may be null (never cancelled); it is written by another thread and only read here.
    CAVDataContainer_FromFlv_FromRecorder(CFlvReader& reader, volatile BYTE* cancel);

protected:
    void OnTagRead(DWORD time) override;

private:
    volatile BYTE* m_pCancel;
};

// A recorded call being saved: reports the time of the tag last read at most every 100 ms; the
// report returning false stops the reading with E_ABORT.
class CAVDataContainer_FromFlv_Ex : public CAVDataContainer_FromFlv {
public:
    using Progress = std::function<bool(DWORD timeMs, DWORD durationMs)>;
    using Clock = std::function<uint64_t()>;
    static constexpr uint64_t kProgressEveryMs = 100;

    // `clock` (milliseconds) null: the tick count.
    CAVDataContainer_FromFlv_Ex(CFlvReader& reader, Progress progress, Clock clock = nullptr);

protected:
    void OnTagRead(DWORD time) override;

private:
    Progress m_progress;
    Clock m_clock;
    uint64_t m_nLastReport = 0;
    bool m_bReported = false;
};

// The recorder's recording in memory: its MP3 frames and encoded pictures, which stay the
// recorder's. A set cancel byte stops the next frame operation with E_ABORT.
class CAVDataContainer_Static : public CAVDataContainer {
public:
    // The recorder must not change its frames while the container reads them.
    CAVDataContainer_Static(CRecorder& recorder, volatile BYTE* cancel);
    // Frames kept elsewhere, with the duration of the message they make.
    CAVDataContainer_Static(const CMp3FrameList& audio, const CVMVideoBuffer& video, DWORD duration,
                            volatile BYTE* cancel);

    DWORD GetDuration() override;
    bool HasVideo() override;
    bool HasAudio() override;
    double GetFrameRate() override;
    double GetVideoDataRate() override;
    double GetAudioDataRate() override;
    CVMVideoFrameItem* NextVideoFrame() override;
    const Mp3FrameNode* NextAudioFrame() override;
    BYTE GetVideoCodec() override;

private:
    void CheckCancel() const;
    // Bytes per second / 128 (kbit of 1024 bits per second), 0 for a duration of 0.
    double Rate(uint64_t bytes);

    const CMp3FrameList& m_audio;
    const CVMVideoBuffer& m_video;
    DWORD m_nDuration;
    volatile BYTE* m_pCancel;
    uint64_t m_nAudioBytes = 0;
    uint64_t m_nVideoBytes = 0;
    size_t m_nNextVideo = 0;
    const Mp3FrameNode* m_pNextAudio = nullptr;
};

// Forwards every operation to another container (not owned). Subclasses hand changed video frames
// out through the frame object of their own.
class CAVDataContainer_Proxy : public CAVDataContainer {
public:
    explicit CAVDataContainer_Proxy(CAVDataContainer& inner) : m_inner(inner) {}

    DWORD GetDuration() override { return m_inner.GetDuration(); }
    bool HasVideo() override { return m_inner.HasVideo(); }
    bool HasAudio() override { return m_inner.HasAudio(); }
    double GetFrameRate() override { return m_inner.GetFrameRate(); }
    double GetVideoDataRate() override { return m_inner.GetVideoDataRate(); }
    double GetAudioDataRate() override { return m_inner.GetAudioDataRate(); }
    CVMVideoFrameItem* NextVideoFrame() override { return m_inner.NextVideoFrame(); }
    const Mp3FrameNode* NextAudioFrame() override { return m_inner.NextAudioFrame(); }
    BYTE GetVideoCodec() override { return m_inner.GetVideoCodec(); }

protected:
    // `frame` copied into the own frame object with the time stamp `time`.
    CVMVideoFrameItem* Restamp(const CVMVideoFrameItem& frame, uint32_t time);

    CAVDataContainer& m_inner;
    CObjPtr<CVMVideoFrameItem> m_frame{new CVMVideoFrameItem};
    size_t m_nFrameCapacity = 0;
};

// The inner container with its sound trimmed to start with the first picture: audio frames that end
// before it are dropped, and every time is moved back by the start of the first kept one, so the
// sound starts at 0 and the first picture less than one audio frame later.
class CAVDataContainer_AVSync : public CAVDataContainer_Proxy {
public:
    // Reads the first video frame and drops the audio before it at once.
    explicit CAVDataContainer_AVSync(CAVDataContainer& inner);

    DWORD GetDuration() override;
    CVMVideoFrameItem* NextVideoFrame() override;

    DWORD GetOffset() const { return m_nOffset; }
    DWORD GetDroppedAudioFrames() const { return m_nDropped; }

private:
    CVMVideoFrameItem* m_pFirst = nullptr; // held back until asked for
    bool m_bFirstDone = false;
    DWORD m_nDropped = 0;
    DWORD m_nOffset = 0;
};

// The recorder's message as an FLV file of 352 x 288 pictures: from its open message file (read from
// the start) when it holds one, else from its frames in memory. Container and writer failures, and
// E_ABORT when `cancel` becomes non-zero, raise; the output is then incomplete.
void WriteRecorderFlv(CRecorder& recorder, const std::u16string& subject, SYSUtils::IStreamSeq* out,
                      volatile BYTE* cancel);
