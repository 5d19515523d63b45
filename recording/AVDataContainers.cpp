#include "recording/AVDataContainers.h"

#include "platform/threads/Tick.h"
#include "recording/FlvWriter.h"
#include "recording/Recorder.h"
#include "recording/VideoWnd.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

[[noreturn]] void Abort() { SYSUtils::RaiseError(E_ABORT, nullptr); }

} // namespace

// ---- CAVDataContainer_FromFlv -------------------------------------------------------------------

CAVDataContainer_FromFlv::CAVDataContainer_FromFlv(CFlvReader& reader) : m_reader(reader) {}

DWORD CAVDataContainer_FromFlv::GetDuration() { return m_reader.m_nDuration; }
bool CAVDataContainer_FromFlv::HasVideo() { return m_reader.m_bHasVideo; }
bool CAVDataContainer_FromFlv::HasAudio() { return m_reader.m_bHasAudio; }
double CAVDataContainer_FromFlv::GetFrameRate() { return m_reader.m_nFrameRate; }
double CAVDataContainer_FromFlv::GetVideoDataRate() { return m_reader.m_nVideoDataRate; }
double CAVDataContainer_FromFlv::GetAudioDataRate() { return m_reader.m_nAudioDataRate; }

bool CAVDataContainer_FromFlv::ReadOne()
{
    if (m_bEnd)
        return false;
    DWORD time = 0;
    if (!m_reader.ReadTag(time, m_scratch, &m_sink)) {
        m_bEnd = true;
        return false;
    }
    if (CVMVideoFrameItem* frame = m_sink.GetFrame())
        m_ahead.emplace_back(frame);
    OnTagRead(time);
    return true;
}

CVMVideoFrameItem* CAVDataContainer_FromFlv::NextVideoFrame()
{
    m_current = nullptr;
    while (m_ahead.empty())
        if (!ReadOne())
            return nullptr;
    m_current = std::move(m_ahead.front());
    m_ahead.pop_front();
    return m_current.Get();
}

const Mp3FrameNode* CAVDataContainer_FromFlv::NextAudioFrame()
{
    if (m_bAudioOut) {
        m_audio.RemoveHead();
        m_bAudioOut = false;
    }
    while (!m_audio.Head())
        if (!ReadOne())
            return nullptr;
    m_bAudioOut = true;
    return m_audio.Head();
}

BYTE CAVDataContainer_FromFlv::GetVideoCodec()
{
    while (!m_reader.GetVideoCodec() && m_ahead.empty() && ReadOne()) {
    }
    const BYTE codec = m_reader.GetVideoCodec();
    return codec ? codec : BYTE(FlvCtx::Codec_H264);
}

CAVDataContainer_FromFlv_FromRecorder::CAVDataContainer_FromFlv_FromRecorder(CFlvReader& reader,
                                                                             volatile BYTE* cancel)
    : CAVDataContainer_FromFlv(reader), m_pCancel(cancel)
{
}

void CAVDataContainer_FromFlv_FromRecorder::OnTagRead(DWORD)
{
    if (m_pCancel && *m_pCancel)
        Abort();
}

CAVDataContainer_FromFlv_Ex::CAVDataContainer_FromFlv_Ex(CFlvReader& reader, Progress progress, Clock clock)
    : CAVDataContainer_FromFlv(reader), m_progress(std::move(progress)), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return static_cast<uint64_t>(win::TickCount64()); };
}

void CAVDataContainer_FromFlv_Ex::OnTagRead(DWORD time)
{
    if (!m_progress)
        return;
    const uint64_t now = m_clock();
    if (m_bReported && now - m_nLastReport < kProgressEveryMs)
        return;
    m_bReported = true;
    m_nLastReport = now;
    if (!m_progress(time, GetDuration()))
        Abort();
}

// ---- CAVDataContainer_Static --------------------------------------------------------------------

CAVDataContainer_Static::CAVDataContainer_Static(CRecorder& recorder, volatile BYTE* cancel)
    : CAVDataContainer_Static(recorder.AudioFrames(), recorder.VideoFrames(), recorder.GetDuration(), cancel)
{
}

CAVDataContainer_Static::CAVDataContainer_Static(const CMp3FrameList& audio, const CVMVideoBuffer& video,
                                                 DWORD duration, volatile BYTE* cancel)
    : m_audio(audio), m_video(video), m_nDuration(duration), m_pCancel(cancel)
{
    for (const Mp3FrameNode* n = audio.Head(); n; n = n->pNext)
        m_nAudioBytes += static_cast<uint64_t>(std::max<int32_t>(n->nLength, 0));
    for (size_t i = 0; i < video.GetFrameCount(); ++i)
        m_nVideoBytes += static_cast<uint64_t>(std::max<int32_t>(video.GetStoredFrame(i)->m_nSize, 0));
    m_pNextAudio = audio.Head();
}

void CAVDataContainer_Static::CheckCancel() const
{
    if (m_pCancel && *m_pCancel)
        Abort();
}

DWORD CAVDataContainer_Static::GetDuration() { return m_nDuration; }
bool CAVDataContainer_Static::HasVideo() { return m_video.GetFrameCount() > 0; }
bool CAVDataContainer_Static::HasAudio() { return m_audio.Head() != nullptr; }

double CAVDataContainer_Static::GetFrameRate()
{
    const DWORD duration = GetDuration();
    return duration ? double(m_video.GetFrameCount()) / (duration * 0.001) : 0.0;
}

double CAVDataContainer_Static::Rate(uint64_t bytes)
{
    const DWORD duration = GetDuration();
    return duration ? double(bytes) / (duration * 0.001) / 128.0 : 0.0;
}

double CAVDataContainer_Static::GetVideoDataRate() { return Rate(m_nVideoBytes); }
double CAVDataContainer_Static::GetAudioDataRate() { return Rate(m_nAudioBytes); }

CVMVideoFrameItem* CAVDataContainer_Static::NextVideoFrame()
{
    CheckCancel();
    if (m_nNextVideo >= m_video.GetFrameCount())
        return nullptr;
    return m_video.GetStoredFrame(m_nNextVideo++).Get();
}

const Mp3FrameNode* CAVDataContainer_Static::NextAudioFrame()
{
    CheckCancel();
    const Mp3FrameNode* node = m_pNextAudio;
    if (node)
        m_pNextAudio = node->pNext;
    return node;
}

BYTE CAVDataContainer_Static::GetVideoCodec()
{
    return m_video.GetCodec() == enVC_ON2VP6 ? BYTE(FlvCtx::Codec_VP6) : BYTE(FlvCtx::Codec_H264);
}

// ---- proxies ------------------------------------------------------------------------------------

CVMVideoFrameItem* CAVDataContainer_Proxy::Restamp(const CVMVideoFrameItem& frame, uint32_t time)
{
    const size_t size = frame.m_pData ? static_cast<size_t>(std::max<int32_t>(frame.m_nSize, 0)) : 0;
    if (size > m_nFrameCapacity || !m_frame->m_pData) {
        m_frame->m_pData.reset(new BYTE[size + 1]);
        m_nFrameCapacity = size;
    }
    if (size)
        std::memcpy(m_frame->m_pData.get(), frame.m_pData.get(), size);
    m_frame->m_nSize = static_cast<int32_t>(size);
    m_frame->m_nKeyFrame = frame.m_nKeyFrame;
    m_frame->m_dwTime = time;
    return m_frame.Get();
}

CAVDataContainer_AVSync::CAVDataContainer_AVSync(CAVDataContainer& inner) : CAVDataContainer_Proxy(inner)
{
    m_pFirst = inner.NextVideoFrame();
    if (!m_pFirst)
        return;
    const uint64_t first = m_pFirst->m_dwTime;
    // Audio frames that end before the first picture go.
    while (CMuxBuilder_Flv::AudioFrameTime(uint64_t(m_nDropped) + 1) < first && inner.NextAudioFrame())
        ++m_nDropped;
    m_nOffset = CMuxBuilder_Flv::AudioFrameTime(m_nDropped);
}

DWORD CAVDataContainer_AVSync::GetDuration()
{
    const DWORD duration = m_inner.GetDuration();
    return m_nOffset < duration ? duration - m_nOffset : 0;
}

CVMVideoFrameItem* CAVDataContainer_AVSync::NextVideoFrame()
{
    const CVMVideoFrameItem* frame;
    if (!m_bFirstDone) {
        m_bFirstDone = true;
        frame = m_pFirst;
    } else {
        frame = m_inner.NextVideoFrame();
    }
    if (!frame)
        return nullptr;
    // Pictures never precede the first one, so none is stamped before the sound's start.
    const uint32_t time = frame->m_dwTime >= m_nOffset ? frame->m_dwTime - m_nOffset : 0;
    return Restamp(*frame, time);
}

// ---- the recorder's export ----------------------------------------------------------------------

void WriteRecorderFlv(CRecorder& recorder, const std::u16string& subject, SYSUtils::IStreamSeq* out,
                      volatile BYTE* cancel)
{
    std::unique_ptr<CAVDataContainer> container;
    if (CFlvReader* reader = recorder.MessageReader()) {
        reader->Seek(0);
        container = std::make_unique<CAVDataContainer_FromFlv_FromRecorder>(*reader, cancel);
    } else {
        container = std::make_unique<CAVDataContainer_Static>(recorder, cancel);
    }
    WriteFlvFile(*container, CVideoWnd::kWidth, CVideoWnd::kHeight, out, subject);
}
