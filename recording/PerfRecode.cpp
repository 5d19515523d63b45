#include "recording/PerfRecode.h"

#include "avsctrl/CodecsLib/I420Output.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "devices/Mp3FrameList.h"
#include "model/AppHelpers.h"
#include "model/VCLRMgr.h"
#include "platform/threads/File.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "platform/ui/FrameSlot.h"
#include "platform/threads/FileInfo.h"
#include "platform/win/Format.h"
#include "platform/win/LeBytes.h"
#include "recording/FlvWriter.h"
#include "recording/RecodeEncoder.h"
#include "recording/RecordingConversion.h"
#include "render/RenderModeSwitch.h"
#include "render/VideoCallState.h"
#include "runtime/Log.h"
#include "runtime/ObjBase.h"
#include "runtime/SettingsFolders.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"
#include "services/AppIds.h"
#include "vcall/VCUser.h"
#include "vcall/VCUserBitmap.h"

#include <QImage>
#include <libyuv/convert.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

using namespace SYSUtils;
using RenderEngine::CVideoCallState;
using RenderEngine::IRenderObj;
using RenderEngine::IVCRenEng;
using RenderEngine::UIRecord;

namespace MovieMaker {

namespace {

constexpr DWORD kDefaultCheckpointMs = 3000;
constexpr DWORD kReportMs = 500;
constexpr DWORD kPumpMs = 200;
constexpr DWORD kSilencePadMs = 100;
constexpr DWORD kBeforeStart = 0x10000000;
// The largest buffered frame a conversion file may hold; a bigger length is a broken file.
constexpr DWORD kMaxBufferedFrame = 16u << 20;

std::mutex g_seamLock;
EngineCreator g_creator;
DWORD g_checkpointMs = kDefaultCheckpointMs;
std::function<void(CTaskEx_PerfRecode*)> g_checkpointHook;

EngineCreator Creator()
{
    std::lock_guard g(g_seamLock);
    return g_creator;
}

DWORD CheckpointPeriod()
{
    std::lock_guard g(g_seamLock);
    return g_checkpointMs;
}

// Every byte the record reader takes, for the engines' command copies.
class CaptureStream final : public CImplObj<IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override
    {
        const auto* p = static_cast<const BYTE*>(data);
        bytes.insert(bytes.end(), p, p + length);
    }
    DWORD Read(void*, DWORD) override { return 0; }
    std::vector<BYTE> bytes;
};

void PutRecordHead(std::vector<BYTE>& out, DWORD time, BYTE type)
{
    win::LeWriter w(out);
    w.U32(time);
    w.U8(type);
}

bool IsEngineRecord(BYTE type)
{
    return type == kRecDesktopFrame || (type >= kRecClientUp && type <= kRecReplaceUI) || type == kRecStartRecording ||
           type == kRecEngineCreated || type == kRecEngineActivated || type == kRecCallState;
}

void LogIgnored(BYTE type, DWORD key)
{
    LogWrite(LOG_SITE("vcal", LOG_ERROR), u"REC: Cmd: 0x%X IGNORED, key: %d", unsigned(type), int(key));
}

bool FileExists(const std::u16string& path)
{
    win::FileFacts facts;
    return win::GetFileFacts(path, facts) && !facts.directory;
}

} // namespace

OutputSettings SettingsFor(int quality, int resolution)
{
    OutputSettings s;
    switch (quality) {
    case 0: s.bitRate = 356, s.frameRate = 10; break;
    case 1: s.bitRate = 512, s.frameRate = 15; break;
    default: s.bitRate = 1024, s.frameRate = 25; break;
    }
    DWORD w = 1267, h = 649;
    if (resolution == 0)
        w = 734, h = 376;
    else if (resolution == 1)
        w = 1013, h = 518;
    s.width = (w + 8) / 16 * 16;
    s.height = (h + 8) / 16 * 16;
    return s;
}

void SetEngineCreator(EngineCreator creator)
{
    std::lock_guard g(g_seamLock);
    g_creator = std::move(creator);
}

void SetCheckpointPeriod(DWORD ms)
{
    std::lock_guard g(g_seamLock);
    g_checkpointMs = ms ? ms : kDefaultCheckpointMs;
}

void SetCheckpointWrittenHook(std::function<void(CTaskEx_PerfRecode*)> hook)
{
    std::lock_guard g(g_seamLock);
    g_checkpointHook = std::move(hook);
}

std::u16string RecordingFilePath(const std::u16string& folder, const std::u16string& name, const char16_t* ext)
{
    std::u16string path = folder;
    AppendPathComponent(path, name + u"." + ext);
    return path;
}

// ---- Checkpoint head ------------------------------------------------------------------------------

void CheckpointHeader::Write(std::vector<BYTE>& out) const
{
    out.insert(out.end(), kRecordingGuid, kRecordingGuid + sizeof kRecordingGuid);
    win::LeWriter w(out);
    for (DWORD v : {version, width, height, frameRate, bitRate, startTime, videoClock, framesProduced, duration,
                    audioFrames, videoFrames, audioBytes, videoBytes, dataOffset, bufASize, bufVSize, indexOffset})
        w.U32(v);
}

void CheckpointHeader::Read(CRecordReader& in)
{
    version = in.ReadHeader();
    for (DWORD* v : {&width, &height, &frameRate, &bitRate, &startTime, &videoClock, &framesProduced, &duration,
                     &audioFrames, &videoFrames, &audioBytes, &videoBytes, &dataOffset, &bufASize, &bufVSize,
                     &indexOffset})
        *v = in.ReadInt32();
    // Only sizes and rates a conversion makes; anything else would size the frame buffer from the file.
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || (width | height) & 15 || frameRate == 0 ||
        frameRate > 100 || bitRate == 0 || bitRate > 100000)
        RaiseHResult(E_INVALIDARG);
}

// ---- Engine wrappers --------------------------------------------------------------------------------

REngWrap::REngWrap(CFSave& owner, DWORD key, int kind) : m_owner(owner), m_key(key), m_kind(kind) {}

REngWrap::~REngWrap()
{
    m_ui.clear();
    if (m_engine) {
        try {
            m_engine->Shutdown();
        } catch (...) {
            // An engine that fails to shut down still goes.
        }
        m_engine = nullptr;
    }
    if (m_window) {
        win::ui::ForgetFrameSlot(m_window);
        win::DestroyWindowId(m_window);
    }
}

ComPtr<IVCRenEng> REngWrap::Create(int engineKind)
{
    if (EngineCreator creator = Creator())
        return creator(engineKind);
    return engineKind == kKind3D ? RenderEngine::Create3DRoomEngineVC() : RenderEngine::CreateFlatEngineVC();
}

bool REngWrap::Setup()
{
    if (!m_engine)
        return false;
    const OutputSettings& out = m_owner.Output();
    m_window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    win::ui::SetRenderClientSize(m_window, SIZE{LONG(out.width), LONG(out.height)});
    m_engine->SetSize(int32_t(out.width), int32_t(out.height), false);
    m_commands.clear();
    return true;
}

bool REngWrap::Initialise(CVideoCallState* state, bool keepLayout)
{
    if (!m_engine)
        return false;
    const bool flat = m_engine->IsFlatLayout();
    m_engine->Pause(true);
    CObjPtr<CVideoCallState> s(state ? state : new CVideoCallState);
    const bool ok = m_engine->Init(m_window, s, false);
    if (keepLayout)
        m_engine->SetFlatLayout(flat);
    m_engine->Pause(false);
    // The replay drives the clock: it moves only as the recording's time does.
    if (RenderEngine::IRenderEngine::IAppTimer* timer = m_engine->GetAppTimer())
        timer->Stop();
    return ok;
}

bool REngWrap::Render()
{
    m_engine->RenderFrame();
    if (!m_engine->IsDeviceLost())
        return true;
    if (!Reacquire())
        return false;
    m_engine->RenderFrame();
    return !m_engine->IsDeviceLost();
}

void REngWrap::AdvanceClock(DWORD ms)
{
    if (RenderEngine::IRenderEngine::IAppTimer* timer = m_engine ? m_engine->GetAppTimer() : nullptr)
        timer->Advance(float(ms) * 0.001f);
}

void REngWrap::GrabFrame(RecodeEncoder& out)
{
    QImage picture = win::ui::LastPresentedFrame(m_window);
    if (picture.isNull())
        return; // nothing drawn yet: the current picture stays
    // A presented picture is never changed once stored: the same one is the same pixels.
    const int64_t key = picture.cacheKey();
    if (key == out.CurrentSource())
        return;
    const OutputSettings& size = m_owner.Output();
    if (picture.width() != int(size.width) || picture.height() != int(size.height))
        picture = picture.scaled(int(size.width), int(size.height));
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    // Straight from the presented picture into the encoder's planes, in one pass.
    const int w = int(size.width), h = int(size.height);
    BYTE* y = out.NewPicture(key);
    BYTE* u = y + size_t(w) * h;
    BYTE* v = u + size_t(w) * h / 4;
    libyuv::ARGBToI420(picture.constBits(), int(picture.bytesPerLine()), y, w, u, w / 2, v, w / 2, w, h);
}

bool REngWrap_3D::Setup()
{
    m_engine = Create(kKind3D);
    if (!REngWrap::Setup())
        return false;
    m_engine->SetFlatLayout(m_flat);
    return true;
}

bool REngWrap_3D::Reacquire()
{
    // The off-screen target comes back with the device once it can be reset.
    return m_engine && m_engine->GetDevice() && !m_engine->OnDeviceLost();
}

bool REngWrap_Flat::Setup()
{
    m_engine = Create(kKindFlat);
    return REngWrap::Setup();
}

// ---- Replay participants ------------------------------------------------------------------------------

struct CFSave::Replayed {
    CObjPtr<CVCUser> user;
    std::unique_ptr<CVideoDecoder> decoder;
    int codec = -1;
    int width = 0, height = 0;
    // The decoded pictures handed to the participant, refilled once no one else holds them: one is
    // shown while the next is decoded, and no picture buffer is made per frame.
    CObjPtr<CVideoFrame> pictures[2];
    // Whether the decoder writes I420; then the last RGB24 picture made, and the I420 picture, format
    // index, flags and size it was made from.
    bool planar = false;
    CObjPtr<CVideoFrame> last;
    std::vector<BYTE> lastPlanes;
    DWORD lastFormat = 0;
    BYTE lastFlags = 0;
    int lastWidth = 0, lastHeight = 0;
    std::vector<BYTE> scratch;

    CObjPtr<CVideoFrame> FreePicture()
    {
        for (CObjPtr<CVideoFrame>& f : pictures) {
            if (!f) {
                f = new CVideoFrame;
                return f;
            }
            // The last holder's use of the buffer is done before it is written again.
            if (f->IsSoleRefObj()) {
                CVideoFrame& reused = *f;
                reused.m_dwSize = 0;
                reused.m_dwArrivalTime = 0;
                reused.m_dwFrameId = 0;
                reused.m_qwTimeStamp = 0;
                reused.m_bFlags = 0;
                reused.m_wSourceId = 0;
                return f;
            }
        }
        return CObjPtr<CVideoFrame>(new CVideoFrame);
    }
};

CFSave::CFSave(CTaskEx_PerfRecode* task, const OutputSettings& settings, Paths paths)
    : m_pTask(task), m_out(settings), m_paths(std::move(paths))
{
}

CFSave::~CFSave()
{
    m_video.reset();
    m_pCurrent = nullptr;
    m_engines.clear();
    m_participants.clear();
}

CVCUser* CFSave::Participant(DWORD key)
{
    if (key == 0)
        return nullptr;
    auto it = m_participants.find(key);
    if (it == m_participants.end()) {
        auto p = std::make_unique<Replayed>();
        p->user = new CVCUser(win::FormatW(u"rec%u", key));
        it = m_participants.emplace(key, std::move(p)).first;
    }
    return it->second->user.Get();
}

DWORD CFSave::ElapsedOf(DWORD time) const
{
    const DWORD d = time - m_startTime;
    return d > kBeforeStart ? 0 : d;
}

void CFSave::ProgressCheck()
{
    if (m_pTask && m_pTask->IsAborted())
        RaiseHResult(E_ABORT);
    const DWORD now = GetTickCount();
    if (now - m_lastReport >= kReportMs) {
        m_lastReport = now;
        if (m_pTask)
            m_pTask->PostProgress(m_videoClock, m_progressPos);
    }
    if (now - m_lastPump >= kPumpMs) {
        m_lastPump = now;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

void CFSave::SetupEncoder()
{
    m_encoder.reset(CreateVideoEncoder(enVC_H264, true));
    BITMAPINFOHEADER in{};
    in.biSize = 40;
    in.biWidth = LONG(m_out.width);
    in.biHeight = LONG(m_out.height);
    in.biPlanes = 1;
    in.biBitCount = 12;
    in.biCompression = kFourCC_I420;
    in.biSizeImage = m_out.width * m_out.height * 3 / 2;
    if (!m_encoder ||
        !m_encoder->Init(&in, 0, int(m_out.bitRate), int(m_out.frameRate), int(5 * m_out.frameRate)))
        RaiseHResult(E_INVALIDARG);
}

CObjPtr<CVideoCallState> CFSave::MakeCallState(const RecCallState& rec)
{
    CObjPtr<CVideoCallState> state(new CVideoCallState);
    state->m_renderMode = int32_t(rec.state);
    state->m_featured = Participant(rec.featured);
    for (DWORD key : rec.participants) {
        CVCUser* user = Participant(key);
        if (user && !user->GetId().empty())
            state->m_participants.emplace_back(user);
    }
    for (const RecUIDescriptor& d : rec.ui)
        state->m_overlays.push_back(MakeUIRecord(d));
    return state;
}

UIRecord CFSave::MakeUIRecord(const RecUIDescriptor& d)
{
    UIRecord r;
    r.first = Participant(d.keyA);
    r.second = Participant(d.keyB);
    r.type = int32_t(d.kind);
    r.time = std::bit_cast<float>(d.param);
    return r;
}

void CFSave::AdvanceEngines(DWORD ms)
{
    for (auto& [key, engine] : m_engines)
        engine->AdvanceClock(ms);
}

void CFSave::CreateEngine(const RecRecord& rec, const std::vector<BYTE>& raw)
{
    LogWrite(LOG_SITE("vcal", LOG_INFO), u"REC: CreateReng, type=%d . Changing key %d->%d", int(rec.value),
             int(m_pCurrent ? m_pCurrent->Key() : 0), int(rec.key));
    int kind = int(rec.value);
    if (kind == kRecEngineSameA || kind == kRecEngineSameB)
        kind = m_pCurrent ? m_pCurrent->GetKind() : REngWrap::kKind3D;
    std::unique_ptr<REngWrap> wrap;
    if (kind == kRecEngine3DRoom) {
        wrap = std::make_unique<REngWrap_3D>(*this, rec.key, false);
        if (!wrap->Setup() || !wrap->Initialise(nullptr, true))
            RaiseHResult(E_INVALIDARG);
    } else if (kind == kRecEngineFlat) {
        wrap = std::make_unique<REngWrap_3D>(*this, rec.key, true);
        if (!wrap->Setup() || !wrap->Initialise(nullptr, true)) {
            wrap = std::make_unique<REngWrap_Flat>(*this, rec.key);
            if (!wrap->Setup() || !wrap->Initialise(nullptr, false))
                RaiseHResult(E_INVALIDARG);
        }
    } else {
        RaiseHResult(E_INVALIDARG);
    }
    wrap->m_commands = raw;
    auto it = m_engines.find(rec.key);
    if (it != m_engines.end()) {
        if (m_pCurrent == it->second.get())
            m_pCurrent = nullptr;
        m_engines.erase(it);
    }
    m_engines.emplace(rec.key, std::move(wrap));
    LogWrite(LOG_SITE("vcal", LOG_INFO), u"REC: VCREngCreate: type: %d key: %d", int(rec.value), int(rec.key));
}

void CFSave::ActivateEngine(DWORD key)
{
    LogWrite(LOG_SITE("vcal", LOG_INFO), u"REC:VCREngActivate: key: %d", int(key));
    auto it = m_engines.find(key);
    REngWrap* engine = it != m_engines.end() ? it->second.get() : m_pCurrent;
    if (!engine) {
        LogIgnored(kRecEngineActivated, key);
        return;
    }
    if (!engine->m_activated) {
        engine->m_activated = true;
        engine->Activate();
    }
    REngWrap* previous = m_pCurrent;
    m_pCurrent = engine;
    if (previous && previous != engine)
        m_engines.erase(previous->Key());
}

void CFSave::ReplayVideo(const RecVideoFrame& frame)
{
    CVCUser* user = Participant(frame.key);
    if (!user)
        return;
    Replayed& p = *m_participants[frame.key];
    user->SetNewFrameFlag(1);
    if (frame.kind == kRecFrameCodecChange) {
        p.decoder.reset();
        return;
    }
    if (frame.kind == kRecFrameStopped) {
        user->ClearFrame();
        return;
    }
    int width = 0, height = 0;
    if (!GetVideoFormatSize(int(frame.format), width, height) || width <= 0 || height <= 0)
        return; // no picture size for this frame: dropped
    if (!p.decoder || p.codec != int(frame.codec) || p.width != width || p.height != height) {
        p.decoder.reset(CreateVideoDecoder(int(frame.codec), true));
        p.codec = int(frame.codec);
        p.width = width;
        p.height = height;
        // I420 out where the decoder writes it: the participant's RGB picture is made from it below.
        const BITMAPINFOHEADER planar = MakeVideoHeader(kFourCC_I420, width, height, 12);
        p.planar = p.decoder && p.decoder->Init(&planar);
        if (p.decoder && !p.planar && !p.decoder->InitRGB24(width, height))
            p.decoder.reset();
    }
    if (!p.decoder || frame.data.empty() || !p.decoder->Decode(frame.data.data(), DWORD(frame.data.size())))
        return;
    const BYTE* picture = p.decoder->GetOutputBuffer();
    int size = p.decoder->GetOutputSize();
    if (!picture || size <= 0)
        return;
    CObjPtr<CVideoFrame> decoded;
    if (p.planar) {
        const BITMAPINFOHEADER* f = p.decoder->GetOutputFormat();
        const int w = int(f->biWidth), h = int(f->biHeight < 0 ? -f->biHeight : f->biHeight);
        const size_t cw = size_t(w + 1) / 2, ch = size_t(h + 1) / 2, planes = size_t(w) * h + 2 * cw * ch;
        if (w <= 0 || h <= 0 || size_t(size) < planes)
            return;
        // A picture the same as the last one (a still scene) is the RGB picture made last time.
        const bool same = p.last && p.lastFormat == frame.format && p.lastFlags == frame.flags && p.lastWidth == w &&
                          p.lastHeight == h && p.lastPlanes.size() == planes &&
                          std::memcmp(p.lastPlanes.data(), picture, planes) == 0;
        if (same) {
            decoded = p.last;
        } else {
            // The bottom-up RGB24 picture the engines take, at the size the decoder wrote.
            const BITMAPINFOHEADER rgb = MakeRGB24Header(w, h);
            const DWORD bytes = I420OutputBytes(rgb, w, h);
            decoded = p.FreePicture();
            decoded->m_nType = enVC_RGB24;
            decoded->SetFormat(int(frame.format));
            // Into the frame's own buffer once it is big enough; the first time through a scratch one.
            const bool inPlace = decoded->m_dwCapacity >= bytes;
            if (!inPlace)
                p.scratch.resize(bytes);
            BYTE* out = inPlace ? decoded->m_pData : p.scratch.data();
            const BYTE* u = picture + size_t(w) * h;
            if (bytes == 0 || !WriteI420Picture(picture, w, u, int(cw), u + cw * ch, int(cw), w, h, rgb, out))
                return;
            if (inPlace)
                decoded->m_dwSize = bytes;
            else if (!decoded->Append(out, bytes))
                return;
            decoded->m_bFlags |= frame.flags;
            p.lastPlanes.assign(picture, picture + planes);
            p.last = decoded;
            p.lastFormat = frame.format;
            p.lastFlags = frame.flags;
            p.lastWidth = w;
            p.lastHeight = h;
        }
    } else {
        decoded = p.FreePicture();
        decoded->m_nType = enVC_RGB24;
        decoded->SetFormat(int(frame.format));
        decoded->Append(picture, DWORD(size));
        decoded->m_bFlags |= frame.flags;
    }
    user->SetFrame(decoded.Get());
}

void CFSave::Replay(const RecRecord& rec, const std::vector<BYTE>& raw)
{
    if (IsEngineRecord(rec.type) && rec.type != kRecEngineCreated && rec.type != kRecEngineActivated &&
        rec.type != kRecCallState) {
        auto it = m_engines.find(rec.key);
        if (it == m_engines.end()) {
            LogIgnored(rec.type, rec.key);
            return;
        }
        REngWrap& wrap = *it->second;
        IVCRenEng* e = wrap.Engine();
        wrap.m_commands.insert(wrap.m_commands.end(), raw.begin(), raw.end());
        switch (rec.type) {
        case kRecDesktopFrame: e->SetDirtyEx(rec.flag1 != 0, rec.flag2 != 0); break;
        case kRecClientUp: e->ClientUp(Participant(rec.value)); break;
        case kRecClientDown: e->ClientDown(int32_t(rec.value)); break;
        case kRecMinimize: e->Minimize(Participant(rec.value)); break;
        case kRecRestore: e->Restore(Participant(rec.value)); break;
        case kRecZoom: e->Zoom(Participant(rec.value)); break;
        case kRecClientStatus: e->ClientStatus(Participant(rec.value)); break;
        case kRecLeaveSession: e->LeaveSession(); break;
        case kRecStopConnect: e->StopConnect(); break;
        case kRecStopSwitchingRenderMode: e->StopSwitchingRenderMode(); break;
        case kRecStartRecording: e->StartRecording(rec.flag1 != 0, rec.flag2 != 0); break;
        case kRecAddUI:
            if (ComPtr<IRenderObj> made = e->AddUI(MakeUIRecord(rec.ui)))
                wrap.m_ui[rec.value] = made;
            break;
        case kRecRemoveUI:
        case kRecReplaceUI: {
            auto found = wrap.m_ui.find(rec.value);
            if (found == wrap.m_ui.end())
                break;
            ComPtr<IRenderObj> object = found->second;
            wrap.m_ui.erase(found);
            IRenderObj* layer = e->GetUILayer();
            const int count = layer ? layer->GetChildCount() : 0;
            for (int i = 0; i < count; ++i) {
                if (layer->GetChild(i).Get() != object.Get())
                    continue;
                if (rec.type == kRecRemoveUI) {
                    e->RemoveUIAt(i);
                } else if (ComPtr<IRenderObj> made = e->ReplaceUIAt(MakeUIRecord(rec.ui), i)) {
                    wrap.m_ui[rec.value2] = made;
                }
                break;
            }
            break;
        }
        default: break;
        }
        return;
    }
    switch (rec.type) {
    case kRecAudio:
        PadSilence();
        AppendAudio(rec.audio.data(), DWORD(rec.audio.size()));
        break;
    case kRecUserState: {
        CVCUser* user = Participant(rec.user.key);
        if (!user)
            break;
        CObjPtr<CVCUser> fresh;
        if (user->GetId() != rec.user.id) {
            // The participant record carries its id once made: a new id makes the participant again.
            fresh = new CVCUser(rec.user.id);
            m_participants[rec.user.key]->user = fresh;
            user = fresh.Get();
        }
        user->SetRecordedState(rec.user);
        break;
    }
    case kRecVideoFrame: ReplayVideo(rec.frame); break;
    case kRecEngineCreated: CreateEngine(rec, raw); break;
    case kRecEngineActivated: ActivateEngine(rec.key); break;
    case kRecCallState: {
        CObjPtr<CVideoCallState> state = MakeCallState(rec.callState);
        auto it = m_engines.find(rec.key);
        if (it != m_engines.end()) {
            REngWrap& wrap = *it->second;
            if (wrap.m_activated)
                break;
            std::vector<BYTE> copy = raw;
            win::StoreLe32(copy.data(), m_startTime + m_videoClock);
            wrap.m_commands.insert(wrap.m_commands.end(), copy.begin(), copy.end());
            if (!wrap.Initialise(state.Get(), true))
                RaiseHResult(E_INVALIDARG);
        } else if (m_pCurrent) {
            m_pCurrent->Initialise(state.Get(), true);
        } else {
            LogIgnored(rec.type, rec.key);
        }
        break;
    }
    case kRecRenderModeSwitch:
        if (m_pCurrent) {
            m_pCurrent->Engine()->SetMainUser(Participant(rec.key));
            m_pCurrent->Engine()->LayoutScene(false);
        }
        break;
    default: break; // the start and the checkpoint end
    }
}

void CFSave::ReplayUpTo(CRecordReader& reader, BYTE type, bool checkpoint)
{
    ComPtr<CaptureStream> raw(new CaptureStream);
    reader.SetCopy(raw.Get());
    for (;;) {
        raw->bytes.clear();
        if (!checkpoint && m_bIndex) {
            // The index entry of this record, to keep the index in step with the records read.
            BYTE entry[4];
            if (m_index.Read(entry, 4) != 4)
                m_bIndex = false;
        }
        RecRecord rec;
        reader.ReadRecord(rec);
        if (rec.type == kRecStart)
            m_startTime = rec.time;
        if (rec.type != kRecAudio) {
            if (m_bHaveRecordTime && rec.time > m_lastRecordTime)
                AdvanceEngines(rec.time - m_lastRecordTime);
            m_lastRecordTime = rec.time;
            m_bHaveRecordTime = true;
        }
        if (rec.type == type)
            break;
        Replay(rec, raw->bytes);
        ProgressCheck();
    }
    reader.SetCopy(nullptr);
}

void CFSave::AppendAudio(const BYTE* data, DWORD length)
{
    BYTE head[4];
    win::StoreLe32(head, length);
    m_bufA.Write(head, 4);
    m_bufA.Write(data, length);
    ++m_audioFrames;
    m_audioBytes += length;
}

void CFSave::PadSilence()
{
    auto audioTime = [this] { return DWORD(uint64_t(m_audioFrames) * 576000 / 22050); };
    const DWORD gap = m_elapsed - audioTime();
    if (m_elapsed <= audioTime() || gap <= kSilencePadMs || gap >= kBeforeStart)
        return;
    if (m_silence.empty()) {
        CMp3FrameList list;
        const int16_t zeros[kMp3BlockSamples] = {};
        // Not the encoder's first frame: that one is the stream's header frame, which players skip.
        for (int i = 0; i < 8 && list.Count() < 3; ++i)
            list.EncodeBlock(zeros);
        if (!list.Tail())
            RaiseHResult(E_FAIL);
        m_silence.assign(list.Tail()->Data(), list.Tail()->Data() + list.Tail()->nLength);
    }
    while (audioTime() < m_elapsed) {
        AppendAudio(m_silence.data(), DWORD(m_silence.size()));
        ProgressCheck();
    }
}

void CFSave::RenderAndEncode()
{
    if (!m_pCurrent->Render())
        RaiseHResult(E_ABORT);
    m_pCurrent->GrabFrame(*m_video);
    m_video->Encode(m_videoClock);
    ++m_framesProduced;
    m_duration = m_videoClock;
}

void CFSave::WriteCheckpoint()
{
    // What the checkpoint counts must be on the disk before the checkpoint is.
    if (m_video)
        m_video->Drain();
    m_bufA.Sync();
    m_bufV.Sync();
    CheckpointHeader h;
    h.version = m_version;
    h.width = m_out.width;
    h.height = m_out.height;
    h.frameRate = m_out.frameRate;
    h.bitRate = m_out.bitRate;
    h.startTime = m_startTime;
    h.videoClock = m_videoClock;
    h.framesProduced = m_framesProduced;
    h.duration = m_duration;
    h.audioFrames = m_audioFrames;
    h.videoFrames = m_videoFrames;
    h.audioBytes = m_audioBytes;
    h.videoBytes = m_videoBytes;
    h.dataOffset = m_data.GetStreamPosition();
    h.bufASize = m_bufA.GetStreamPosition();
    h.bufVSize = m_bufV.GetStreamPosition();
    h.indexOffset = m_bIndex ? m_index.GetStreamPosition() : 0;

    CRecordFile state;
    state.OpenForWrite(m_paths.stateN, 0);
    std::vector<BYTE> bytes;
    h.Write(bytes);
    {
        CriticalSectionLock lock(GetRecordingLock());
        for (auto& [key, p] : m_participants) {
            CVCUser* user = p->user.Get();
            if (user->GetId().empty())
                continue;
            RecParticipantState s;
            {
                CriticalSectionLock userLock(user->m_StateLock);
                user->GetRecordedState(s);
                // Every picture goes into the checkpoint, recorded before or not.
                user->m_nPictureRecorded = 0xFFFFFFFF;
                s.key = key;
                s.pictureFollows = true;
                PutRecordHead(bytes, GetTickCount(), kRecUserState);
                const auto* bitmap = dynamic_cast<const CVCUserBitmap*>(user->m_pPicture.get());
                s.Write(bytes, bitmap ? &bitmap->GetPicture() : nullptr);
            }
            state.Write(bytes.data(), DWORD(bytes.size()));
            bytes.clear();
            user->RecordCurrentFrame(&state, nullptr, key);
        }
    }
    for (auto& [key, engine] : m_engines)
        for (size_t at = 0; at < engine->m_commands.size(); at += 2048)
            state.Write(engine->m_commands.data() + at, DWORD(std::min<size_t>(2048, engine->m_commands.size() - at)));
    const DWORD now = m_startTime + m_videoClock;
    if (m_pCurrent) {
        PutRecordHead(bytes, now, kRecEngineActivated);
        win::LeWriter(bytes).U32(m_pCurrent->Key());
    }
    PutRecordHead(bytes, now, kRecCheckpointEnd);
    state.Write(bytes.data(), DWORD(bytes.size()));
    state.Sync();
    state.Close();
    if (!MoveFileExW(m_paths.stateN.c_str(), m_paths.state.c_str(), MOVEFILE_REPLACE_EXISTING))
        RaiseLastError();
    m_progressPos = h.dataOffset;
    m_lastCheckpoint = GetTickCount();
    std::function<void(CTaskEx_PerfRecode*)> hook;
    {
        std::lock_guard g(g_seamLock);
        hook = g_checkpointHook;
    }
    if (hook)
        hook(m_pTask);
}

void CFSave::ReadCheckpoint(CRecordReader& reader)
{
    CheckpointHeader& h = m_resume;
    h.Read(reader);
    m_out = OutputSettings{h.width, h.height, h.frameRate, h.bitRate};
    m_version = h.version;
    m_startTime = h.startTime;
    m_videoClock = h.videoClock;
    m_framesProduced = h.framesProduced;
    m_duration = h.duration;
    m_audioFrames = h.audioFrames;
    m_videoFrames = h.videoFrames;
    m_audioBytes = h.audioBytes;
    m_videoBytes = h.videoBytes;
    m_progressPos = h.dataOffset;
    ReplayUpTo(reader, kRecCheckpointEnd, true);
}

void CFSave::Resume()
{
    LogWrite(LOG_SITE("vcal", LOG_INFO), u"REC: Start Recovering");
    CRecordFile file;
    file.OpenForRead(m_paths.state, 0);
    CRecordReader reader(file.Stream(), file.BytesLeft());
    ReadCheckpoint(reader);
    SetupEncoder();
    LogWrite(LOG_SITE("vcal", LOG_INFO), u"REC: Recovering complete");
}

void CFSave::MainLoop()
{
    ComPtr<CaptureStream> raw(new CaptureStream);
    for (;;) {
        if (m_bIndex) {
            BYTE entry[4];
            if (m_index.Read(entry, 4) == 4) {
                const DWORD at = win::LoadLe32(entry);
                const DWORD position = m_data.GetStreamPosition();
                if (at != position) {
                    LogWrite(LOG_SITE("vcal", LOG_WARNING), u"Read stream position wrong: %ul vs %ul", position, at);
                    m_data.OpenForRead(m_paths.data, at);
                }
            }
        }
        raw->bytes.clear();
        CRecordReader reader(m_data.Stream(), m_data.BytesLeft(), raw.Get());
        reader.SetVersion(m_version);
        RecRecord rec;
        rec.time = reader.ReadInt32();
        if (rec.time != 0)
            m_elapsed = ElapsedOf(rec.time);
        else
            rec.time = 1;
        if (m_pCurrent) {
            const uint64_t due = uint64_t(m_out.frameRate) * m_elapsed / 1000 + 1;
            while (m_framesProduced < due) {
                if (m_framesProduced < uint64_t(m_out.frameRate) * m_videoClock / 1000 + 1) {
                    RenderAndEncode();
                } else {
                    const DWORD step = 1000 / m_out.frameRate;
                    m_videoClock += step;
                    AdvanceEngines(step);
                }
                ProgressCheck();
            }
        }
        reader.ReadTypeAndBody(rec);
        if (rec.type == kRecEnd)
            break;
        if (rec.type != kRecAudio) {
            if (m_bHaveRecordTime && rec.time > m_lastRecordTime)
                AdvanceEngines(rec.time - m_lastRecordTime);
            m_lastRecordTime = rec.time;
            m_bHaveRecordTime = true;
        }
        Replay(rec, raw->bytes);
        ProgressCheck();
        if (GetTickCount() - m_lastCheckpoint > CheckpointPeriod())
            WriteCheckpoint();
    }
    // The trailer and its length follow the end record.
    const ULONGLONG left = m_data.BytesLeft();
    if (left < 4 || left > (1u << 20))
        RaiseHResult(E_FAIL);
    std::vector<BYTE> trailer(size_t(left - 4));
    if (!trailer.empty() && m_data.Read(trailer.data(), DWORD(trailer.size())) != trailer.size())
        RaiseHResult(E_FAIL);
    m_info.Read(trailer.data(), trailer.size());
}

void CFSave::Convert(DWORD& flvSize, std::u16string& fileIdName)
{
    m_lastCheckpoint = m_lastReport = m_lastPump = GetTickCount();
    m_bResumed = FileExists(m_paths.bufA) && FileExists(m_paths.bufV) && FileExists(m_paths.state);
    m_bIndex = FileExists(m_paths.index);
    if (m_bResumed) {
        Resume();
    } else {
        SetupEncoder();
    }
    const CheckpointHeader& h = m_resume;
    m_data.OpenForRead(m_paths.data, m_bResumed ? h.dataOffset : 0);
    if (m_bIndex)
        m_index.OpenForRead(m_paths.index, m_bResumed ? h.indexOffset : 0);
    if (m_bResumed) {
        // Buffers shorter than the checkpoint says were not what it counted.
        win::FileFacts a, v;
        if (!win::GetFileFacts(m_paths.bufA, a) || !win::GetFileFacts(m_paths.bufV, v) || a.size < h.bufASize ||
            v.size < h.bufVSize)
            RaiseHResult(E_FAIL);
    }
    m_bufA.OpenForWrite(m_paths.bufA, m_bResumed ? h.bufASize : 0);
    m_bufV.OpenForWrite(m_paths.bufV, m_bResumed ? h.bufVSize : 0);
    if (!m_bResumed) {
        CRecordReader header(m_data.Stream(), m_data.BytesLeft());
        m_version = header.ReadHeader();
        CRecordReader records(m_data.Stream(), m_data.BytesLeft());
        records.SetVersion(m_version);
        ReplayUpTo(records, kRecStart, false);
    }
    m_video = std::make_unique<RecodeEncoder>(*m_encoder, m_bufV, m_videoFrames, m_videoBytes, m_out.width,
                                              m_out.height);
    try {
        MainLoop();
        m_video->Drain();
    } catch (const SYSUtilsException& e) {
        LogWrite(LOG_SITE("vcal", LOG_ERROR), u"REC: encode process failed. Video can be broken.");
        // A stop is never taken for a broken recording.
        if (e.GetHResult() == E_ABORT || !m_pTask || !m_pTask->AllowPartial())
            throw;
        try {
            m_video->Drain(); // the frames before the fault still count
        } catch (const SYSUtilsException&) {
        }
    }
    m_video.reset();
    PadSilence();
    m_bufA.Close();
    m_bufV.Close();
    m_encoder.reset();
    WriteFlv(flvSize, fileIdName);
}

void CFSave::WriteFlv(DWORD& flvSize, std::u16string& fileIdName)
{
    m_videoLeft = m_videoFrames;
    m_audioLeft = m_audioFrames;
    m_bufA.OpenForRead(m_paths.bufA, 0);
    m_bufV.OpenForRead(m_paths.bufV, 0);
    CRecordFile flv;
    flv.OpenForWrite(m_paths.flv, 0);
    try {
        GUID guid{};
        if (FAILED(NewRandomGuid(&guid)))
            RaiseHResult(E_FAIL);
        const std::u16string fileId = win::GuidToString(guid);
        FlvCtx::Script_Entry top("onVelmoData");
        top.AddString("Creator", m_info.m_sCreator);
        for (const std::u16string& name : m_info.m_Participants)
            top.AddString("Participant", name);
        top.AddString("FileId", fileId);
        WriteFlvFile(*this, m_out.width, m_out.height, flv.Stream());
        std::string tag;
        FlvCtx::TagWriter(tag).WriteScriptTag(top);
        flv.Write(reinterpret_cast<const BYTE*>(tag.data()), DWORD(tag.size()));
        flvSize = flv.GetStreamPosition();
        flv.Close();
        fileIdName = fileId + u".flv";
    } catch (...) {
        try {
            flv.Close();
        } catch (...) {
        }
        DeleteFileW(m_paths.flv.c_str());
        throw;
    }
}

double CFSave::GetFrameRate() { return m_duration ? m_videoFrames / (m_duration * 0.001) : 0.0; }
double CFSave::GetVideoDataRate() { return m_duration ? m_videoBytes / (m_duration * 0.001) / 128 : 0.0; }
double CFSave::GetAudioDataRate() { return m_duration ? m_audioBytes / (m_duration * 0.001) / 128 : 0.0; }

CVMVideoFrameItem* CFSave::NextVideoFrame()
{
    ProgressCheck();
    if (m_videoLeft == 0)
        return nullptr;
    BYTE head[12];
    if (m_bufV.Read(head, sizeof head) != sizeof head)
        RaiseHResult(E_FAIL);
    const DWORD length = win::LoadLe32(head + 8);
    if (length > kMaxBufferedFrame)
        RaiseHResult(E_FAIL);
    if (!m_videoItem)
        m_videoItem = new CVMVideoFrameItem;
    CVMVideoFrameItem& item = *m_videoItem;
    if (!item.m_pData || DWORD(item.m_nSize) < length || m_videoCapacity < length) {
        m_videoCapacity = std::max(2 * m_videoCapacity, length);
        item.m_pData.reset(new BYTE[m_videoCapacity ? m_videoCapacity : 1]);
    }
    if (length && m_bufV.Read(item.m_pData.get(), length) != length)
        RaiseHResult(E_FAIL);
    item.m_dwTime = win::LoadLe32(head);
    item.m_nKeyFrame = int32_t(win::LoadLe32(head + 4));
    item.m_nSize = int32_t(length);
    --m_videoLeft;
    return &item;
}

const Mp3FrameNode* CFSave::NextAudioFrame()
{
    ProgressCheck();
    if (m_audioLeft == 0)
        return nullptr;
    BYTE head[4];
    if (m_bufA.Read(head, 4) != 4)
        RaiseHResult(E_FAIL);
    const DWORD length = win::LoadLe32(head);
    if (length > kMaxBufferedFrame)
        RaiseHResult(E_FAIL);
    const size_t need = sizeof(Mp3FrameNode) + length;
    if (m_audioNode.size() < need)
        m_audioNode.resize(std::max(2 * m_audioNode.size(), need));
    auto* node = reinterpret_cast<Mp3FrameNode*>(m_audioNode.data());
    node->pNext = nullptr;
    node->nLength = int32_t(length);
    if (length && m_bufA.Read(node->Data(), length) != length)
        RaiseHResult(E_FAIL);
    --m_audioLeft;
    return node;
}

// ---- Task ------------------------------------------------------------------------------------------

CTaskEx_PerfRecode::CTaskEx_PerfRecode(std::u16string name, bool allowPartial)
    : m_sName(std::move(name)), m_bAllowPartial(allowPartial ? 1 : 0)
{
    m_owner = new CUIMarshal(GUID{});
}

CTaskEx_PerfRecode::~CTaskEx_PerfRecode() = default;

void CTaskEx_PerfRecode::Abort()
{
    m_bAbort.store(1);
    m_bAbort.notify_all();
    m_owner->Kill();
}

void CTaskEx_PerfRecode::PostProgress(DWORD videoClock, DWORD position)
{
    if (!m_owner->IsAlive())
        return;
    ComPtr<CTaskGui> report(new CTaskGui_ProgressReport(videoClock, position));
    m_owner->PostGuiTask(report.Get());
}

void CTaskEx_PerfRecode::Run(IUnknown*)
{
    if (!win::SetThreadPriorityById(GetCurrentThreadId(), THREAD_PRIORITY_BELOW_NORMAL))
        RaiseLastError();
    CSettingsReg::CRecordedFiles files;
    files.Reset();
    files.Load();
    const std::u16string folder = GetCurrentUserFolder();
    CFSave::Paths paths;
    paths.data = RecordingFilePath(folder, m_sName, u"VideoRec2");
    paths.index = RecordingFilePath(folder, m_sName, u"VideoRec2Idx");
    paths.bufV = RecordingFilePath(folder, m_sName, u"BufV");
    paths.bufA = RecordingFilePath(folder, m_sName, u"BufA");
    paths.state = RecordingFilePath(folder, m_sName, u"State");
    paths.stateN = RecordingFilePath(folder, m_sName, u"StateN");
    paths.flv = RecordingFilePath(GetRecordedFilesFolder(true), m_sName, u"flv");
    DWORD size = 0;
    std::u16string fileIdName;
    {
        CFSave save(this, SettingsFor(files.RecordingQuality, files.RecordingResolution), paths);
        save.Convert(size, fileIdName);
    }
    if (m_owner->IsAlive()) {
        ComPtr<CTaskGui> finish(new CTaskGui_Finish(true, size, fileIdName, m_sName));
        m_owner->PostGuiTask(finish.Get());
    }
}

void CTaskEx_PerfRecode::OnUnhandledError(SYSUtils::IErrorInfoEx*)
{
    if (!m_owner->IsAlive())
        return;
    ComPtr<CTaskGui> finish(new CTaskGui_Finish(false, 0, {}, m_sName));
    m_owner->PostGuiTask(finish.Get());
}

void CTaskGui_ProgressReport::Execute()
{
    hist::DynObjPtr<hist::CVCLRMgrEntry> entry = GetConvertingEntry();
    if (!entry)
        return;
    if (entry->m_nSize) {
        const uint64_t percent = uint64_t(m_position) * 100 / entry->m_nSize;
        entry->m_nProgress = DWORD(std::min<uint64_t>(percent, 99));
    }
    if (hist::CVCLRMgr* mgr = entry->GetOwner())
        mgr->OnChanged(1);
}

void CTaskGui_Finish::Execute()
{
    const std::u16string folder = GetCurrentUserFolder();
    auto remove = [&](const char16_t* ext) { DeleteFileW(RecordingFilePath(folder, m_name, ext).c_str()); };
    if (m_bSuccess) {
        for (const char16_t* ext : {u"VideoRec2", u"VideoRec2Idx", u"BufV", u"BufA", u"State", u"StateN"})
            remove(ext);
        if (hist::DynObjPtr<hist::CVCLRMgrEntry> entry = GetConvertingEntry()) {
            const std::u16string& id = m_fileIdName;
            entry->m_sFileId = id.size() > 4 ? id.substr(0, id.size() - 4) : id;
            entry->m_nSize = m_flvSize;
            entry->m_nStatus = hist::CVCLRMgrEntry::kStatusConverted; // as the main window's observers see it
        }
        hist::NotifyVCLRStatus(hist::CEvt_VCLR_STATUS::kCreated, m_fileIdName);
        FinishRecordingConversion(hist::CVCLRMgrEntry::kStatusConverted);
        return;
    }
    try {
        // A cut-off recording gets a valid trailer with the default duration.
        const std::u16string data = RecordingFilePath(folder, m_name, u"VideoRec2");
        RecordedCallInfo info;
        info.ReadFromFile(data);
        info.RewriteInFile(data);
    } catch (...) {
        // The recording is marked failed all the same.
    }
    for (const char16_t* ext : {u"BufV", u"BufA", u"State", u"StateN"})
        remove(ext);
    FinishRecordingConversion(hist::CVCLRMgrEntry::kStatusFailed);
}

} // namespace MovieMaker
