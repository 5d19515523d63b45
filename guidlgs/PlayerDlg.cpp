#include "guidlgs/PlayerDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/File.h"
#include "platform/threads/Thread.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/win/Text.h"
#include "recording/FlvMediaSink.h"
#include "recording/RecordedCallsHost.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "vcall/CallRecords.h"
#include "vcall/VideoCallMgr.h"

#include <algorithm>
#include <cstring>

#define FLVP_SITE(level) LOG_SITE_NAMED("flvp", u"PlayerDlg", level)

namespace {

using i18n::Tr;

constexpr UINT kStripPicture = 17017, kSaveAsPicture = 5303;
constexpr COLORREF kSaveAsText = 0xE9E1DB; // RGB 219, 225, 233
constexpr int kControllerHeight = 36, kControllerRise = 35;
constexpr int kThreadPriorityAboveNormal = 1;
constexpr DWORD kDefaultWidth = 560, kDefaultHeight = 320, kDefaultRate = 22050;

} // namespace

BEGIN_MESSAGE_MAP(CPlayerDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CPlayerDlg::OnCreateMsg)
ON_MESSAGE(WM_DESTROY, &CPlayerDlg::OnDestroyMsg)
ON_MESSAGE(WM_NCDESTROY, &CPlayerDlg::OnNcDestroyMsg)
ON_MESSAGE(WM_CLOSE, &CPlayerDlg::OnCloseMsg)
ON_MESSAGE(WM_SIZE, &CPlayerDlg::OnSizeMsg)
ON_MESSAGE(WM_TIMER, &CPlayerDlg::OnTimerMsg)
ON_MESSAGE(WM_PLAYER_STATE, &CPlayerDlg::OnPlayerState)
ON_MESSAGE(WM_PLAYER_CONTROL, &CPlayerDlg::OnControllerCommand)
ON_MESSAGE(WM_PLAYER_FORMAT, &CPlayerDlg::OnFormatMsg)
ON_MESSAGE(WM_PLAYER_LAYOUT, &CPlayerDlg::OnLayoutMsg)
ON_MESSAGE(WM_PLAYER_CLEAR, &CPlayerDlg::OnClearMsg)
ON_MESSAGE(WM_PLAYER_STOP_TIMER, &CPlayerDlg::OnStopTimerMsg)
ON_COMMAND(IDC_PLAYER_SAVEAS, &CPlayerDlg::OnSaveAs)
END_MESSAGE_MAP()

CPlayerDlg::CPlayerDlg(std::shared_ptr<audio::IBackend> backend)
    : CVelmoBaseDlg(IDD, nullptr), m_backend(std::move(backend))
{
    EnsureSkinPictures();
    m_nFrameWidth = kMargin;
    m_nFrameHeight = kMargin;
    m_Strip.LoadPngResource(nullptr, kStripPicture);
}

CPlayerDlg::~CPlayerDlg()
{
    // A window never created, or one whose destruction did not run: the thread ends before the
    // members it uses go.
    StopThread();
    Unregister();
}

BOOL CPlayerDlg::Create()
{
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

RECT CPlayerDlg::BodyInWidget() const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    return RECT{body.left + in.left(), body.top + in.top(), body.right + in.left(), body.bottom + in.top()};
}

// ---- the window ---------------------------------------------------------------------------------

LRESULT CPlayerDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    m_hSelf = GetSafeHwnd();
    if (!StartThread())
        return -1;
    m_VideoRender.Create(this);
    m_VideoRender.show();
    resize(kBodyWidth + 2 * kMargin, kBodyHeight + kMargin + m_nCaptionHeight);
    setMinimumSize(size());
    CentreInWorkArea();
    if (CVideoCallMgr* calls = GetVideoCallMgr())
        m_bObserving = calls->Attach(this);
    return 0;
}

BOOL CPlayerDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    SetTexts();
    PlaceSaveButton();
    CreateController();
    Layout();
    return TRUE;
}

void CPlayerDlg::SetTexts()
{
    SetCaption(Tr(u"Velmo player"));
    if (!m_btnSaveAs.IsDestroyed())
        m_btnSaveAs.SetText(Tr(u"Save As"));
}

void CPlayerDlg::OnLangChanged()
{
    SetTexts();
    Invalidate();
}

void CPlayerDlg::PlaceSaveButton()
{
    const RECT b = BodyInWidget();
    m_btnSaveAs.m_nTextXOffset = 10;
    m_btnSaveAs.m_crText = kSaveAsText;
    m_btnSaveAs.Create(Tr(u"Save As"), kSaveAsPicture, this, IDC_PLAYER_SAVEAS, b.left + 3, b.top, 0);
}

void CPlayerDlg::CreateController()
{
    m_pControllerDlg = std::make_unique<CPlayerControllerDlg>(m_backend);
    const RECT b = BodyInWidget();
    m_pControllerDlg->Create(this, RECT{b.left, b.bottom - kControllerRise, b.right,
                                        b.bottom - kControllerRise + kControllerHeight});
}

void CPlayerDlg::Layout()
{
    const RECT b = BodyInWidget();
    const int width = b.right - b.left;
    if (m_pControllerDlg)
        m_pControllerDlg->setGeometry(b.left, b.bottom - kControllerRise, width, kControllerHeight);
    int top = b.top + m_Strip.GetHeight();
    int height = std::max(0, b.bottom - kControllerRise - top);
    const DWORD videoWidth = m_nVideoWidth.load(), videoHeight = m_nVideoHeight.load();
    if (videoWidth && videoHeight) {
        const int h = static_cast<int>(static_cast<double>(videoHeight) / videoWidth * width);
        if (h < height) {
            top += (height - h) / 2;
            height = h;
        }
    }
    m_VideoRender.setGeometry(b.left, top, width, height);
}

LRESULT CPlayerDlg::OnSizeMsg(WPARAM wParam, LPARAM lParam)
{
    CVelmoBaseDlg::OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    Layout();
    return 0;
}

void CPlayerDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx d(dc);
    d.FillSolidRect(0x000000, body);
    if (!m_Strip.IsEmpty())
        for (int x = body.left; x < body.right; x += std::max(1, m_Strip.GetWidth()))
            m_Strip.Draw(dc, x, body.top, m_Strip.GetWidth(), m_Strip.GetHeight());
}

void CPlayerDlg::OnSaveAs() { RecordedCallsHost().SaveRecordedCallAs(m_spEntry.Get(), this); }

void CPlayerDlg::BeginWaitCursor()
{
    m_bWaitCursor = true;
    setCursor(Qt::WaitCursor);
}

void CPlayerDlg::EndWaitCursor()
{
    if (m_bWaitCursor)
        unsetCursor();
    m_bWaitCursor = false;
}

void CPlayerDlg::PostToWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HWND self = m_hSelf.load())
        PostMessageW(self, message, wParam, lParam);
}

bool CPlayerDlg::Open(hist::CVCLRMgrEntry* entry)
{
    LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::Open pEntry:0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry)));
    Close();
    m_spEntry = hist::DynObjPtr<hist::CVCLRMgrEntry>(entry);
    const std::u16string path = entry ? entry->GetFilePath() : std::u16string();
    LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::Open Path = %s", path.c_str());
    LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::Open file:%s", path.c_str());
    {
        CriticalSectionLock l(m_cs);
        m_sPath = path;
    }
    return PostThreadMsg(WM_PLAYER_OPEN, 0, 0);
}

void CPlayerDlg::Close()
{
    LogWrite(FLVP_SITE(LOG_INFO), u">> CPlayerDlg::Close");
    try {
        if (m_spEntry) {
            m_spEntry->m_nPlayer = 0;
            if (hist::CVCLRMgr* mgr = m_spEntry->GetOwner())
                mgr->OnChanged(1);
        }
        m_spEntry = hist::DynObjPtr<hist::CVCLRMgrEntry>();
        if (m_pControllerDlg && !m_pControllerDlg->IsDestroyed()) {
            m_pControllerDlg->Button(IDC_PLAYER_PLAY).show();
            m_pControllerDlg->Button(IDC_PLAYER_PAUSE).hide();
            m_pControllerDlg->setEnabled(true);
        }
        EndWaitCursor();
    } catch (...) {
    }
    LogWrite(FLVP_SITE(LOG_INFO), u"<< CPlayerDlg::Close");
}

void CPlayerDlg::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvt_CALL_ACCEPTED::kType)
        PostThreadMsg(WM_PLAYER_PAUSE, 0, 0);
}

LRESULT CPlayerDlg::OnPlayerState(WPARAM state, LPARAM value)
{
    CPlayerControllerDlg* bar = m_pControllerDlg.get();
    switch (static_cast<int>(state)) {
    case kStopped: KillTimer(kPositionTimer); break;
    case kPlaying:
        EndWaitCursor();
        if (bar) {
            bar->setEnabled(true);
            bar->Button(IDC_PLAYER_PAUSE).show();
            bar->Button(IDC_PLAYER_PLAY).hide();
        }
        SetTimer(kPositionTimer, 10);
        break;
    case kPaused:
        KillTimer(kPositionTimer);
        EndWaitCursor();
        if (bar) {
            bar->setEnabled(true);
            bar->Button(IDC_PLAYER_PLAY).show();
            bar->Button(IDC_PLAYER_PAUSE).hide();
        }
        break;
    case kLoaded:
        EndWaitCursor();
        if (bar) {
            bar->setEnabled(true);
            bar->Position().SetRange(0, static_cast<int>(value));
            bar->Position().SetPos(0);
            bool muted;
            {
                CriticalSectionLock l(m_cs);
                muted = m_bMuted;
            }
            bar->ShowVolume(GetVolume(), muted);
            bar->Invalidate();
        }
        break;
    case kEnded:
        EndWaitCursor();
        if (bar) {
            bar->setEnabled(true);
            bar->ShowEnded();
        }
        break;
    default: break;
    }
    if (m_stateListener)
        m_stateListener(static_cast<int>(state), value);
    return 0;
}

LRESULT CPlayerDlg::OnTimerMsg(WPARAM id, LPARAM lParam)
{
    if (id == kPositionTimer) {
        if (m_nState.load() == kPlaying && m_pControllerDlg)
            m_pControllerDlg->SetPosition(static_cast<int>(GetPlayTime()));
        return 0;
    }
    CVelmoBaseDlg::OnTimer(static_cast<UINT_PTR>(id));
    (void)lParam;
    return 0;
}

LRESULT CPlayerDlg::OnControllerCommand(WPARAM command, LPARAM value)
{
    switch (static_cast<int>(command)) {
    case kPlayerPlay: PostThreadMsg(WM_PLAYER_PLAY, 0, 0); break;
    case kPlayerPause: PostThreadMsg(WM_PLAYER_PAUSE, 0, 0); break;
    case kPlayerSeek:
        BeginWaitCursor();
        KillTimer(kPositionTimer);
        if (m_pControllerDlg)
            m_pControllerDlg->setEnabled(false);
        PostThreadMsg(WM_PLAYER_SEEK, 0, value);
        break;
    case kPlayerVolume: SetVolume(static_cast<int>(value)); break;
    case kPlayerMute: {
        bool open;
        {
            CriticalSectionLock l(m_cs);
            m_bMuted = value != 0;
            open = m_hWaveOut != nullptr;
        }
        if (open)
            ApplyMute();
        break;
    }
    case kPlayerDeviceChanged: PostThreadMsg(WM_PLAYER_RELOAD, 0, 0); break;
    default: break;
    }
    return 0;
}

LRESULT CPlayerDlg::OnFormatMsg(WPARAM width, LPARAM height)
{
    m_VideoRender.SetFormat(MakeRGB24Header(static_cast<LONG>(width), static_cast<LONG>(height)));
    return 0;
}

LRESULT CPlayerDlg::OnLayoutMsg(WPARAM, LPARAM)
{
    Layout();
    return 0;
}

LRESULT CPlayerDlg::OnClearMsg(WPARAM, LPARAM)
{
    m_VideoRender.Clear();
    return 0;
}

LRESULT CPlayerDlg::OnStopTimerMsg(WPARAM, LPARAM)
{
    KillTimer(kPositionTimer);
    return 0;
}

LRESULT CPlayerDlg::OnCloseMsg(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

LRESULT CPlayerDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::OnDestroy() - leaving the call manager");
        if (m_bObserving)
            if (CVideoCallMgr* calls = GetVideoCallMgr())
                calls->Detach(this);
        m_bObserving = false;
        LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::OnDestroy() - stopping the playback thread");
        StopThread();
        LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::OnDestroy() - closing");
        Close();
        LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::OnDestroy() - destroying the controller");
        if (m_pControllerDlg && !m_pControllerDlg->IsDestroyed())
            m_pControllerDlg->DestroyWindow();
        LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::OnDestroy() - telling the main window");
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, 0);
        m_hSelf = nullptr;
    } catch (...) {
        LogWrite(FLVP_SITE(LOG_ERROR), u"CPlayerDlg::OnDestroy()");
    }
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}

LRESULT CPlayerDlg::OnNcDestroyMsg(WPARAM wParam, LPARAM lParam) { return CVelmoBaseDlg::OnNcDestroy(wParam, lParam); }

// ---- volume (window thread) ---------------------------------------------------------------------

void CPlayerDlg::SetVolume(int percent)
{
    CriticalSectionLock l(m_cs);
    if (!m_hWaveOut || !m_bVolumeSupported)
        return;
    const DWORD word = static_cast<DWORD>(std::clamp(percent, 0, 100)) * 65535 / 100;
    m_dwVolume = word | (word << 16);
    if (!m_bMuted)
        SetWaveOutVolume(m_backend, word);
}

void CPlayerDlg::ApplyMute()
{
    CriticalSectionLock l(m_cs);
    if (m_bVolumeSupported)
        SetWaveOutVolume(m_backend, m_bMuted ? 0 : (m_dwVolume & 0xFFFF));
}

int CPlayerDlg::GetVolume()
{
    CriticalSectionLock l(m_cs);
    if (!m_hWaveOut || !m_bVolumeSupported)
        return 0;
    if (!m_bMuted) {
        DWORD word = 0;
        if (GetWaveOutVolume(m_backend, word))
            m_dwVolume = word | (word << 16);
    }
    return static_cast<int>((m_dwVolume & 0xFFFF) * 100 / 65535);
}

DWORD CPlayerDlg::GetPlayTime()
{
    CriticalSectionLock l(m_cs);
    return m_dwBaseTime + GetPlayedMs();
}

// ---- the playback thread ------------------------------------------------------------------------

bool CPlayerDlg::OnThreadStart()
{
    win::SetCurrentThreadName("FLVPlayer");
    // Above normal where the system allows it; playing on at normal priority otherwise.
    win::SetThreadPriorityById(ThreadId(), kThreadPriorityAboveNormal);
    return true;
}

void CPlayerDlg::OnThreadExit()
{
    _Close();
    CloseFile();
}

void CPlayerDlg::PostState(int state, LPARAM value)
{
    m_nState = state;
    PostToWindow(WM_PLAYER_STATE, static_cast<WPARAM>(state), value);
}

int CPlayerDlg::OnThreadMessage(MSG* msg)
{
    const UINT message = msg->message;
    if (message >= 1024 && message != WM_PLAYER_BUFFER_DONE)
        LogWrite(FLVP_SITE(LOG_INFO), u"OnThreadMessage msg: %ld", static_cast<long>(message - 1024));
    try {
        switch (message) {
        case WM_PLAYER_OPEN:
            m_nState = kStopped;
            _Close();
            if (!_LoadFlv()) {
                PostState(kFailed, kBadFile);
                break;
            }
            if (!_LoadMedia()) {
                PostState(kFailed, kNoMedia);
                break;
            }
            m_bLoaded = true;
            PostState(kLoaded, static_cast<LPARAM>(m_nDuration.load()));
            PostState(kStopped);
            if (m_bAutoPlay)
                Play();
            break;
        case WM_PLAYER_PLAY: Play(); break;
        case WM_PLAYER_PAUSE:
            if (m_nState.load() != kPlaying)
                break;
            if (!m_hWaveOut) {
                PostState(kFailed, kPauseWithoutDevice);
                break;
            }
            waveOutPause(m_hWaveOut);
            PostState(kPaused);
            break;
        case WM_PLAYER_SEEK: {
            if (!m_hWaveOut) {
                PostState(kFailed, kPauseWithoutDevice);
                break;
            }
            const int before = m_nState.load();
            m_nState = kStopped;
            SeekTo(static_cast<DWORD>(msg->lParam));
            if (before == kPlaying) {
                PostState(kPlaying);
                waveOutRestart(m_hWaveOut);
            } else {
                PostState(kPaused);
            }
            break;
        }
        case WM_PLAYER_RELOAD:
            if (!m_bLoaded)
                break;
            _Close();
            if (_LoadMedia()) {
                m_bLoaded = true;
                PostState(kLoaded, static_cast<LPARAM>(m_nDuration.load()));
                PostState(kStopped);
                if (m_bAutoPlay)
                    PostThreadMsg(WM_PLAYER_PLAY, 0, 0);
            } else {
                PostState(kFailed, kNoMedia);
            }
            break;
        case WM_PLAYER_BUFFER_DONE: {
            const int state = m_nState.load();
            if (state == kPlaying || state == kPaused)
                FillWaveBuffer(reinterpret_cast<WAVEHDR*>(msg->lParam));
            break;
        }
        default: break;
        }
    } catch (...) {
        LogWrite(FLVP_SITE(LOG_EXCEPTION), u"CPlayerDlg::OnThreadMessage()");
    }
    return 0;
}

void CPlayerDlg::Play()
{
    if (!m_hWaveOut) {
        PostState(kFailed, kPlayWithoutDevice);
        return;
    }
    if (m_nState.load() == kStopped)
        SeekTo(0);
    PostState(kPlaying);
    waveOutRestart(m_hWaveOut);
}

void CPlayerDlg::CloseFile()
{
    m_reader.Close();
    if (m_hFile) {
        CloseHandle(m_hFile);
        m_hFile = nullptr;
    }
}

bool CPlayerDlg::_LoadFlv()
{
    std::u16string path;
    {
        CriticalSectionLock l(m_cs);
        path = m_sPath;
    }
    LogWrite(FLVP_SITE(LOG_INFO), u" >>> CPlayerDlg::_LoadFlv");
    LogWrite(FLVP_SITE(LOG_INFO), u"CPlayerDlg::_LoadFlv, File=%s", path.c_str());
    try {
        CloseFile();
        m_bReadFailed = false;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            SYSUtils::RaiseLastError();
        m_hFile = file;
        m_reader.OpenMedia(file);
        if (!m_reader.m_nAudioSampleRate)
            m_reader.m_nAudioSampleRate = kDefaultRate;
        if (!m_reader.m_nWidth)
            m_reader.m_nWidth = kDefaultWidth;
        if (!m_reader.m_nHeight)
            m_reader.m_nHeight = kDefaultHeight;
        m_nSampleRate = m_reader.m_nAudioSampleRate;
        m_nVideoWidth = m_reader.m_nWidth;
        m_nVideoHeight = m_reader.m_nHeight;
        m_nDuration = m_reader.m_nDuration;
        PostToWindow(WM_PLAYER_LAYOUT, 0, 0);
        return true;
    } catch (...) {
        LogWrite(FLVP_SITE(LOG_ERROR), u"FLVPlayer: bad flv format");
        CloseFile();
        return false;
    }
}

bool CPlayerDlg::_LoadMedia()
{
    try {
        // The speakers: the stored choice when they are listed, else the first ones (the line looks
        // the choice up in a device list of its own, as the controller's belongs to the window).
        CSettingsReg::CAudioDevices settings;
        settings.Load();
        const GUID device = settings.SpkDeviceNameDS;
        DWORD probe = 0;
        const bool volume = GetWaveOutVolume(m_backend, probe);
        (void)probe;
        HWAVE line = nullptr;
        DWORD result = waveOutOpen(&line, m_backend, device, m_nSampleRate, &CPlayerDlg::PlayerWaveOutProc, this);
        if (result == MMSYSERR_NOERROR)
            result = waveOutPause(line);
        if (result != MMSYSERR_NOERROR) {
            LogWrite(FLVP_SITE(LOG_ERROR), u"FLVPlayer:(%s) MMERR:%ld", u"CPlayerDlg::_LoadMedia",
                     static_cast<long>(result));
            waveOutClose(line);
            return false;
        }
        {
            CriticalSectionLock l(m_cs);
            m_hWaveOut = line;
            m_bVolumeSupported = volume;
            m_bMuted = false;
        }
        SetVolume(50);
        PostToWindow(WM_PLAYER_LAYOUT, 0, 0);
        for (int i = 0; i < kBuffers; ++i) {
            m_buffers[size_t(i)].assign(kBufferBytes, 0);
            WAVEHDR& h = m_headers[size_t(i)];
            h = {};
            h.lpData = m_buffers[size_t(i)].data();
            h.dwBufferLength = kBufferBytes;
            h.dwUser = static_cast<uintptr_t>(i);
            h.dwFlags = WHDR_PREPARED;
        }
        // The decoder follows the codec of the file's frames; it is made with the first of them.
        m_decoder.reset();
        m_nDecoderCodec = 0;
        m_nShownWidth = static_cast<LONG>(m_nVideoWidth.load());
        m_nShownHeight = static_cast<LONG>(m_nVideoHeight.load());
        PostToWindow(WM_PLAYER_FORMAT, static_cast<WPARAM>(m_nShownWidth), static_cast<LPARAM>(m_nShownHeight));
        EmptyQueues();
        m_dAudioTime = 0;
        if (m_hTimer) {
            CancelWaitableTimer(m_hTimer);
            CloseHandle(m_hTimer);
        }
        m_hTimer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        LARGE_INTEGER due;
        due.QuadPart = -10000; // 1 ms
        if (m_hTimer)
            SetWaitableTimer(m_hTimer, &due, 1, &CPlayerDlg::VideoTickProc, this, TRUE);
        return true;
    } catch (...) {
        LogWrite(FLVP_SITE(LOG_ERROR), u" <<< CPlayerDlg::_LoadMedia");
        return false;
    }
}

void CPlayerDlg::_Close()
{
    LogWrite(FLVP_SITE(LOG_INFO), u" >>> CPlayerDlg::_Close");
    if (m_hTimer) {
        CancelWaitableTimer(m_hTimer);
        CloseHandle(m_hTimer);
        m_hTimer = nullptr;
    }
    HWAVE line;
    {
        CriticalSectionLock l(m_cs);
        line = m_hWaveOut;
    }
    if (line) {
        StopWave();
        for (size_t i = 0; i < m_headers.size(); ++i) {
            m_headers[i] = {};
            m_buffers[i].clear();
            m_buffers[i].shrink_to_fit();
        }
        {
            CriticalSectionLock l(m_cs);
            m_bMuted = false;
            if (m_bVolumeSupported)
                SetWaveOutVolume(m_backend, m_dwVolume & 0xFFFF);
            m_hWaveOut = nullptr;
        }
        waveOutClose(line);
    }
    m_decoder.reset();
    m_nDecoderCodec = 0;
    EmptyQueues();
    PostToWindow(WM_PLAYER_STOP_TIMER, 0, 0);
    m_bLoaded = false;
    PostToWindow(WM_PLAYER_CLEAR, 0, 0);
    LogWrite(FLVP_SITE(LOG_INFO), u"<<< CPlayerDlg::_Close");
}

void CPlayerDlg::EmptyQueues()
{
    m_video.clear();
    m_audio.Clear();
}

void CPlayerDlg::StopWave()
{
    if (!m_hWaveOut)
        return;
    waveOutPause(m_hWaveOut);
    m_nState = kStopped;
    waveOutReset(m_hWaveOut);
    // No buffer comes back after the reset: the notices of those that came back before it go too, so
    // that each buffer is queued once.
    MSG stale;
    while (PeekMessageW(&stale, reinterpret_cast<HWND>(-1), WM_PLAYER_BUFFER_DONE, WM_PLAYER_BUFFER_DONE, PM_REMOVE)) {
    }
    for (WAVEHDR& h : m_headers)
        h.dwFlags &= ~WHDR_ENDLOOP;
}

DWORD CPlayerDlg::GetPlayedMs()
{
    CriticalSectionLock l(m_cs);
    if (!m_hWaveOut || !m_nSampleRate)
        return 0;
    uint64_t samples = 0;
    if (waveOutGetPosition(m_hWaveOut, samples) != MMSYSERR_NOERROR)
        return 0;
    return static_cast<DWORD>(static_cast<double>(samples) / m_nSampleRate * 1000.0);
}

bool CPlayerDlg::ReadTag(DWORD& time)
{
    if (m_bReadFailed || !m_hFile)
        return false;
    CFlvFrameSink sink(&m_audio);
    try {
        if (!m_reader.ReadMediaTag(time, &sink))
            return false;
    } catch (...) {
        // A file that breaks while playing: playback ends with what was read.
        LogWrite(FLVP_SITE(LOG_ERROR), u"FLVPlayer: the file could not be read on");
        m_bReadFailed = true;
        return false;
    }
    if (CVMVideoFrameItem* frame = sink.GetFrame())
        m_video.push_back({CObjPtr<CVMVideoFrameItem>(frame), sink.GetFrameCodec()});
    m_nLastTagTime = time;
    return true;
}

bool CPlayerDlg::Refill()
{
    bool result = false;
    while (m_video.empty() || (m_audio.Count() == 0 && m_reader.m_bHasAudio)) {
        DWORD time = 0;
        result = ReadTag(time);
        if (!result)
            break;
    }
    return result;
}

double CPlayerDlg::FillWaveBuffer(WAVEHDR* header)
{
    if (!header || (header->dwFlags & WHDR_INQUEUE) || !m_hWaveOut)
        return 0;
    if (header->lpData)
        std::memset(header->lpData, 0, kBufferBytes);
    const double d = 576000.0 / m_nSampleRate;
    if (m_reader.m_bHasAudio) {
        if (m_audio.Count() == 0)
            Refill();
        if (Mp3FrameNode* node = m_audio.Head()) {
            // A frame that does not decode goes out as silence.
            m_audio.DecodeFrame(node, reinterpret_cast<int16_t*>(header->lpData), kBufferBytes / 2);
            m_audio.RemoveHead();
            if (!Refill() && m_audio.Count() == 0)
                header->dwFlags |= WHDR_ENDLOOP;
        }
    } else if (static_cast<double>(m_nDuration.load()) < m_dAudioTime + d) {
        header->dwFlags |= WHDR_ENDLOOP;
    }
    if (header->dwBufferLength == 0)
        return 0;
    m_dAudioTime += d;
    waveOutWrite(m_hWaveOut, header);
    return d;
}

void CPlayerDlg::PlayerWaveOutProc(HWAVE, UINT message, void* instance, WAVEHDR* header)
{
    auto* self = static_cast<CPlayerDlg*>(instance);
    if (message != WOM_DONE)
        return;
    if ((header->dwFlags & WHDR_ENDLOOP) && self->m_nState.load() == kPlaying) {
        self->PostState(kEnded);
        self->PostState(kStopped);
    }
    self->PostThreadMsg(WM_PLAYER_BUFFER_DONE, 0, reinterpret_cast<LPARAM>(header));
}

void CPlayerDlg::VideoTickProc(LPVOID self, DWORD, DWORD) { static_cast<CPlayerDlg*>(self)->OnVideoTick(); }

void CPlayerDlg::OnVideoTick()
{
    if (m_nState.load() != kPlaying)
        return;
    try {
        if (m_video.empty())
            Refill();
        if (m_video.empty())
            return;
        const DWORD now = GetPlayTime();
        // Late frames are all shown, one after another, until the pictures catch up with the sound.
        while (!m_video.empty() && m_video.front().frame->m_dwTime <= now + 30) {
            const QueuedFrame frame = m_video.front();
            m_video.pop_front();
            ShowFrame(frame);
        }
    } catch (...) {
        LogWrite(FLVP_SITE(LOG_EXCEPTION), u"CPlayerDlg::OnVideoTick()");
    }
}

bool CPlayerDlg::DecodeFrame(const QueuedFrame& q)
{
    if (!m_decoder || m_nDecoderCodec != q.codec) {
        m_decoder.reset(CreateFlvVideoDecoder(q.codec));
        m_nDecoderCodec = q.codec;
        if (!m_decoder ||
            !m_decoder->InitRGB24(static_cast<int>(m_nVideoWidth.load()), static_cast<int>(m_nVideoHeight.load()))) {
            m_decoder.reset();
            return false;
        }
    }
    // A frame that does not decode is skipped; the next one goes on.
    return m_decoder->Decode(q.frame->m_pData.get(), static_cast<DWORD>(q.frame->m_nSize));
}

void CPlayerDlg::ShowPicture()
{
    if (!m_decoder || !m_decoder->GetOutputBuffer() || m_decoder->GetOutputSize() <= 0)
        return;
    // The picture's real size, when the metadata named another.
    const BITMAPINFOHEADER* out = m_decoder->GetOutputFormat();
    const LONG height = out->biHeight < 0 ? -out->biHeight : out->biHeight;
    if (out->biWidth != m_nShownWidth || height != m_nShownHeight) {
        m_nShownWidth = out->biWidth;
        m_nShownHeight = height;
        PostToWindow(WM_PLAYER_FORMAT, static_cast<WPARAM>(m_nShownWidth), static_cast<LPARAM>(m_nShownHeight));
    }
    m_VideoRender.PutFrame(m_decoder->GetOutputBuffer(), static_cast<DWORD>(m_decoder->GetOutputSize()));
}

void CPlayerDlg::ShowFrame(const QueuedFrame& frame)
{
    if (DecodeFrame(frame))
        ShowPicture();
}

void CPlayerDlg::SeekTo(DWORD t)
{
    CriticalSectionLock l(m_cs);
    StopWave();
    if (!m_hWaveOut)
        return;
    waveOutPause(m_hWaveOut);
    EmptyQueues();
    if (m_decoder)
        m_decoder->Reset();
    m_dAudioTime = t;
    try {
        m_bReadFailed = false;
        m_reader.Seek(t);
        m_dwBaseTime = t;
        m_nLastTagTime = t;
        DWORD time = 0;
        for (;;) {
            if (!ReadTag(time))
                break;
            if (time >= t)
                break;
            m_audio.Clear(); // sound before the time is not played
        }
        bool decoded = false;
        while (!m_video.empty() && m_video.front().frame->m_dwTime <= m_nLastTagTime) {
            decoded |= DecodeFrame(m_video.front());
            m_video.pop_front();
        }
        if (decoded)
            ShowPicture();
        m_dAudioTime = m_nLastTagTime;
        m_dwBaseTime = m_nLastTagTime;
        for (WAVEHDR& h : m_headers)
            if (FillWaveBuffer(&h) == 0)
                break;
    } catch (...) {
        LogWrite(FLVP_SITE(LOG_EXCEPTION), u"CPlayerDlg::SeekTo()");
    }
}
