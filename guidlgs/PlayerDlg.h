// The recorded-call player: one converted recording (an FLV file) in a window of its own, its pictures
// in a render window and its sound on the speakers, with play, pause, seek, volume, mute and the choice
// of speakers on the controller bar and a "Save As" button. All reading, decoding and sound output run
// on the player's playback thread, which alone owns the reader, the queues, the decoder and the wave-out
// line; the sound's played position is the clock the pictures follow. The window thread shows the
// states the playback thread posts and forwards the user's commands as thread messages.
#pragma once

#include "devices/MMThread.h"
#include "devices/Mp3FrameList.h"
#include "devices/VMVideoBuffer.h"
#include "guidlgs/PlayerControllerDlg.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "guiutils/WndVRender.h"
#include "model/BitmapCore.h"
#include "model/FlvReader.h"
#include "model/VCLRMgr.h"
#include "recording/WaveDevices.h"
#include "runtime/CriticalSection.h"
#include "runtime/Observer.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Window to playback thread.
inline constexpr UINT WM_PLAYER_OPEN = 1025;
inline constexpr UINT WM_PLAYER_PLAY = 1026;
inline constexpr UINT WM_PLAYER_PAUSE = 1027;
inline constexpr UINT WM_PLAYER_SEEK = 1028;   // lParam the position in ms
inline constexpr UINT WM_PLAYER_RELOAD = 1030; // reopen the speakers and the decoder
// Playback thread and wave callback to the window: wParam the state, lParam its value.
inline constexpr UINT WM_PLAYER_STATE = 1029;
// Wave callback to the playback thread: lParam the finished WAVEHDR.
inline constexpr UINT WM_PLAYER_BUFFER_DONE = 1031;
// Playback thread to the window, for what only the window thread may touch: the render window's
// picture format (wParam width, lParam height), the layout for a new video size, a black picture,
// the end of the position timer.
inline constexpr UINT WM_PLAYER_FORMAT = 1125;
inline constexpr UINT WM_PLAYER_LAYOUT = 1126;
inline constexpr UINT WM_PLAYER_CLEAR = 1127;
inline constexpr UINT WM_PLAYER_STOP_TIMER = 1128; // the position timer stops

inline constexpr UINT IDC_PLAYER_SAVEAS = 1002;

class CPlayerDlg : public CVelmoBaseDlg, public CGuiNotifier, public CWMMThread, public CObserver {
public:
    static constexpr UINT IDD = 1001;
    static constexpr int kModule = 36;
    static constexpr int kBodyWidth = 548, kBodyHeight = 394, kMargin = 8;
    static constexpr int kBuffers = 100;
    static constexpr DWORD kBufferBytes = 1152;
    static constexpr UINT_PTR kPositionTimer = 1;
    enum State : int { kStopped = 0, kPlaying = 1, kPaused = 2, kLoaded = 3, kEnded = 4, kFailed = 5 };
    // Causes of state 5.
    enum Failure : int { kBadFile = 1, kNoMedia = 2, kPlayWithoutDevice = 3, kPauseWithoutDevice = 4 };

    // `backend` null: the sound back end in use.
    explicit CPlayerDlg(std::shared_ptr<audio::IBackend> backend = nullptr);
    ~CPlayerDlg() override;

    // The modeless window (parent the desktop), with its playback thread; false when either failed.
    BOOL Create();
    // Plays the recording: the path taken from the entry, held while it plays. False when the open
    // could not be posted to the playback thread.
    bool Open(hist::CVCLRMgrEntry* entry);
    // Lets the entry go (its player flag cleared) and puts the controller back to Play.
    void Close();

    void OnNotify(CEvtBase* event) override;
    void OnLangChanged() override;
    void SetTexts();

    // Window thread: the volume in percent of the open speakers (0 without), set and muted.
    void SetVolume(int percent);
    void ApplyMute();
    int GetVolume();
    // The played time: the base time of the last seek or start plus what the speakers played.
    DWORD GetPlayTime();

    int GetState() const { return m_nState.load(); }
    hist::CVCLRMgrEntry* GetEntry() const { return m_spEntry.Get(); }
    CPlayerControllerDlg* Controller() const { return m_pControllerDlg.get(); }
    CWndVRender& VideoRender() { return m_VideoRender; }
    CBtnEx& SaveAsButton() { return m_btnSaveAs; }
    // The body in the window's own coordinates.
    RECT BodyInWidget() const;
    // Called on the window thread with every state the window takes.
    void SetStateListener(std::function<void(int state, LPARAM value)> listener) { m_stateListener = std::move(listener); }

    // The playback thread: the thread hooks and the messages.
    bool OnThreadStart() override;
    void OnThreadExit() override;
    int OnThreadMessage(MSG* msg) override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnDraw(HDC dc) override;
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnNcDestroyMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnSizeMsg(WPARAM, LPARAM);
    LRESULT OnTimerMsg(WPARAM id, LPARAM);
    LRESULT OnPlayerState(WPARAM state, LPARAM value);
    LRESULT OnControllerCommand(WPARAM command, LPARAM value);
    LRESULT OnFormatMsg(WPARAM width, LPARAM height);
    LRESULT OnLayoutMsg(WPARAM, LPARAM);
    LRESULT OnClearMsg(WPARAM, LPARAM);
    LRESULT OnStopTimerMsg(WPARAM, LPARAM);
    void OnSaveAs();

private:
    struct QueuedFrame {
        CObjPtr<CVMVideoFrameItem> frame;
        BYTE codec;
    };

    void Layout();
    void PlaceSaveButton();
    void CreateController();
    void EndWaitCursor();
    void BeginWaitCursor();
    void PostToWindow(UINT message, WPARAM wParam, LPARAM lParam);

    // Playback thread.
    void PostState(int state, LPARAM value = 0);
    bool _LoadFlv();
    bool _LoadMedia();
    void _Close();
    void CloseFile();
    void StopWave();
    DWORD GetPlayedMs();
    bool Refill();
    bool ReadTag(DWORD& time);
    double FillWaveBuffer(WAVEHDR* header);
    void OnVideoTick();
    static void VideoTickProc(LPVOID self, DWORD, DWORD);
    void ShowFrame(const QueuedFrame& frame);
    bool DecodeFrame(const QueuedFrame& frame);
    void ShowPicture();
    void SeekTo(DWORD time);
    void EmptyQueues();
    void Play();
    static void PlayerWaveOutProc(HWAVE line, UINT message, void* instance, WAVEHDR* header);

    std::shared_ptr<audio::IBackend> m_backend;
    hist::DynObjPtr<hist::CVCLRMgrEntry> m_spEntry;
    std::unique_ptr<CPlayerControllerDlg> m_pControllerDlg;
    CWndVRender m_VideoRender;
    CBtnEx m_btnSaveAs;
    BitmapCore m_Strip;
    std::atomic<HWND> m_hSelf{nullptr};
    std::function<void(int, LPARAM)> m_stateListener;
    bool m_bWaitCursor = false;
    bool m_bObserving = false;

    // The player lock: the path, the clock (line and base time), seeking and the volume.
    CriticalSection m_cs;
    std::u16string m_sPath;
    HWAVE m_hWaveOut = nullptr;
    DWORD m_dwBaseTime = 0;
    bool m_bVolumeSupported = false;
    bool m_bMuted = false;
    DWORD m_dwVolume = 0; // the wave volume word of both channels (low and high 16 bits)

    std::atomic<int> m_nState{kStopped};
    std::atomic<DWORD> m_nDuration{0};
    std::atomic<DWORD> m_nVideoWidth{0};
    std::atomic<DWORD> m_nVideoHeight{0};

    // Playback thread only.
    HANDLE m_hFile = nullptr;
    CFlvReader m_reader;
    CMp3FrameList m_audio;
    std::deque<QueuedFrame> m_video;
    std::unique_ptr<CVideoDecoder> m_decoder;
    BYTE m_nDecoderCodec = 0;
    LONG m_nShownWidth = 0, m_nShownHeight = 0;
    DWORD m_nSampleRate = 22050;
    bool m_bLoaded = false;
    bool m_bAutoPlay = true;
    bool m_bReadFailed = false;
    DWORD m_nLastTagTime = 0;
    std::array<WAVEHDR, kBuffers> m_headers{};
    std::array<std::vector<BYTE>, kBuffers> m_buffers;
    double m_dAudioTime = 0;
    HANDLE m_hTimer = nullptr;
};
