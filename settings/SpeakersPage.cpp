#include "settings/SpeakersPage.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Trackbar.h"
#include "platform/win/Rect.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "settings/ChangeDeviceMB.h"
#include "settings/CheckAudioVideoDlg.h"

#include <algorithm>

namespace {

using i18n::Tr;

#define SPEAKERS_LOG(level) LOG_SITE_NAMED("wlcn", u"SpeakersPage", level)

constexpr COLORREF kSpeakersBlack = 0x000000, kSpeakersWhite = 0xFFFFFF;
constexpr int kSpeakersPictureWidth = 178;

bool IsNullGuid(const GUID& id) { return id == GUID_NULL; }

// Whether the machine has sound output: a device besides the system's default entry.
bool HasOutputDevice(const std::vector<DSDevice>& devices)
{
    return std::any_of(devices.begin(), devices.end(), [](const DSDevice& d) { return !IsNullGuid(d.Id); });
}

// The size of `text` in `font`, wrapped within `maxWidth` when that is above 0.
SIZE MeasureSpeakersText(HDC dc, const std::u16string& text, GdiTFont& font, int maxWidth = 0)
{
    return CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font, maxWidth);
}

} // namespace

BEGIN_MESSAGE_MAP(CSpeakersPage, CCheckPage)
ON_WM_TIMER()
ON_MESSAGE(WM_HSCROLL, &CSpeakersPage::OnHScroll)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_COMMAND(IDC_SPK_PLAY_MUSIC, &CSpeakersPage::OnPlayMusic)
ON_COMMAND(IDC_SPK_STOP_MUSIC, &CSpeakersPage::OnStopMusic)
ON_COMMAND(IDC_SPK_YES, &CSpeakersPage::OnYes)
ON_COMMAND(IDC_SPK_NO, &CSpeakersPage::OnNo)
ON_MESSAGE(WM_INIT_SPEAKERS_PAGE, &CSpeakersPage::OnInitPage)
ON_CONTROL(win::ui::CBN_SELCHANGE, IDC_SPK_LIST, &CSpeakersPage::OnSelChangeSpeakers)
ON_MESSAGE(WM_DESTROY, &CSpeakersPage::OnDestroy)
END_MESSAGE_MAP()

CSpeakersPage::CSpeakersPage(CCheckAudioVideoDlg* wizard) : CCheckPage(wizard, wizard)
{
    EnsureSkinPictures();
    m_AudioSettings.Reset();
    m_AudioSettings.Load();
}

CSpeakersPage::~CSpeakersPage()
{
    m_Player.Stop();
    m_Mixer.Close();
}

LRESULT CSpeakersPage::OnDestroy(WPARAM, LPARAM)
{
    KillTimer(kAnimationTimer);
    m_Player.Stop();
    return 0;
}

BOOL CSpeakersPage::OnInitDialog()
{
    CCheckPage::OnInitDialog();
    // The controls of the page's template, placed by Layout.
    m_btnPlayMusic.Create(u"", kPlayMusicStrip, this, IDC_SPK_PLAY_MUSIC, 0, 0, WS_DISABLED);
    m_btnStopMusic.Create(u"", kStopMusicStrip, this, IDC_SPK_STOP_MUSIC, 0, 0, 0);
    m_btnYes.Create(u"", kYesNoStrip, this, IDC_SPK_YES, 0, 0, 0);
    m_btnNo.Create(u"", kYesNoStrip, this, IDC_SPK_NO, 0, 0, 0);
    m_List.Create(win::ui::CBS_DROPDOWNLIST, RECT{198, 350, 198 + 180, 350 + 20}, this, IDC_SPK_LIST);
    m_Slider.Create(TBS_HORZ | TBS_NOTICKS, RECT{110, 308, 110 + 120, 308 + 15}, this, IDC_SPK_VOLUME);
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_btnStopMusic, &m_btnYes, &m_btnNo, &m_List, &m_Slider})
        w->hide();
    InitButtons();
    LoadImages();
    InitSlider();
    LoadTexts();
    return TRUE;
}

void CSpeakersPage::InitButtons()
{
    m_btnPlayMusic.SetImage(kPlayMusicStrip, 0, 0, false);
    m_btnStopMusic.SetImage(kStopMusicStrip, 0, 0, false);
    m_btnYes.SetImage(kYesNoStrip, 0, 0, false);
    m_btnNo.SetImage(kYesNoStrip, 0, 0, false);
    for (CBtnEx* b : {&m_btnPlayMusic, &m_btnStopMusic, &m_btnYes, &m_btnNo}) {
        b->m_nFontStyle = 1;
        b->ApplyRect();
    }
    m_btnPlayMusic.m_crText = m_btnStopMusic.m_crText = kSpeakersBlack;
    m_btnYes.m_crText = m_btnNo.m_crText = kSpeakersWhite;
}

void CSpeakersPage::LoadImages()
{
    m_Anim.m_hOwner = GetSafeHwnd();
    m_Anim.LoadResource(nullptr, kAnimation, "GIF");
    m_Anim.SelectFrame(0);
    SetTimer(kAnimationTimer, kAnimationMs);
    m_Speaker.LoadPngResource(nullptr, kSpeakerPicture);
    for (UINT step = 0; step < 3; ++step)
        m_Step[step].LoadPngResource(nullptr, kFirstStep + step);
    m_VolumeIcon.LoadPngResource(nullptr, kVolumeIcon);
    m_Passed.LoadPngResource(nullptr, kPassedPicture);
    m_Failed.LoadPngResource(nullptr, kFailedPicture);
}

void CSpeakersPage::InitSlider()
{
    // The skinned slider draws no ticks, so the tick frequency of ten has nothing to show.
    m_Slider.SetRange(0, 100, true);
    m_Slider.SetPos(50);
    m_Slider.m_crBack = kSpeakersWhite;
    m_Slider.m_crTrack = RGB(203, 203, 203);
    m_Slider.Invalidate();
}

void CSpeakersPage::LoadTexts()
{
    const std::u16string play = Tr(u"Play music");
    {
        win::ui::CClientDC dc(this);
        GdiTFont bold(u"Tahoma", 11, 1);
        m_btnPlayMusic.m_nFontHeight = MeasureSpeakersText(dc, play, bold).cx <= 120 ? 11 : 10;
    }
    m_btnPlayMusic.m_nTextXOffset = m_btnStopMusic.m_nTextXOffset = 17;
    m_btnPlayMusic.SetText(play);
    m_btnStopMusic.SetText(Tr(u"Stop music"));
    m_btnYes.SetText(Tr(u"Yes"));
    m_btnNo.SetText(Tr(u"No"));
    for (CBtnEx* b : {&m_btnPlayMusic, &m_btnStopMusic, &m_btnYes, &m_btnNo})
        b->Invalidate();
}

void CSpeakersPage::OnLangChanged()
{
    LoadTexts();
    InitSpeakersCombo();
    Invalidate();
}

void CSpeakersPage::Start()
{
    m_rcSupportLink = RECT{};
    m_CurrentSpeakers = m_AudioSettings.SpkDeviceNameDS;
    Layout(GetClientRect());
    PostMessage(WM_INIT_SPEAKERS_PAGE);
}

void CSpeakersPage::Layout(const RECT& client)
{
    const int width = RectWidth(client);
    for (CBtnEx* b : {&m_btnPlayMusic, &m_btnStopMusic}) {
        b->MoveTo((width - RectWidth(b->GetRect())) / 2, 162);
        b->ApplyRect();
    }
    m_btnPlayMusic.show();
    m_btnStopMusic.hide();
    const int yesWidth = RectWidth(m_btnYes.GetRect()), noWidth = RectWidth(m_btnNo.GetRect());
    const int yesX = (width - yesWidth - noWidth - 22) / 2;
    m_btnYes.MoveTo(yesX, 278);
    m_btnNo.MoveTo(yesX + yesWidth + 22, 278);
    m_btnYes.ApplyRect();
    m_btnNo.ApplyRect();
    m_btnYes.hide();
    m_btnNo.hide();
    m_Slider.setGeometry(110, 2 * m_Step[0].GetHeight() + 272, 120, 15);
    m_Slider.hide();
    m_List.setGeometry(198, 350, 180, 20);
    m_rcPicture = RECT{(width - kSpeakersPictureWidth) / 2, 83, (width - kSpeakersPictureWidth) / 2 + kSpeakersPictureWidth, 143};
}

LRESULT CSpeakersPage::OnInitPage(WPARAM, LPARAM)
{
    m_Player.Stop();
    InitSpeakersCombo();
    m_nLastSelection = -1;
    m_bInitialised = 0;
    CheckDevice();
    OnSelChangeSpeakers();
    m_bInitialised = 1;
    if (m_nState != 0)
        m_btnPlayMusic.setEnabled(true);
    return 0;
}

void CSpeakersPage::InitSpeakersCombo()
{
    m_List.ResetContent();
    m_nNamedDevices = 0;
    // The names mirror the list's rows, so a list filled again starts them afresh.
    m_DeviceNames.clear();
    const std::vector<DSDevice>& devices = m_Devices.SpkDevices;
    for (size_t i = 0; i < devices.size(); ++i) {
        const DSDevice& d = devices[i];
        int row;
        if (!IsNullGuid(d.Id)) {
            row = m_List.AddString(d.Name);
            m_DeviceNames.push_back(d.Name);
            ++m_nNamedDevices;
        } else {
            const std::u16string name = Tr(kDefaultDeviceName);
            row = m_List.AddString(name);
            m_List.SetCurSel(row);
            m_DeviceNames.push_back(name);
        }
        m_List.SetItemData(row, static_cast<LPARAM>(i));
        if (d.Id == m_CurrentSpeakers) {
            m_List.SetCurSel(row);
            LogWrite(SPEAKERS_LOG(LOG_INFO),
                     u"CWelcomeCenterSpeaker::InitSpeakersCombo() - looping devices, setting current selection : %ld",
                     long(row));
        }
    }
}

void CSpeakersPage::CheckDevice()
{
    try {
        if (!HasOutputDevice(m_Devices.SpkDevices)) {
            SetState(0);
            return;
        }
        m_nState = 1;
        const DSDevice& device = DSDeviceList::FindDevice(m_Devices.SpkDevices, &m_CurrentSpeakers);
        if (!m_Mixer.Open(device.waveId))
            SetState(5);
    } catch (...) {
    }
}

void CSpeakersPage::OnSelChangeSpeakers()
{
    try {
        const int row = m_List.GetCurSel();
        if (row < 0)
            return;
        const LPARAM index = m_List.GetItemData(row);
        if (row == m_nLastSelection)
            return;
        m_nLastSelection = row;
        if (index >= 0 && static_cast<size_t>(index) < m_Devices.SpkDevices.size()) {
            const DSDevice& device = m_Devices.SpkDevices[static_cast<size_t>(index)];
            m_Mixer.Open(device.waveId);
            m_Slider.SetPos(static_cast<int>(m_Mixer.GetVolume()));
            if (m_btnStopMusic.isVisible())
                PlayOnDevice(device);
        }
        m_bSpeakersChosen = 1;
        Invalidate();
    } catch (...) {
    }
}

void CSpeakersPage::SetState(int state)
{
    m_nState = state;
    UpdateState();
}

void CSpeakersPage::OnPlayMusic()
{
    switch (m_nState) {
    case 1:
    case 3:
    case 4:
    case 8: m_nState = 2; break;
    case 5:
    case 7: m_nState = 6; break;
    default: break;
    }
    UpdateState();
}

void CSpeakersPage::OnStopMusic()
{
    if (m_nState == 2)
        m_nState = 3;
    else if (m_nState == 6)
        m_nState = 7;
    UpdateState();
}

void CSpeakersPage::OnYes()
{
    SaveSpeakers();
    SetState(4);
}

void CSpeakersPage::OnNo()
{
    if (m_nState == 2 || m_nState == 3)
        m_nState = 5;
    else if (m_nState == 6 || m_nState == 7)
        m_nState = 8;
    UpdateState();
}

void CSpeakersPage::SaveSpeakers()
{
    if (!m_bSpeakersChosen)
        return;
    try {
        const int row = m_List.GetCurSel();
        if (row < 0)
            return;
        const LPARAM index = m_List.GetItemData(row);
        if (index < 0)
            return;
        m_CurrentSpeakers = DSDeviceList::At(m_Devices.SpkDevices, static_cast<size_t>(index)).Id;
        // The group as stored, so that its other values stay.
        CSettingsReg::CAudioDevices stored;
        stored.Reset();
        stored.Load();
        stored.SpkDeviceNameDS = m_CurrentSpeakers;
        stored.Save();
        m_AudioSettings.SpkDeviceNameDS = m_CurrentSpeakers;
    } catch (...) {
    }
}

void CSpeakersPage::StopAnimation()
{
    KillTimer(kAnimationTimer);
    if (m_Anim.m_bPlaying) {
        m_Anim.SelectFrame(0);
        m_Anim.m_bPlaying = false;
    }
}

void CSpeakersPage::StartAnimation()
{
    m_Anim.Rewind();
    m_Anim.m_bPlaying = true;
    SetTimer(kAnimationTimer, kAnimationMs);
}

void CSpeakersPage::StopMusic() { m_Player.Stop(); }

void CSpeakersPage::ShowMixerVolume()
{
    m_Slider.SetPos(static_cast<int>(m_Mixer.GetVolume()));
    m_Slider.repaint();
}

void CSpeakersPage::UpdateState()
{
    auto result = [this](int r) {
        if (m_pWizard)
            m_pWizard->SetCheckResult(CCheckAudioVideoDlg::kTabSpeakers, r);
    };
    switch (m_nState) {
    case 0:
        m_btnPlayMusic.setEnabled(false);
        m_btnPlayMusic.Invalidate();
        result(CCheckAudioVideoDlg::kFailed);
        break;
    case 1:
        m_rcSupportLink = RECT{};
        m_btnPlayMusic.setEnabled(true);
        for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_btnYes, &m_btnNo, &m_List, &m_Slider})
            w->hide();
        result(CCheckAudioVideoDlg::kNotChecked);
        break;
    case 2:
        StartAnimation();
        m_btnYes.show();
        m_btnNo.show();
        m_btnStopMusic.show();
        m_btnPlayMusic.hide();
        PlayMusic(true);
        result(CCheckAudioVideoDlg::kNotChecked);
        break;
    case 3:
    case 7:
        StopAnimation();
        m_btnYes.show();
        m_btnNo.show();
        m_btnPlayMusic.show();
        m_btnStopMusic.hide();
        StopMusic();
        break;
    case 4:
    case 8:
        StopAnimation();
        m_btnPlayMusic.show();
        m_btnStopMusic.hide();
        m_btnYes.hide();
        m_btnNo.hide();
        StopMusic();
        result(m_nState == 4 ? CCheckAudioVideoDlg::kPassed : CCheckAudioVideoDlg::kFailed);
        break;
    case 5:
        StopAnimation();
        m_btnPlayMusic.show();
        m_btnStopMusic.hide();
        m_btnYes.hide();
        m_btnNo.hide();
        m_List.setVisible(m_nNamedDevices > 1);
        m_Slider.show();
        StopMusic();
        break;
    case 6:
        Invalidate();
        repaint();
        StartAnimation();
        m_btnPlayMusic.hide();
        m_btnStopMusic.show();
        m_List.hide();
        m_Slider.hide();
        m_btnYes.show();
        m_btnNo.show();
        PlayMusic(true);
        break;
    default: break;
    }
    Invalidate();
}

void CSpeakersPage::PlayMusic(bool play)
{
    if (!play) {
        StopMusic();
        return;
    }
    ShowMixerVolume();
    const int row = m_List.GetCurSel();
    if (row < 0)
        return;
    const LPARAM index = m_List.GetItemData(row);
    if (index >= 0 && static_cast<size_t>(index) < m_Devices.SpkDevices.size())
        PlayOnDevice(m_Devices.SpkDevices[static_cast<size_t>(index)]);
}

void CSpeakersPage::PlayOnDevice(const DSDevice& device)
{
    try {
        ComPtr<PcmStreamEx> music;
        OpenPcmStreamResource(nullptr, kMusic, &music);
        m_Player.Play(device.Id, music.Get(), GetSafeHwnd(), true);
    } catch (...) {
    }
}

LRESULT CSpeakersPage::OnHScroll(WPARAM, LPARAM lParam)
{
    if (reinterpret_cast<HWND>(lParam) == m_Slider.GetSafeHwnd() && m_btnPlayMusic.isEnabled())
        m_Mixer.SetVolume(static_cast<float>(m_Slider.GetPos()));
    return 0;
}

void CSpeakersPage::OnTimer(UINT_PTR id)
{
    if (id == kAnimationTimer)
        Invalidate();
}

void CSpeakersPage::OnMouseMove(UINT, POINT pt)
{
    if (PtInRect(&m_rcChangeLink, pt.x, pt.y) || PtInRect(&m_rcSupportLink, pt.x, pt.y))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CSpeakersPage::OnLButtonUp(UINT, POINT pt)
{
    if (PtInRect(&m_rcChangeLink, pt.x, pt.y))
        OnChangeSpeakers();
    else if (PtInRect(&m_rcSupportLink, pt.x, pt.y) && m_pWizard)
        m_pWizard->OpenSupportCenter();
}

void CSpeakersPage::OnChangeSpeakers()
{
    if (m_nState == 2)
        m_nState = 3;
    else if (m_nState == 6)
        m_nState = 7;
    UpdateState();
    CChangeDeviceMB box(m_pBoxSubject, CChangeDeviceMB::kSpeakers, m_DeviceNames, m_nLastSelection, this);
    if (box.DoModal() != win::ui::IDOK)
        return;
    const int row = box.GetChosenRow();
    try {
        if (row != m_nLastSelection && row >= 0) {
            m_CurrentSpeakers = DSDeviceList::At(m_Devices.SpkDevices, static_cast<size_t>(row)).Id;
            m_Mixer.Open(DSDeviceList::FindDevice(m_Devices.SpkDevices, &m_CurrentSpeakers).waveId);
            ShowMixerVolume();
            SetState(1);
        }
    } catch (...) {
    }
    m_nLastSelection = row;
    m_List.SetCurSel(row);
    m_bSpeakersChosen = 1;
    Invalidate();
}

void CSpeakersPage::Stop()
{
    m_nState = 1;
    KillTimer(kAnimationTimer);
    StopMusic();
    StopAnimation();
    m_btnPlayMusic.show();
    for (win::ui::Window* w :
         std::initializer_list<win::ui::Window*>{&m_btnStopMusic, &m_btnYes, &m_btnNo, &m_List, &m_Slider})
        w->hide();
    m_Mixer.Close();
    m_DeviceNames.clear();
    Invalidate();
}

LRESULT CSpeakersPage::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    const int width = RectWidth(client);
    CDCEx(mem).FillSolidRect(kSpeakersWhite, client);
    DrawHeader(mem, width);
    DrawPicture(mem, width);
    DrawStateText(mem, width);
    GdiTPen line(RGB(204, 204, 204), 1);
    CDCEx(mem).DrawLine(line, POINT{0, 231}, POINT{width - 8, 231});
    return TRUE;
}

void CSpeakersPage::DrawHeader(HDC target, int width)
{
    CDCEx dc(target);
    if (m_nState != 0) {
        GdiTFont font(u"Tahoma", 14, 1);
        const std::u16string text = Tr(u"We've chosen the speakers we think will work best.");
        const SIZE size = MeasureSpeakersText(dc, text, font, width);
        const int x = (width - size.cx) / 2;
        dc.DrawText(text, font, RECT{x, 4, x + size.cx, 4 + size.cy}, DT_CENTER | DT_WORDBREAK, kSpeakersBlack);
    }
    {
        GdiTFont font(u"Tahoma", 13, 0);
        dc.DrawText(Tr(u"Click the <B>'Play music'</B> button to check your speakers."), font,
                    RECT{0, 43, width, 43 + 20}, DT_CENTER | DT_SINGLELINE, kSpeakersBlack);
    }
    GdiTFont label(u"Tahoma", 11, 1);
    const int left = (width - 218) / 2 - 142;
    const int row = m_List.GetCurSel();
    std::u16string text;
    if (m_nState != 0 && row >= 0)
        text = win::FormatW(Tr(u"Speakers: <COLOR$230629>%s</COLOR>").c_str(), m_List.GetLBText(row).c_str());
    else
        text = Tr(u"Speakers:");
    const int height = MeasureSpeakersText(dc, u"Speakers:", label).cy;
    dc.DrawText(text, label, RECT{left, 211, left + 381, 211 + height}, DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS,
                kSpeakersBlack);
    m_rcChangeLink = RECT{};
    if (m_nState != 0 && m_nNamedDevices > 1) {
        GdiTFont link(u"Tahoma", 11, 4);
        const std::u16string change = Tr(u"Change speakers");
        const SIZE size = MeasureSpeakersText(dc, change, link);
        const int x = (width - 218) / 2 + 243;
        m_rcChangeLink = RECT{x, 211, x + size.cx, 211 + height};
        dc.DrawText(change, link, m_rcChangeLink, DT_VCENTER | DT_SINGLELINE, kLinkColour);
    }
}

void CSpeakersPage::DrawPicture(HDC target, int width)
{
    CDCEx dc(target);
    GdiTPen frame(RGB(153, 153, 153), 1);
    const int frameX = (width - 218) / 2;
    dc.FrameRect(frame, RECT{frameX, 69, frameX + 218, 207});
    const int blackX = (width - 210) / 2;
    dc.FillSolidRect(kSpeakersBlack, RECT{blackX, 73, blackX + 210, 203});
    if (m_nState == 2 || m_nState == 6) {
        m_Anim.m_x = m_rcPicture.left;
        m_Anim.m_y = m_rcPicture.top;
        m_Anim.m_bPlaying = true;
        m_Anim.DrawNextFrame(target);
    } else {
        m_Speaker.DrawInRect(target, m_rcPicture);
        m_Anim.SelectFrame(0);
        m_Anim.m_bPlaying = false;
    }
}

int CSpeakersPage::DrawHeading(HDC target, int width, int y, const std::u16string& text)
{
    CDCEx dc(target);
    GdiTFont font(u"Tahoma", 16, 1);
    const SIZE size = MeasureSpeakersText(dc, text, font);
    const int x = (width - size.cx) / 2;
    dc.DrawText(text, font, RECT{x, y, x + size.cx, y + size.cy}, DT_LEFT | DT_SINGLELINE, kSpeakersBlack);
    return x;
}

void CSpeakersPage::DrawSupportLink(HDC target, int width, RECT area)
{
    CDCEx dc(target);
    GdiTFont link(u"Tahoma", 14, 4);
    const std::u16string text = Tr(u"Please go to our Support Center to solve your problem.");
    const SIZE size = MeasureSpeakersText(dc, text, link, RectWidth(area));
    dc.DrawText(text, link, area, DT_CENTER | DT_WORDBREAK, kLinkColour);
    const int x = (width - size.cx) / 2;
    m_rcSupportLink = RECT{x, area.top, x + size.cx, area.top + size.cy};
}

void CSpeakersPage::DrawStateText(HDC target, int width)
{
    CDCEx dc(target);
    switch (m_nState) {
    case 0: {
        GdiTFont heading(u"Tahoma", 16, 1);
        const std::u16string text = Tr(u"Sorry, Velmo is not detecting your sound card.");
        const RECT area{1, 243, width - 1, 283};
        const SIZE size = MeasureSpeakersText(dc, text, heading, RectWidth(area));
        dc.DrawText(text, heading, area, DT_CENTER | DT_WORDBREAK, kSpeakersBlack);
        m_Failed.DrawAt(target, (width - size.cx) / 2 - m_Failed.GetWidth(), 238);
        GdiTFont body(u"Tahoma", 14, 0);
        dc.DrawText(Tr(u"If you have a headset with a USB connection please go ahead and use it."), body,
                    RECT{1, 282, width - 1, 300}, DT_CENTER | DT_WORDBREAK, kSpeakersBlack);
        DrawSupportLink(target, width, RECT{1, 300, width - 1, 320});
        break;
    }
    case 2:
    case 3: DrawHeading(target, width, 243, Tr(u"Do you hear the music?")); break;
    case 4: {
        const int left = DrawHeading(target, width, 243, Tr(u"Good. Your speakers are set."));
        m_Passed.DrawAt(target, left - m_Passed.GetWidth(), 233);
        break;
    }
    case 5: DrawTroubleshooting(target, width); break;
    case 6:
    case 7: DrawHeading(target, width, 243, Tr(u"Now can you hear the music?")); break;
    case 8: {
        GdiTFont heading(u"Tahoma", 16, 1);
        const std::u16string text = Tr(u"Sorry we couldn't help fix your speakers problem.");
        const SIZE size = MeasureSpeakersText(dc, text, heading, 450);
        // Measured within 450 pixels, drawn within 440: room down to the link for a line more.
        dc.DrawText(text, heading, RECT{60, 243, 500, 280}, DT_CENTER | DT_WORDBREAK, kSpeakersBlack);
        m_Failed.DrawAt(target, (width - size.cx) / 2 - m_Failed.GetWidth(), 238);
        DrawSupportLink(target, width, RECT{1, 280, width - 1, 300});
        break;
    }
    default: break;
    }
}

void CSpeakersPage::DrawTroubleshooting(HDC target, int width)
{
    CDCEx dc(target);
    const int h1 = m_Step[0].GetHeight(), h2 = m_Step[1].GetHeight(), h3 = m_Step[2].GetHeight();
    const int textX = 10 + m_Step[0].GetWidth() + 5;
    DrawHeading(target, width, 243, Tr(u"Sorry you're having trouble."));

    GdiTFont normal(u"Tahoma", 11, 0);
    GdiTFont bold(u"Tahoma", 11, 1);
    m_Step[0].DrawAt(target, 10, 264);
    const std::u16string first =
        Tr(u"Are your speakers or headset connected properly? Try reconnecting your speakers.");
    const SIZE firstSize = MeasureSpeakersText(dc, first, normal, 500);
    dc.DrawText(first, normal, RECT{textX, 267, textX + 500, 267 + firstSize.cy}, DT_LEFT | DT_WORDBREAK, kSpeakersBlack);

    m_Step[1].DrawAt(target, 10, 269 + h1);
    const std::u16string second =
        Tr(u"Are your speakers turned on? Make sure that your speakers are switched on and are not muted.");
    SIZE secondSize = MeasureSpeakersText(dc, second, normal, 515);
    m_nSecondStepFont = secondSize.cy > 20 ? 10 : 11;
    GdiTFont secondFont(u"Tahoma", m_nSecondStepFont, 0);
    if (m_nSecondStepFont == 10)
        secondSize = MeasureSpeakersText(dc, second, secondFont, 515);
    dc.DrawText(second, secondFont, RECT{textX, 272 + h1, textX + 515, 272 + h1 + secondSize.cy},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE, kSpeakersBlack);

    const int volumeY = 269 + h1 + h2 + 3;
    const std::u16string volume = Tr(u"Volume:");
    const SIZE volumeSize = MeasureSpeakersText(dc, volume, bold);
    dc.DrawText(volume, bold, RECT{textX, volumeY, textX + volumeSize.cx, volumeY + volumeSize.cy},
                DT_LEFT | DT_SINGLELINE, kSpeakersBlack);
    m_VolumeIcon.DrawAt(target, textX + volumeSize.cx + 10, volumeY - 2);

    const int thirdY = 269 + h1 + 2 * h2 + 5;
    if (m_nNamedDevices > 1) {
        m_Step[2].DrawAt(target, 10, thirdY);
        const std::u16string third =
            Tr(u"Do you have more than one audio device? If so, try selecting a different device.");
        const SIZE thirdSize = MeasureSpeakersText(dc, third, normal, 500);
        dc.DrawText(third, normal, RECT{textX, thirdY + 3, textX + 500, thirdY + 3 + thirdSize.cy},
                    DT_LEFT | DT_WORDBREAK, kSpeakersBlack);
        const std::u16string change = Tr(u"Change speakers:");
        const SIZE changeSize = MeasureSpeakersText(dc, change, bold);
        const int changeY = thirdY + h3 + 9;
        dc.DrawText(change, bold, RECT{textX, changeY, textX + changeSize.cx, changeY + changeSize.cy},
                    DT_LEFT | DT_SINGLELINE, kSpeakersBlack);
    }
    GdiTFont closing(u"Tahoma", 13, 0);
    const int closingY = thirdY + 2 * h3 + 15;
    dc.DrawText(Tr(u"Try fixing the problem and click the <B>'Play music'</B> button again."), closing,
                RECT{10, closingY, 10 + 528, closingY + 40}, DT_LEFT | DT_WORDBREAK, kSpeakersBlack);
}
