// The media manager's video: camera control for sending, encoded frames handed to the event sink on the
// one-worker encode pool, the renders of received streams and the local preview, and the render jobs
// that the 1 ms timer posts to the two-worker render pool.
#include "avsctrl/MediaMgr.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "devices/DSGraph.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"

#define MMV_SITE(level) LOG_SITE_NAMED("avsc", u"MediaMgr", level)

namespace {

// One hand-off of an encoded frame; counted while it exists.
class CVideoEncoderSenderObject : public CAObject {
public:
    CVideoEncoderSenderObject(CMediaMgr* mgr, CVideoFrame* frame) : m_mgr(mgr), m_frame(frame)
    {
        CMediaMgr::s_encodeJobs.Add();
    }
    ~CVideoEncoderSenderObject() override { CMediaMgr::s_encodeJobs.Done(); }

    CObjPtr<CMediaMgr> m_mgr;
    CObjPtr<CVideoFrame> m_frame;
};

class CVideoEncoderSenderProc : public CIoHandle {
public:
    void OnProcessCompletion(BOOL, DWORD, CObjPtr<CAObject> payload) override
    {
        if (auto* job = dynamic_cast<CVideoEncoderSenderObject*>(payload.Get()))
            job->m_mgr->RunSendJob(job->m_frame.Get());
    }
};

// One release attempt of a render; counted while it exists. It holds the render, so a source switched
// off meanwhile only stops it.
class CVideoRenderObject : public CAObject {
public:
    CVideoRenderObject(CMediaMgr* mgr, CVideoRender* render) : m_mgr(mgr), m_render(render)
    {
        CMediaMgr::s_renderJobs.Add();
    }
    ~CVideoRenderObject() override { CMediaMgr::s_renderJobs.Done(); }

    CObjPtr<CMediaMgr> m_mgr;
    CObjPtr<CVideoRender> m_render;
};

class CVideoRenderProc : public CIoHandle {
public:
    void OnProcessCompletion(BOOL, DWORD, CObjPtr<CAObject> payload) override
    {
        if (auto* job = dynamic_cast<CVideoRenderObject*>(payload.Get()))
            job->m_mgr->RunRenderJob(job->m_render.Get());
    }
};

} // namespace

// ---- Pools ----------------------------------------------------------------------------------------

void CMediaMgr::MakeVideoPools()
{
    CriticalSectionLock e(m_csEncodePool);
    CriticalSectionLock r(m_csRenderPool);
    m_pRenderPool = new CAsyncMgr(2);
    m_pRenderProc = new CVideoRenderProc;
    m_pEncodePool = new CAsyncMgr(1);
    m_pEncodeProc = new CVideoEncoderSenderProc;
}

void CMediaMgr::CreateHwDecoder()
{
    CObjPtr<CHwH264Decoder> graph = new CHwH264Decoder(this);
    if (!graph->Create())
        graph = nullptr; // no hardware decoder filter: software decoding only
    CriticalSectionLock g(m_csHwDecoder);
    m_pHwDecoder = graph;
}

std::vector<DWORD> CMediaMgr::AcceptedFormats()
{
    CriticalSectionLock g(m_csMain);
    return m_acceptedFormats;
}

// ---- Send path ------------------------------------------------------------------------------------

CVideoCapParams CMediaMgr::VideoCapParamsFrom(const CVideoOutParams* out)
{
    CVideoCapParams params;
    params.branches = CVideoCapParams::kPreviewBranch | CVideoCapParams::kCaptureBranch;
    int format = -1;
    if (out) {
        format = out->m_VideoFormat;
        params.frameRate = out->m_Value2;
        params.callerFlag = out->m_bKSStreaming;
        params.bitRate = out->m_Bitrate;
        params.encoderSpeed = static_cast<int>(out->m_ProcessorValue);
        params.codec = static_cast<int>(out->m_EncoderCodec);
    }
    GetVideoFormatSize(format, params.width, params.height);
    params.keyFrameInterval = params.frameRate * 3;
    params.acceptedFormats = AcceptedFormats();
    params.allowResize = format <= 3;
    return params;
}

bool CMediaMgr::DoVideoOutOn(CVideoOutParams* out)
{
    m_captureStarted = 1;
    const CVideoCapParams params = VideoCapParamsFrom(out);
    if (m_pCamera) {
        m_pCamera->SetVideoCapParams(params);
        m_pCamera->Run();
    }
    return true;
}

void CMediaMgr::DoVideoOutOff()
{
    if (m_captureStarted.exchange(0)) {
        if (m_pCamera)
            m_pCamera->Stop();
        if (m_pEvents)
            m_pEvents->OnVideoOutStopped();
    }
    m_wOwnVideoStreamId = 0;
}

void CMediaMgr::DoFastUpdatePicture()
{
    // The capture manager asks its thread for a key frame only while a graph is loaded.
    if (m_pCamera)
        m_pCamera->ForceKeyFrame();
    LogWrite(MMV_SITE(LOG_INFO), u"CMediaMgr::FastUpdatePicture");
}

void CMediaMgr::OnVideoFormats(const BITMAPINFOHEADER* preview, const BITMAPINFOHEADER* encoded)
{
    if (encoded) {
        m_encodedCodec = GetVideoTypeFromHeader(*encoded);
        m_encodedFormat = GetVideoFormatIndex(encoded->biWidth, encoded->biHeight);
    }
    if (preview) {
        m_previewType = GetVideoTypeFromHeader(*preview);
        m_previewFormat = GetVideoFormatIndex(preview->biWidth, preview->biHeight);
    }
    const WORD own = m_wOwnVideoStreamId.load();
    if (CObjPtr<CVideoRender> render = m_rendersByStream.Lookup(own)) {
        const bool started = render->StartRender(m_previewFormat.load(), own, 0, 0, nullptr, AcceptedFormats());
        render->SetStartFailed(!started);
    }
}

void CMediaMgr::OnCaptureState(int state)
{
    if (!m_pEvents)
        return;
    if (state == 1)
        m_pEvents->OnVideoOutReady(m_encodedFormat.load());
    else if (state == 3)
        m_pEvents->OnVideoOutReady(-1);
}

void CMediaMgr::OnCaptureFrame(int timeMs, bool keyFrame, const BYTE* data, int size)
{
    CriticalSectionLock g(m_csEncodePool);
    const int format = m_encodedFormat.load();
    if (m_wOwnVideoStreamId.load() == 0 || !m_captureStarted.load() || format == -1 || !m_pEncodePool ||
        !m_pEncodeProc || !data || size <= 0)
        return;
    const LONG queued = s_encodeJobs.Count();
    if (queued > 1)
        LogWrite(MMV_SITE(LOG_WARNING), u"VIDEO: Encoded video queue count: %ld", long(queued));
    CObjPtr<CVideoFrame> frame = new CVideoFrame;
    frame->m_nType = m_encodedCodec.load();
    frame->SetFormat(format);
    frame->m_bFlags = FF_ROTATED | (keyFrame ? FF_KEY_FRAME : 0);
    if (!frame->Append(data, DWORD(size)))
        return;
    frame->m_qwTimeStamp = DWORD(timeMs);
    auto* record = new OVERLAPPEDEX(CObjPtr<CAObject>(new CVideoEncoderSenderObject(this, frame.Get())));
    m_pEncodePool->PostStatus(m_pEncodeProc, record);
    record->Release();
}

void CMediaMgr::RunSendJob(CVideoFrame* frame)
{
    try {
        if (m_recording.load() && m_pEvents)
            if (CObjPtr<CVideoRender> own = m_rendersByStream.Lookup(m_wOwnVideoStreamId.load()))
                m_pEvents->OnVideoFrame(own->GetSourceId(), nullptr, frame);
        if (m_pEvents)
            m_pEvents->SendVideoFrame(frame);
        ++m_wVideoFrameNum;
    } catch (...) {
    }
}

// ---- Receive path ---------------------------------------------------------------------------------

CObjPtr<CVideoRender> CMediaMgr::VideoInOn(DWORD sourceId, DWORD ownClientId)
{
    CObjPtr<CVideoRender> render = m_rendersBySource.Lookup(sourceId);
    if (!render) {
        render = new CVideoRender(sourceId, sourceId == ownClientId, m_hardware.load() != 0);
        m_rendersBySource.SetAt(sourceId, render);
    }
    if (render->IsPreview()) {
        const WORD own = m_wOwnVideoStreamId.load();
        if (render->StartRender(m_previewFormat.load(), own, 0, 0, nullptr, AcceptedFormats())) {
            m_rendersByStream.SetAt(own, render);
            render->SetStartFailed(false);
        } else {
            render->SetStartFailed(true);
            m_rendersBySource.SetAt(sourceId, nullptr);
        }
    }
    return render;
}

bool CMediaMgr::OnSourceVideoOn(CAvsMsg_SOURCE_VIDEO_ON* msg)
{
    if (!msg)
        return false;
    CObjPtr<CVideoRender> render = m_rendersBySource.Lookup(msg->m_dwClientId);
    if (!render) {
        LogWrite(MMV_SITE(LOG_ERROR), u"CMediaMgr::OnSourceVideoOn failed! render for SourceID: %ld is null",
                 long(msg->m_dwClientId));
        return false;
    }
    bool started;
    {
        CriticalSectionLock g(m_csHwDecoder);
        started = render->StartRender(msg->m_wVideoFormat, msg->m_wStreamId, msg->m_wWallClockId, msg->m_dwVideoCodec,
                                      m_pHwDecoder.Get(), AcceptedFormats());
    }
    if (!started) {
        LogWrite(MMV_SITE(LOG_ERROR), u"CMediaMgr::OnSourceVideoOn StartRender failed!");
        return false;
    }
    m_rendersByStream.SetAt(msg->m_wStreamId, render);
    return true;
}

void CMediaMgr::VideoInOff(DWORD sourceId)
{
    if (CObjPtr<CVideoRender> render = m_rendersBySource.Lookup(sourceId))
        render->StopRender();
}

bool CMediaMgr::OnVideoPacket(CAvsMsg_VIDEO_STREAM* packet, bool restored)
{
    if (!packet)
        return false;
    try {
        CObjPtr<CVideoRender> render = m_rendersByStream.Lookup(packet->m_wStreamId);
        if (!render)
            return false;
        render->AddPacket(packet, restored);
        return true;
    } catch (...) {
        return false;
    }
}

void CMediaMgr::PostRenderJobs()
{
    for (const auto& entry : m_rendersByStream.Entries()) {
        if (!entry.second)
            continue;
        CObjPtr<CAsyncMgr> pool;
        CObjPtr<CIoHandle> proc;
        {
            CriticalSectionLock g(m_csRenderPool);
            pool = m_pRenderPool;
            proc = m_pRenderProc;
        }
        if (!pool || !proc)
            return;
        auto* record = new OVERLAPPEDEX(CObjPtr<CAObject>(new CVideoRenderObject(this, entry.second.Get())));
        pool->PostStatus(proc, record);
        record->Release();
    }
}

void CMediaMgr::RunRenderJob(CVideoRender* render)
{
    try {
        LONGLONG audioClock = -1, audioUpdate = -1;
        const LONGLONG play = m_playStreamTime.load();
        if (CObjPtr<CTimeSync> clock = m_timeSyncs.Lookup(render->GetWallClockId()); clock && play != -1) {
            audioClock = clock->ToClock(play);
            audioUpdate = LONGLONG(m_playUpdateTime.load());
        }
        CriticalSectionLock order(render->DeliveryLock());
        CObjPtr<CVideoFrame> coded;
        CObjPtr<CVideoFrame> decoded = render->Process(LONGLONG(timeGetTime()), audioClock, audioUpdate, coded);
        if (m_pEvents && (decoded || coded)) {
            const DWORD now = timeGetTime();
            if (decoded)
                decoded->m_dwArrivalTime = now;
            if (coded)
                coded->m_dwArrivalTime = now;
            m_pEvents->OnVideoFrame(render->GetSourceId(), decoded.Get(), coded.Get());
        }
    } catch (...) {
    }
}

void CMediaMgr::OnPreviewFrame(int, const BYTE* data, int size)
{
    try {
        const WORD own = m_wOwnVideoStreamId.load();
        const int format = m_previewFormat.load();
        if (own == 0 || !m_captureStarted.load() || format == -1 || !data || size <= 0)
            return;
        CObjPtr<CVideoRender> render = m_rendersByStream.Lookup(own);
        if (!render || !m_pEvents)
            return;
        CObjPtr<CVideoFrame> frame = new CVideoFrame;
        if (render->GetVideoFormat() != format)
            LogWrite(MMV_SITE(LOG_ERROR), u"CMediaMgr::OnPreviewFrame _videoFormat : %d != %d", render->GetVideoFormat(), format);
        frame->SetFormat(format);
        frame->m_nType = m_previewType.load();
        frame->m_bFlags = FF_ROTATED | FF_KEY_FRAME;
        if (!frame->Append(data, DWORD(size)))
            return;
        m_pEvents->OnVideoFrame(render->GetSourceId(), frame.Get(), nullptr);
    } catch (...) {
    }
}

void CMediaMgr::OnDecodedFrame(const BITMAPINFOHEADER* format, int streamId, const BYTE* data, int size)
{
    try {
        if (!format || !data || size <= 0)
            return;
        CObjPtr<CVideoRender> render = m_rendersByStream.Lookup(WORD(streamId));
        if (!render || !m_pEvents)
            return;
        CObjPtr<CVideoFrame> frame = new CVideoFrame;
        frame->SetFormat(GetVideoFormatIndex(format->biWidth, format->biHeight));
        frame->m_nType = GetVideoTypeFromHeader(*format);
        if (!frame->Append(data, DWORD(size)))
            return;
        m_pEvents->OnVideoFrame(render->GetSourceId(), frame.Get(), nullptr);
    } catch (...) {
    }
}
