#include "settings/MicrophonePage.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/Trackbar.h"
#include "platform/win/Format.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "settings/ChangeDeviceMB.h"
#include "settings/CheckAudioVideoDlg.h"

namespace {

using i18n::Tr;

#define MICROPHONE_LOG(level) LOG_SITE_NAMED("wlcn", u"MicrophonePage", level)

constexpr COLORREF kMicrophoneBlack = 0x000000, kMicrophoneWhite = 0xFFFFFF;

CSettingsReg::CAudioDevices LoadAudioDevices()
{
    CSettingsReg::CAudioDevices devices;
    devices.Reset();
    devices.Load();
    return devices;
}

SIZE MeasureMicrophoneText(HDC dc, const std::u16string& text, GdiTFont& font, int maxWidth = 0)
{
    return CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font, maxWidth);
}

void ShowControl(win::ui::Window& w, bool shown) { w.setVisible(shown); }

} // namespace

BEGIN_MESSAGE_MAP(CMicrophonePage, CCheckPage)
ON_WM_SIZE()
ON_WM_TIMER()
ON_MESSAGE(WM_DESTROY, &CMicrophonePage::OnDestroy)
ON_MESSAGE(WM_HSCROLL, &CMicrophonePage::OnHScroll)
ON_WM_MOUSEMOVE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_COMMAND(IDC_MIC_PLAY, &CMicrophonePage::OnPlay)
ON_COMMAND(IDC_MIC_RECORD, &CMicrophonePage::OnRecord)
ON_COMMAND(IDC_MIC_STOP, &CMicrophonePage::OnStop)
ON_COMMAND(IDC_MIC_YES, &CMicrophonePage::OnYes)
ON_COMMAND(IDC_MIC_NO, &CMicrophonePage::OnNo)
ON_CONTROL(win::ui::CBN_CLOSEUP, IDC_MIC_LIST, &CMicrophonePage::OnCloseUpMicrophone)
ON_MESSAGE(WM_MIC_RECORDER_STATE, &CMicrophonePage::OnRecorderState)
ON_MESSAGE(WM_MIC_CAPTURE_STATUS, &CMicrophonePage::OnCaptureStatus)
END_MESSAGE_MAP()

CMicrophonePage::CMicrophonePage(CCheckAudioVideoDlg* wizard) : CCheckPage(wizard, wizard)
{
    EnsureSkinPictures();
    m_VolumeIcon.LoadPngResource(nullptr, kVolumeIcon);
}

CMicrophonePage::~CMicrophonePage() { DestroyAll(); }

BOOL CMicrophonePage::OnInitDialog()
{
    CCheckPage::OnInitDialog();
    m_hSelf = GetSafeHwnd();
    m_btnPlay.Create(u"", kPlayStrip, this, IDC_MIC_PLAY, 0, 0, 0);
    m_btnRecord.Create(u"", kRecordStrip, this, IDC_MIC_RECORD, 0, 0, 0);
    m_btnStop.Create(u"", kStopStrip, this, IDC_MIC_STOP, 0, 0, 0);
    m_btnYes.Create(u"", kYesNoStrip, this, IDC_MIC_YES, 0, 0, 0);
    m_btnNo.Create(u"", kYesNoStrip, this, IDC_MIC_NO, 0, 0, 0);
    m_Meter.Create(0, RECT{69, 118, 69 + 395, 118 + 30}, this, IDC_MIC_METER);
    m_hMeter = m_Meter.GetSafeHwnd();
    m_List.Create(win::ui::CBS_DROPDOWNLIST, RECT{191, 370, 191 + 180, 390}, this, IDC_MIC_LIST);
    m_Slider.Create(TBS_HORZ | TBS_NOTICKS, RECT{117, 332, 117 + 114, 348}, this, IDC_MIC_VOLUME);
    LoadTexts();
    InitButtons();
    m_Meter.SetRange32(0, 100);
    m_Meter.SetPos(0);
    m_btnStop.hide();
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_btnPlay, &m_btnRecord, &m_btnStop, &m_Meter})
        w->setEnabled(false);
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_btnYes, &m_btnNo, &m_List, &m_Slider})
        w->hide();
    Layout();
    return TRUE;
}

void CMicrophonePage::LoadTexts()
{
    m_btnPlay.SetText(Tr(u"Play"));
    m_btnRecord.SetText(Tr(u"Record"));
    m_btnStop.SetText(Tr(u"Stop"));
    m_btnYes.SetText(Tr(u"Yes"));
    m_btnNo.SetText(Tr(u"No"));
    for (CBtnEx* b : {&m_btnPlay, &m_btnRecord, &m_btnStop, &m_btnYes, &m_btnNo})
        b->Invalidate();
}

void CMicrophonePage::InitButtons()
{
    m_btnPlay.SetImage(kPlayStrip, 0, 0, false);
    m_btnRecord.SetImage(kRecordStrip, 0, 0, false);
    m_btnStop.SetImage(kStopStrip, 0, 0, false);
    m_btnYes.SetImage(kYesNoStrip, 0, 0, false);
    m_btnNo.SetImage(kYesNoStrip, 0, 0, false);
    for (CBtnEx* b : {&m_btnPlay, &m_btnRecord, &m_btnStop, &m_btnYes, &m_btnNo})
        b->m_nFontStyle = 1;
    for (CBtnEx* b : {&m_btnYes, &m_btnNo}) {
        b->m_nFontHeight = 12;
        b->m_crText = RGB(237, 255, 255);
    }
}

void CMicrophonePage::OnLangChanged()
{
    LoadTexts();
    CheckDevices();
    Invalidate();
}

void CMicrophonePage::OnSize(UINT, int, int)
{
    if (m_List.GetSafeHwnd() && !m_List.IsDestroyed())
        Layout();
}

void CMicrophonePage::Layout()
{
    const RECT client = GetClientRect();
    m_btnPlay.setGeometry(283, 155, 122, 26);
    m_btnRecord.setGeometry(127, 155, 122, 26);
    m_btnStop.setGeometry(127, 155, 122, 26);
    m_btnYes.setGeometry(131, 290, 120, 26);
    m_btnNo.setGeometry(287, 290, 120, 26);
    m_Meter.setGeometry(69, 118, 395, 30);
    m_List.setGeometry(191, client.bottom - 58, 180, 20);
    m_Slider.setGeometry(117, client.bottom - 96, 114, 16);
}

void CMicrophonePage::CreateRecorder()
{
    if (m_pRecorder)
        return;
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    const CSettingsReg::CAudioDevices devices = LoadAudioDevices();
    const RecorderParams params =
        MicPageRecorderParams(RecorderDevices{video.Camera, devices.MicDeviceNameDS, devices.SpkDeviceNameDS});
    m_pRecorder = std::make_unique<CRecorder>();
    m_pRecorder->SetNotify(this);
    m_pRecorder->Create(params, this);
    if (CVideoWnd* preview = m_pRecorder->GetPreview()) {
        preview->hide();
        preview->setGeometry(0, 0, 0, 0);
    }
}

void CMicrophonePage::Start()
{
    Layout();
    CreateRecorder();
    const CSettingsReg::CAudioDevices devices = LoadAudioDevices();
    if (!m_Devices.MicDevices.empty()) {
        try {
            m_Mixer.Open(DSDeviceList::FindDevice(m_Devices.MicDevices, &devices.MicDeviceNameDS).waveId);
        } catch (...) {
        }
    }
    InitSlider();
    m_nState = 0;
    m_strMicName.clear();
    m_bSecondTry = 0;
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_btnPlay, &m_btnRecord, &m_btnStop, &m_Meter})
        w->setEnabled(false);
    HideQuestionAndTroubleshooting();
    UpdateState();
}

void CMicrophonePage::InitSlider()
{
    // The skinned slider draws no ticks, so the tick frequency of ten has nothing to show.
    m_Slider.SetRange(0, 100, true);
    m_Slider.SetPos(static_cast<int>(m_Mixer.GetVolume()));
    m_Slider.m_crBack = kMicrophoneWhite;
    m_Slider.m_crTrack = RGB(203, 203, 203);
    m_Slider.Invalidate();
}

void CMicrophonePage::HideQuestionAndTroubleshooting()
{
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_btnYes, &m_btnNo, &m_List, &m_Slider})
        w->hide();
}

void CMicrophonePage::SetResult(int result)
{
    if (m_pWizard)
        m_pWizard->SetCheckResult(CCheckAudioVideoDlg::kTabMicrophone, result);
}

void CMicrophonePage::SetState(int state)
{
    m_nState = state;
    UpdateState();
}

void CMicrophonePage::CheckDevices()
{
    m_Devices.Refresh();
    const CSettingsReg::CAudioDevices devices = LoadAudioDevices();
    const std::vector<DSDevice>& mics = m_Devices.MicDevices;
    const size_t n = mics.size();
    if (n == 0 || (n == 1 && mics[0].Id == GUID_NULL)) {
        LogWrite(MICROPHONE_LOG(LOG_INFO), u"CMicrophonePage::EnumDevices() - no device was found");
        SetState(1);
        return;
    }
    if (devices.MicDeviceNameDS == GUID_NULL)
        m_strMicName = Tr(kDefaultDeviceName);
    else
        for (const DSDevice& d : mics)
            if (d.Id == devices.MicDeviceNameDS)
                m_strMicName = d.Name;
    m_bFound = 1;
    m_bSeveralDevices = n > 2;
    Invalidate();
    m_btnRecord.setEnabled(true);
    if (m_bCaptureFailed.load())
        SetState(6);
}

int CMicrophonePage::EnumDevices()
{
    m_List.ResetContent();
    m_Devices.Refresh();
    const CSettingsReg::CAudioDevices devices = LoadAudioDevices();
    const std::vector<DSDevice>& mics = m_Devices.MicDevices;
    if (mics.empty()) {
        LogWrite(MICROPHONE_LOG(LOG_INFO), u"CMicrophonePage::EnumDevices() - no device was found");
        m_List.setEnabled(false);
        return -1;
    }
    int selected = -1;
    for (size_t i = 0; i < mics.size(); ++i) {
        const DSDevice& d = mics[i];
        const int row = m_List.AddString(d.Id == GUID_NULL ? Tr(kDefaultDeviceName) : d.Name);
        m_List.SetItemData(row, static_cast<LPARAM>(i));
        if (d.Id == GUID_NULL) {
            m_List.SetCurSel(row);
            selected = row;
        }
        if (d.Id == devices.MicDeviceNameDS) {
            LogWrite(MICROPHONE_LOG(LOG_INFO),
                     u"CMicrophonePage::EnumDevices() - looping devices, setting current selection : %ld", long(row));
            m_List.SetCurSel(row);
            selected = row;
        }
    }
    return selected;
}

void CMicrophonePage::StartRecording()
{
    m_Meter.SetPos(0);
    m_Meter.setEnabled(true);
    m_btnRecord.hide();
    m_btnPlay.show();
    m_btnPlay.setEnabled(false);
    m_btnStop.show();
    m_btnStop.setEnabled(true);
    HideQuestionAndTroubleshooting();
    EnumDevices();
    if (m_pRecorder)
        m_pRecorder->Record();
    m_nSeconds = 1;
    SetTimer(kRecordTimer, kRecordTickMs);
}

void CMicrophonePage::ShowStopped()
{
    m_Meter.SetPos(0);
    m_Meter.setEnabled(false);
    m_btnPlay.setEnabled(true);
    m_btnPlay.show();
    m_btnStop.hide();
    m_btnRecord.show();
    m_btnRecord.setEnabled(true);
}

void CMicrophonePage::StopRecorder()
{
    m_bPlaying = 0;
    ShowStopped();
    if (m_pRecorder)
        m_pRecorder->Stop();
    KillTimer(kRecordTimer);
    Invalidate();
}

void CMicrophonePage::ShowPlaying()
{
    m_Meter.SetPos(0);
    m_Meter.setEnabled(false);
    m_btnPlay.show();
    m_btnPlay.setEnabled(false);
    m_btnStop.show();
    m_btnStop.setEnabled(true);
    m_btnRecord.hide();
    m_btnRecord.setEnabled(false);
}

void CMicrophonePage::StartPlayback()
{
    m_bPlaying = 1;
    ShowPlaying();
    HideQuestionAndTroubleshooting();
    if (m_pRecorder)
        m_pRecorder->Play();
    SetState(m_bSecondTry ? 8 : 5);
}

void CMicrophonePage::OnTimer(UINT_PTR id)
{
    if (id != kRecordTimer)
        return;
    LogWrite(MICROPHONE_LOG(LOG_INFO), u"time : %d", m_nSeconds);
    if (m_nSeconds <= kMaxSeconds) {
        ++m_nSeconds;
        return;
    }
    m_nSeconds = 1;
    KillTimer(kRecordTimer);
    SetState(3);
}

void CMicrophonePage::UpdateState()
{
    Invalidate();
    switch (m_nState) {
    case 0: CheckDevices(); break;
    case 1: SetResult(CCheckAudioVideoDlg::kFailed); break;
    case 2: StartRecording(); break;
    case 3: StopRecorder(); break;
    case 4: StartPlayback(); break;
    case 5:
    case 8:
        m_btnYes.show();
        m_btnNo.show();
        m_btnYes.setFocus();
        break;
    case 6:
        m_btnYes.hide();
        m_btnNo.hide();
        ShowControl(m_List, m_bSeveralDevices != 0);
        m_Slider.show();
        EnumDevices();
        break;
    case 7:
        m_List.hide();
        m_Slider.hide();
        m_btnPlay.show();
        m_btnPlay.setEnabled(false);
        m_btnStop.hide();
        m_btnYes.hide();
        m_btnNo.hide();
        if (m_bDeviceChanged) {
            if (m_pRecorder)
                m_Mixer.SetVolume(static_cast<float>(m_Slider.GetPos()));
            m_bDeviceChanged = 0;
        }
        break;
    case 9:
        HideQuestionAndTroubleshooting();
        m_bSecondTry = 0;
        SetResult(CCheckAudioVideoDlg::kFailed);
        break;
    case 10:
        HideQuestionAndTroubleshooting();
        SetResult(CCheckAudioVideoDlg::kPassed);
        break;
    default: break;
    }
}

void CMicrophonePage::OnRecord()
{
    SetResult(CCheckAudioVideoDlg::kNotChecked);
    SetState(2);
}

void CMicrophonePage::OnPlay()
{
    SetResult(CCheckAudioVideoDlg::kNotChecked);
    if (m_nState == 6) {
        ShowPlaying();
        if (m_pRecorder)
            m_pRecorder->Play();
        return;
    }
    SetState(4);
}

void CMicrophonePage::OnStop()
{
    if (m_nState == 6) {
        ShowStopped();
        if (m_pRecorder)
            m_pRecorder->Stop();
    } else if (m_nState == 2) {
        SetState(3);
    } else {
        StopRecorder();
    }
}

void CMicrophonePage::OnYes()
{
    StopRecorder();
    SetState(10);
}

void CMicrophonePage::OnNo()
{
    StopRecorder();
    if (m_nState == 5)
        m_bSecondTry = 1;
    SetState(m_nState == 8 ? 9 : 6);
}

void CMicrophonePage::UseMicrophone(LPARAM index)
{
    if (index < 0)
        throw DeviceListError{E_INVALIDARG};
    const DSDevice& device = DSDeviceList::At(m_Devices.MicDevices, static_cast<size_t>(index));
    m_strMicName = device.Name;
    CSettingsReg::CAudioDevices devices = LoadAudioDevices();
    devices.MicDeviceNameDS = device.Id;
    devices.Save();
    if (m_pRecorder)
        m_pRecorder->SetAudioCaptureDevice(device.Id);
    m_Mixer.Open(device.waveId);
    Invalidate();
}

void CMicrophonePage::OnCloseUpMicrophone()
{
    try {
        const int row = m_List.GetCurSel();
        UseMicrophone(row < 0 ? -1 : m_List.GetItemData(row));
        m_Slider.SetPos(static_cast<int>(m_Mixer.GetVolume()));
        m_Slider.repaint();
        m_bDeviceChanged = 1;
    } catch (const DeviceListError& e) {
        LogWrite(MICROPHONE_LOG(LOG_INFO), u"CMicrophonePage::OnCloseUpMicrophone() - error : %ld", long(e.hr));
    }
}

void CMicrophonePage::OnChangeMicrophone()
{
    m_bDeviceChanged = 0;
    const int selected = EnumDevices();
    std::vector<std::u16string> names;
    for (int row = 0; row < m_List.GetCount(); ++row)
        names.push_back(m_List.GetLBText(row));
    if (!m_pWizard)
        return;
    CChangeDeviceMB box(m_pSubject, CChangeDeviceMB::kMicrophone, std::move(names), selected, this);
    if (box.DoModal() != win::ui::IDOK)
        return;
    const int row = box.GetChosenRow();
    OnStop();
    try {
        UseMicrophone(row < 0 ? -1 : m_List.GetItemData(row));
    } catch (const DeviceListError&) {
        return;
    }
    SetResult(CCheckAudioVideoDlg::kNotChecked);
    m_Slider.SetPos(static_cast<int>(m_Mixer.GetVolume()));
    m_Slider.repaint();
    m_bSecondTry = 0;
    SetState(7);
}

LRESULT CMicrophonePage::OnHScroll(WPARAM, LPARAM lParam)
{
    if (reinterpret_cast<HWND>(lParam) == m_Slider.GetSafeHwnd())
        m_Mixer.SetVolume(static_cast<float>(m_Slider.GetPos()));
    return 0;
}

bool CMicrophonePage::ChangeLinkActive() const
{
    return m_nState != 2 && m_nState != 10 && !m_bPlaying && m_bSeveralDevices;
}

void CMicrophonePage::OnMouseMove(UINT, POINT pt)
{
    const bool hand = PtInRect(&m_rcSupportLink1, pt.x, pt.y) || PtInRect(&m_rcSupportLink2, pt.x, pt.y) ||
                      PtInRect(&m_rcSpeakersLink, pt.x, pt.y) ||
                      (ChangeLinkActive() && PtInRect(&m_rcChangeLink, pt.x, pt.y));
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CMicrophonePage::OnLButtonDown(UINT, POINT pt)
{
    if (PtInRect(&m_rcSupportLink1, pt.x, pt.y) || PtInRect(&m_rcSupportLink2, pt.x, pt.y)) {
        if (m_pWizard)
            m_pWizard->OpenSupportCenter();
    } else if (PtInRect(&m_rcSpeakersLink, pt.x, pt.y)) {
        if (m_pWizard)
            m_pWizard->OnSelectTab1();
    } else if (ChangeLinkActive() && PtInRect(&m_rcChangeLink, pt.x, pt.y)) {
        OnChangeMicrophone();
    }
}

void CMicrophonePage::DestroyAll()
{
    if (m_btnPlay.GetSafeHwnd() && !IsDestroyed())
        StopRecorder();
    KillTimer(kRecordTimer);
    if (m_pRecorder) {
        m_pRecorder->SetNotify(nullptr);
        m_pRecorder->Destroy();
        LogWrite(MICROPHONE_LOG(LOG_INFO), u"CMicrophonePage::~DestroyAll() - deleting recorder");
        m_pRecorder.reset();
    }
}

LRESULT CMicrophonePage::OnDestroy(WPARAM, LPARAM)
{
    DestroyAll();
    m_hSelf = nullptr;
    m_hMeter = nullptr;
    return 0;
}

// ---- The recorder's reports: posted by window id, so a page or meter already gone takes nothing ----

void CMicrophonePage::Recorder_OnStateChanged(DWORD state)
{
    if (HWND self = m_hSelf.load())
        PostMessageW(self, WM_MIC_RECORDER_STATE, 0, static_cast<LPARAM>(state));
}

void CMicrophonePage::Recorder_OnMicLevel(WORD level, bool)
{
    if (HWND meter = m_hMeter.load())
        PostMessageW(meter, PBM_SETPOS, level & 0xFFFF, 0);
}

void CMicrophonePage::Recorder_OnPlayLevel(DWORD level)
{
    if (HWND meter = m_hMeter.load())
        PostMessageW(meter, PBM_SETPOS, level & 0xFFFF, 0);
}

void CMicrophonePage::Recorder_OnAudioCaptureStatus(DWORD status)
{
    if (HWND self = m_hSelf.load())
        PostMessageW(self, WM_MIC_CAPTURE_STATUS, 0, static_cast<LPARAM>(status));
}

void CMicrophonePage::Recorder_OnAudioRenderStatus(DWORD status)
{
    LogWrite(MICROPHONE_LOG(LOG_INFO), u"CMicrophonePage::Recorder_OnAudioRenderStatus() - status : %ld", long(status));
}

LRESULT CMicrophonePage::OnRecorderState(WPARAM, LPARAM lParam)
{
    const auto state = static_cast<DWORD>(lParam);
    LogWrite(MICROPHONE_LOG(LOG_INFO), u"CMicrophonePage::Recorder_OnStateChanged() - state : %ld", long(state));
    if (state != CRecorderBase::rState_Stopped)
        return 0;
    m_Meter.SetPos(0);
    if (m_nState == 5 || m_nState == 6 || m_nState == 8) {
        m_bPlaying = 0;
        ShowStopped();
        Invalidate();
    }
    return 0;
}

LRESULT CMicrophonePage::OnCaptureStatus(WPARAM, LPARAM lParam)
{
    const auto status = static_cast<DWORD>(lParam);
    LogWrite(MICROPHONE_LOG(LOG_INFO), u"CMicrophonePage::Recorder_OnAudioCaptureStatus() - status : %ld", long(status));
    if (status == 1 || status == 2)
        m_bCaptureFailed = 1;
    return 0;
}

// ---- Painting ----

LRESULT CMicrophonePage::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx dc(mem);
    dc.FillSolidRect(kMicrophoneWhite, c);
    const LONG L = c.left, T = c.top, R = c.right, B = c.bottom;
    if (m_bFound) {
        GdiTFont font(u"Tahoma", 14, 1);
        dc.DrawText(Tr(u"We've chosen the microphone we think will work best."), font, RECT{L + 1, T + 4, R, T + 44},
                    DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
    }
    {
        GdiTFont font(u"Tahoma", 13, 0);
        dc.DrawText(Tr(u"Click <B>'Record'</B> to record your voice again.\nor, click <B>'Play'</B> to hear your voice."),
                    font, RECT{L + 1, T + 58, R, T + 88}, DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
    }
    GdiTFont label(u"Tahoma", 11, 1);
    dc.DrawText(win::FormatW(Tr(u"Microphone: <COLOR$230629>%s</COLOR>").c_str(), m_strMicName.c_str()), label,
                RECT{L + 20, T + 206, L + 365, T + 221}, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS, kMicrophoneBlack);
    GdiTPen line(RGB(205, 205, 205), 1);
    dc.DrawLine(line, POINT{L, T + 230}, POINT{R - 6, T + 230});
    m_rcChangeLink = RECT{};
    if (ChangeLinkActive()) {
        GdiTFont link(u"Tahoma", 11, 4);
        const std::u16string text = Tr(u"Change microphone");
        const SIZE size = MeasureMicrophoneText(mem.GetSafeHdc(), text, link);
        dc.DrawText(text, link, RECT{R - 135, T + 206, R - 4, T + 221}, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS,
                    kLinkColour);
        m_rcChangeLink = RECT{R - 135, T + 206, R - 135 + size.cx, T + 206 + size.cy};
    }
    const int width = RectWidth(c);
    switch (m_nState) {
    case 1: {
        GdiTFont heading(u"Tahoma", 16, 1);
        dc.DrawText(Tr(u"Sorry, Velmo is not detecting your sound card."), heading, RECT{L + 1, T + 250, R - 1, T + 270},
                    DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
        GdiTFont body(u"Tahoma", 14, 0);
        dc.DrawText(Tr(u"If you have a headset with a USB connection please go ahead and use it."), body,
                    RECT{L + 1, T + 282, R - 1, T + 300}, DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
        GdiTFont link(u"Tahoma", 14, 4);
        const std::u16string text = Tr(u"or try to solve your problem via our Support Center.");
        dc.DrawText(text, link, RECT{L + 1, T + 300, R - 1, T + 320}, DT_CENTER | DT_WORDBREAK, kLinkColour);
        const SIZE size = MeasureMicrophoneText(mem.GetSafeHdc(), text, link, width - 2);
        const LONG x = L + (width - size.cx) / 2;
        m_rcSupportLink1 = RECT{x, T + 300, x + size.cx, T + 300 + size.cy};
        break;
    }
    case 5:
    case 8: {
        GdiTFont heading(u"Tahoma", 17, 1);
        dc.DrawText(Tr(m_nState == 5 ? u"Did you hear your voice?" : u"Now can you hear your voice?"), heading,
                    RECT{L + 1, T + 255, R - 1, T + 285}, DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
        break;
    }
    case 6: DrawTroubleshooting(mem.GetSafeHdc(), c); break;
    case 9: {
        GdiTFont heading(u"Tahoma", 16, 1);
        const std::u16string text = Tr(u"Sorry we couldn't help fix your microphone problem.");
        dc.DrawText(text, heading, RECT{L + 1, T + 255, R - 1, T + 295}, DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
        const SIZE one = MeasureMicrophoneText(mem.GetSafeHdc(), text, heading);
        const BitmapCore* cross = m_pWizard ? &m_pWizard->GetFailedPicture() : nullptr;
        if (cross)
            cross->DrawAt(mem.GetSafeHdc(), L + (width - one.cx) / 2 - 4 - cross->GetWidth(), T + 247);
        GdiTFont link(u"Tahoma", 14, 4);
        const std::u16string support = Tr(u"Please go to our Support Center to solve your problem.");
        dc.DrawText(support, link, RECT{L + 1, B - 120, R - 1, B - 95}, DT_CENTER | DT_WORDBREAK, kLinkColour);
        const SIZE size = MeasureMicrophoneText(mem.GetSafeHdc(), support, link, width - 2);
        const LONG x = L + (width - size.cx) / 2;
        m_rcSupportLink2 = RECT{x, B - 120, x + size.cx, B - 120 + size.cy};
        break;
    }
    case 10: {
        GdiTFont heading(u"Tahoma", 17, 1);
        const std::u16string text = Tr(u"Sounds good. Your microphone is set.");
        dc.DrawText(text, heading, RECT{L + 1, T + 255, R - 1, T + 285}, DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
        const SIZE one = MeasureMicrophoneText(mem.GetSafeHdc(), text, heading);
        if (m_pWizard) {
            const BitmapCore& check = m_pWizard->GetPassedPicture();
            check.DrawAt(mem.GetSafeHdc(), L + (width - one.cx) / 2 - 4 - check.GetWidth(), T + 247);
        }
        const RECT tip{L, B - 42, R - 9, B - 5};
        dc.FillSolidRect(RGB(255, 255, 204), tip);
        GdiTPen frame(RGB(204, 204, 204), 1);
        dc.FrameRect(frame, tip);
        if (m_pWizard)
            m_pWizard->GetTipPicture().DrawAt(mem.GetSafeHdc(), L + 9, B - 72);
        GdiTFont body(u"Tahoma", 13, 0);
        dc.DrawText(Tr(u"If you hear background noise it is recommended that you use a headset to improve your audio "
                       u"quality."),
                    body, RECT{L + 45, B - 40, L + 490, B}, DT_LEFT | DT_WORDBREAK, RGB(41, 40, 20));
        break;
    }
    default: break;
    }
    return TRUE;
}

void CMicrophonePage::DrawTroubleshooting(HDC target, const RECT& c)
{
    CDCEx dc(target);
    const LONG L = c.left, T = c.top, R = c.right, B = c.bottom;
    GdiTFont heading(u"Tahoma", 17, 1);
    dc.DrawText(Tr(u"Sorry you're having trouble."), heading, RECT{L + 1, T + 238, R - 1, T + 260},
                DT_CENTER | DT_WORDBREAK, kMicrophoneBlack);
    const UINT line = DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS;
    GdiTFont normal(u"Tahoma", 11, 0);
    GdiTFont bold(u"Tahoma", 11, 1);
    GdiTFont link(u"Tahoma", 11, 4);
    auto step = [&](int n) -> const BitmapCore* { return m_pWizard ? &m_pWizard->GetStepPicture(n) : nullptr; };
    if (const BitmapCore* s = step(0))
        s->DrawAt(target, L + 5, B - 149);
    const std::u16string speakers = Tr(u"Did you check your speakers? If not, please check your speakers.");
    dc.DrawText(speakers, link, RECT{L + 37, B - 147, L + 487, B - 132}, line, kLinkColour);
    const SIZE size = MeasureMicrophoneText(target, speakers, link);
    m_rcSpeakersLink = RECT{L + 37, B - 147, L + 37 + std::min<LONG>(size.cx, 450), B - 147 + size.cy};
    if (const BitmapCore* s = step(1))
        s->DrawAt(target, L + 5, B - 126);
    dc.DrawText(Tr(u"Is your microphone working properly? Make sure that your microphone is connected and not muted."),
                normal, RECT{L + 37, B - 124, L + 527, B - 109}, line, kMicrophoneBlack);
    dc.DrawText(Tr(u"Try setting its volume."), normal, RECT{L + 37, B - 113, L + 487, B - 98}, line, kMicrophoneBlack);
    dc.DrawText(Tr(u"Volume:"), bold, RECT{L + 37, B - 95, L + 107, B - 80}, line, kMicrophoneBlack);
    m_VolumeIcon.DrawAt(target, L + 99, B - 96);
    if (m_bSeveralDevices) {
        if (const BitmapCore* s = step(2))
            s->DrawAt(target, L + 5, B - 75);
        dc.DrawText(Tr(u"Do you have more than one microphone? If so, try selecting a different one."), normal,
                    RECT{L + 37, B - 76, L + 487, B - 61}, line, kMicrophoneBlack);
        dc.DrawText(Tr(u"Change microphone:"), bold, RECT{L + 37, B - 55, L + 195, B - 40}, line, kMicrophoneBlack);
    }
    GdiTFont closing(u"Tahoma", 12, 0);
    dc.DrawText(Tr(u"Try fixing the problem and click <B>'Record'</B> again."), closing,
                RECT{L + 13, B - 31, L + 513, B - 11}, DT_LEFT | DT_SINGLELINE, kMicrophoneBlack);
}
