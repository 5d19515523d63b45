// The wizard's microphone check: the user records up to 31 seconds of his voice through the chosen
// microphone and plays it back while a level meter shows the signal, then says whether the voice was
// heard. When not, a troubleshooting view offers another microphone, the input volume and links; a
// second try follows. Yes passes the check, No on the second question or a machine without a
// microphone fails it. A microphone picked here becomes the program's own ("AudioDevices"
// MicDeviceNameDS) at once. Recording and playback are the recorder's, on its own thread: what it
// reports is only posted to the page's window (and the levels to the meter's), never waited for, so
// the recorder's end never waits on the GUI thread and a report to a window already gone is dropped.
#pragma once

#include "devices/DSDevice.h"
#include "devices/WMixerManager.h"
#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/SliderEx.h"
#include "model/BitmapCore.h"
#include "recording/Recorder.h"
#include "settings/CheckPage.h"
#include "settings/ProgressCtrlEx.h"

#include <atomic>
#include <memory>
#include <string>

inline constexpr UINT IDC_MIC_PLAY = 13557, IDC_MIC_RECORD = 13558, IDC_MIC_STOP = 13559, IDC_MIC_METER = 13560,
                      IDC_MIC_YES = 13563, IDC_MIC_NO = 13564, IDC_MIC_LIST = 13567, IDC_MIC_VOLUME = 13574;
// The recorder's reports as they reach the page on the GUI thread.
inline constexpr UINT WM_MIC_RECORDER_STATE = 0x1060, WM_MIC_CAPTURE_STATUS = 0x1061;

class CMicrophonePage : public CCheckPage, public CRecorderNotify {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kPlayStrip = 13554, kRecordStrip = 13555, kStopStrip = 13556, kYesNoStrip = 13578,
                          kVolumeIcon = 13566;
    static constexpr COLORREF kLinkColour = RGB(27, 89, 214);
    static constexpr UINT_PTR kRecordTimer = 1;
    static constexpr UINT kRecordTickMs = 1000;
    // The recording stops by itself at the tick after this count.
    static constexpr int kMaxSeconds = 30;

    explicit CMicrophonePage(CCheckAudioVideoDlg* wizard);
    ~CMicrophonePage() override;

    void Start() override;
    // Leaving the tab ends the recorder.
    void Stop() override { DestroyAll(); }
    void OnLangChanged() override;

    void Layout();
    void CheckDevices();
    // Fills the list; the row selected (-1 for none).
    int EnumDevices();
    void UpdateState();
    void DestroyAll();

    // ---- CRecorderNotify (the recorder's threads: only posts) ----
    void Recorder_OnStateChanged(DWORD state) override;
    void Recorder_OnMicLevel(WORD level, bool voice) override;
    void Recorder_OnPlayLevel(DWORD level) override;
    void Recorder_OnRecordTime(DWORD) override {}
    void Recorder_OnPlayTime(DWORD) override {}
    void Recorder_OnTimeLimit() override {}
    void Recorder_OnAudioCaptureStatus(DWORD status) override;
    void Recorder_OnAudioRenderStatus(DWORD status) override;
    void Recorder_OnVideoStatus(DWORD) override {}
    void Recorder_OnVideoDevice(const std::u16string&) override {}
    void Recorder_OnFileLoaded(DWORD, const std::u16string&) override {}
    void Recorder_OnRecModeChanged(DWORD) override {}
    void Recorder_OnPlayFinished() override {}

    int GetState() const { return m_nState; }
    bool HasRecorder() const { return m_pRecorder != nullptr; }
    CRecorder* GetRecorder() const { return m_pRecorder.get(); }
    bool Found() const { return m_bFound != 0; }
    bool SeveralDevices() const { return m_bSeveralDevices != 0; }
    bool CaptureFailed() const { return m_bCaptureFailed.load() != 0; }
    int GetSeconds() const { return m_nSeconds; }
    const std::u16string& GetMicrophoneName() const { return m_strMicName; }
    const RECT& GetChangeLinkRect() const { return m_rcChangeLink; }
    const RECT& GetSpeakersLinkRect() const { return m_rcSpeakersLink; }
    const RECT& GetSupportLinkRect(int which) const { return which == 0 ? m_rcSupportLink1 : m_rcSupportLink2; }
    const DSDeviceList& GetDeviceList() const { return m_Devices; }

    CBtnEx& GetPlayButton() { return m_btnPlay; }
    CBtnEx& GetRecordButton() { return m_btnRecord; }
    CBtnEx& GetStopButton() { return m_btnStop; }
    CBtnEx& GetYesButton() { return m_btnYes; }
    CBtnEx& GetNoButton() { return m_btnNo; }
    CProgressCtrlEx& GetLevelMeter() { return m_Meter; }
    CComboBoxExt& GetMicrophoneList() { return m_List; }
    CSliderEx& GetVolumeSlider() { return m_Slider; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnEraseBkgnd(HDC dc);
    void OnTimer(UINT_PTR id);
    void OnLButtonDown(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnHScroll(WPARAM, LPARAM lParam);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnRecorderState(WPARAM, LPARAM state);
    LRESULT OnCaptureStatus(WPARAM, LPARAM status);
    void OnPlay();
    void OnRecord();
    void OnStop();
    void OnYes();
    void OnNo();
    void OnCloseUpMicrophone();

private:
    void LoadTexts();
    void InitButtons();
    void InitSlider();
    void CreateRecorder();
    void SetState(int state);
    void SetResult(int result);
    void StartRecording();
    void StopRecorder();
    void StartPlayback();
    // The level meter at 0 and disabled, Play and Record shown and enabled, Stop hidden.
    void ShowStopped();
    // The level meter at 0 and disabled, Play shown disabled, Stop shown, Record hidden: a playback
    // the page started.
    void ShowPlaying();
    // Takes capture entry `index` as the microphone: its name, the settings, the recorder and the mixer.
    void UseMicrophone(LPARAM index);
    void OnChangeMicrophone();
    void HideQuestionAndTroubleshooting();
    bool ChangeLinkActive() const;
    void DrawTroubleshooting(HDC dc, const RECT& client);

    CBtnEx m_btnPlay;
    CBtnEx m_btnRecord;
    CBtnEx m_btnStop;
    CBtnEx m_btnYes;
    CBtnEx m_btnNo;
    CProgressCtrlEx m_Meter;
    CComboBoxExt m_List;
    CSliderEx m_Slider;
    BitmapCore m_VolumeIcon;
    std::u16string m_strMicName;
    DSDeviceList m_Devices;
    CWMixerMgrIn m_Mixer;
    std::unique_ptr<CRecorder> m_pRecorder;
    int m_nState = 0;
    int m_nSeconds = 1;
    int m_bPlaying = 0;
    int m_bFound = 0;
    int m_bSeveralDevices = 0;
    int m_bSecondTry = 0;
    // Written by the recorder's report, read on the GUI thread.
    std::atomic<int> m_bCaptureFailed{0};
    int m_bDeviceChanged = 0;
    RECT m_rcSupportLink1{};
    RECT m_rcSupportLink2{};
    RECT m_rcSpeakersLink{};
    RECT m_rcChangeLink{};
    // Where the recorder's reports go: the page's and the meter's window ids.
    std::atomic<HWND> m_hSelf{nullptr};
    std::atomic<HWND> m_hMeter{nullptr};
};
