#include "settings/PageAudioVideo.h"

#include "devices/MediaDeviceMgr.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/HelpTopic.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "settings/SettingsEvents.h"

#include <array>

#define AUDIO_VIDEO_LOG(level) LOG_SITE_NAMED("sett", u"PageAudioVideo", level)

namespace {

using i18n::Tr;

// The translated text with its "%s" filled in (a plain substitution: the catalogue's text is never a
// format of its own).
std::u16string Filled(std::u16string_view english, std::u16string_view value)
{
    std::u16string text = Tr(english);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
        text.replace(at, 2, value);
    return text;
}

struct ResolutionEntry {
    const char16_t* text;
    const char16_t* size;
    int32_t stored; // DefResolution
};
constexpr std::array<ResolutionEntry, 2> kResolutions{{{u"Low resolution %s", u"176x144", 3},
                                                       {u"Standard resolution %s", u"352x288", 0}}};

// The height of a closed box.
constexpr int kAudioVideoComboHeight = 21;

constexpr std::array<const char16_t*, 6> kCameraFrameRates{u"5 %s", u"10 %s", u"15 %s", u"20 %s", u"25 %s", u"30 %s"};

// The entries of a box: emptied, refilled, its selection kept.
template <class Fill>
void Refill(CComboBoxExt& box, Fill fill)
{
    const int selected = box.GetCurSel();
    box.ResetContent();
    fill();
    box.SetCurSel(selected < box.GetCount() ? selected : -1);
}

} // namespace

BEGIN_MESSAGE_MAP(CPageAudioVideo, CSettingsPageBase)
ON_CONTROL(win::ui::CBN_SELCHANGE, CPageAudioVideo::IDC_SPEAKERS, &CPageAudioVideo::OnSpeakersPicked)
ON_CONTROL(win::ui::CBN_SELCHANGE, CPageAudioVideo::IDC_APP_SPEAKERS, &CPageAudioVideo::OnAppSpeakersPicked)
ON_COMMAND(CPageAudioVideo::IDC_RESTORE, &CPageAudioVideo::OnRestore)
ON_MESSAGE(win::ui::WM_NOTIFY, &CPageAudioVideo::OnNotifyMsg)
ON_MESSAGE(WM_DESTROY, &CPageAudioVideo::OnDestroyMsg)
END_MESSAGE_MAP()

CPageAudioVideo::CPageAudioVideo(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 1, std::move(title), kIcon), m_bFastCpu(IsFastCpu())
{
    m_Info.LoadPngResource(nullptr, kInfoImage);
}

CPageAudioVideo::~CPageAudioVideo()
{
    if (m_bAttached && g_pMediaDeviceMgr)
        g_pMediaDeviceMgr->Detach(this);
}

void CPageAudioVideo::InitControls()
{
    m_cbResolution.Create(win::ui::CBS_DROPDOWNLIST | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_RESOLUTION);
    m_cbFrameRate.Create(win::ui::CBS_DROPDOWNLIST | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_FRAME_RATE);
    m_cbSpeakers.Create(win::ui::CBS_DROPDOWNLIST | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_SPEAKERS);
    m_cbAppSpeakers.Create(win::ui::CBS_DROPDOWNLIST | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_APP_SPEAKERS);
    for (auto [link, id] : {std::pair{&m_lnkResolutionHelp, IDC_RESOLUTION_HELP}, std::pair{&m_lnkFrameRateHelp, IDC_FRAME_RATE_HELP},
                            std::pair{&m_lnkMicHelp, IDC_MIC_HELP}}) {
        link->Create(u"", u"", RECT{0, 0, 100, 16}, this, id);
        link->SetLinkFont({}, 11, FW_NORMAL);
    }
    m_lnkCheckDevices.Create(u"", u"", RECT{0, 0, 300, 16}, this, IDC_CHECK_DEVICES);
    m_lnkCheckDevices.SetLinkFont({}, 13, FW_BOLD);
    m_btnRestore.Create(u"", kRestoreImage, this, IDC_RESTORE, 0, 0, 0);
    m_chkMicAuto.Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, IDC_MIC_AUTO);
    m_chkMicAuto.SetDefaultFont();
}

void CPageAudioVideo::FillVideoCombos()
{
    Refill(m_cbResolution, [this] {
        for (const ResolutionEntry& entry : kResolutions)
            m_cbResolution.AddString(Filled(entry.text, entry.size));
    });
    Refill(m_cbFrameRate, [this] {
        const std::u16string fps = Tr(u"fps");
        for (size_t i = 0; i < (m_bFastCpu ? kCameraFrameRates.size() : 3); ++i)
            m_cbFrameRate.AddString(Filled(kCameraFrameRates[i], fps));
    });
}

void CPageAudioVideo::SetTexts()
{
    const bool rtl = i18n::IsRightToLeft();
    for (CComboBoxExt* box : {&m_cbResolution, &m_cbFrameRate})
        box->ModifyStyleEx(rtl ? 0 : WS_EX_RTLREADING, rtl ? WS_EX_RTLREADING : 0);
    FillVideoCombos();
    for (CLinkCtrlEx* link : {&m_lnkResolutionHelp, &m_lnkFrameRateHelp, &m_lnkMicHelp})
        link->SetWindowText(Tr(u"<a>Learn more...</a>"));
    // The message doubles its ampersand, as a control text that marks its key letter does; the link
    // shows one.
    std::u16string check = Tr(u"<a>Check your audio && video devices</a>");
    for (size_t at = check.find(u"&&"); at != std::u16string::npos; at = check.find(u"&&", at + 1))
        check.erase(at, 1);
    m_lnkCheckDevices.SetWindowText(check);
    m_btnRestore.SetText(Tr(u"Restore"));
    m_btnRestore.Invalidate();
    m_chkMicAuto.SetWindowText(Tr(u"Automatically adjust my microphone."));
}

void CPageAudioVideo::OnLangChanged()
{
    if (IsDestroyed())
        return;
    SetTexts();
    LoadAudioDevicesCombos();
    Invalidate();
}

void CPageAudioVideo::LayoutControls()
{
    const int infoRight = LeftColumn() + m_Info.GetWidth();
    PlaceControl(m_lnkCheckDevices, infoRight + 5, 64, RightEdge(), 80);
    // The boxes' windows are their closed fields; the lists drop below them.
    PlaceControl(m_cbResolution, 225, 158, 425, 158 + kAudioVideoComboHeight);
    PlaceControl(m_lnkResolutionHelp, 445, 161, RightEdge(), 177);
    PlaceControl(m_cbFrameRate, 225, 194, 425, 194 + kAudioVideoComboHeight);
    PlaceControl(m_lnkFrameRateHelp, 445, 197, RightEdge(), 213);
    m_btnRestore.MoveTo(276, 225);
    m_btnRestore.ApplyRect();
    PlaceControl(m_chkMicAuto, IndentColumn(), 311, RightEdge(), 327);
    PlaceControl(m_lnkMicHelp, 75, 331, RightEdge(), 347);
    PlaceControl(m_cbSpeakers, 225, 394, 425, 394 + kAudioVideoComboHeight);
    PlaceControl(m_cbAppSpeakers, 225, 430, 425, 430 + kAudioVideoComboHeight);
}

void CPageAudioVideo::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    if (!m_Info.IsEmpty())
        m_Info.DrawAt(dc, LeftColumn(), 56);
    const auto label = [&](std::u16string_view text, const QWidget& beside, int width) {
        const QRect r = beside.geometry();
        DrawPageText(dc, text, RECT{IndentColumn(), r.top(), IndentColumn() + width, r.bottom() + 1}, false);
    };
    DrawSeparator(dc, 98);
    DrawPageText(dc, u"Video quality", RECT{LeftColumn(), 117, RightEdge(), 131}, true);
    DrawPageText(dc, u"You can set the below parameters to control your video quality.",
                 RECT{LeftColumn(), 136, RightEdge(), 150}, false);
    label(u"Video resolution:", m_cbResolution, 225 - IndentColumn());
    label(u"Frame rate:", m_cbFrameRate, 225 - IndentColumn());
    DrawSeparator(dc, 269);
    DrawPageText(dc, u"Microphone", RECT{LeftColumn(), 286, RightEdge(), 300}, true);
    DrawSeparator(dc, 361);
    DrawPageText(dc, u"Speakers", RECT{LeftColumn(), 378, RightEdge(), 392}, true);
    label(u"Speaker audio:", m_cbSpeakers, 170);
    // This label may wrap in its 170 pixels: two lines from the box's top.
    const QRect apps = m_cbAppSpeakers.geometry();
    DrawPageText(dc, u"Speakers for application sounds:", RECT{IndentColumn(), apps.top(), IndentColumn() + 170, apps.top() + 28},
                 false, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

void CPageAudioVideo::LoadSettings()
{
    const auto video = LoadedGroup<CSettingsReg::CVideo>();
    m_nLoadedResolution = video.DefResolution == 3 ? 0 : 1;
    m_nLoadedFrameRate = (m_bFastCpu || video.FrameRate < 16) ? static_cast<int>(video.FrameRate / 5) - 1 : kRestoreFrameRate;
    m_cbResolution.SetCurSel(m_nLoadedResolution);
    m_cbFrameRate.SetCurSel(m_nLoadedFrameRate);
    // What the box shows is what is remembered: a stored rate past the entries selects none.
    m_nLoadedFrameRate = m_cbFrameRate.GetCurSel();

    const auto audio = LoadedGroup<CSettingsReg::CAudioDevices>();
    m_bLoadedMicAuto = audio.MxAutoConfig != 0;
    m_chkMicAuto.SetCheck(m_bLoadedMicAuto ? BST_CHECKED : BST_UNCHECKED);
    m_LoadedSpk = m_SelectedSpk = audio.SpkDeviceNameDS;
    m_LoadedAppSpk = m_SelectedAppSpk = audio.SpkDeviceNameIncomingDS;
    LoadAudioDevicesCombos();
    if (g_pMediaDeviceMgr && !m_bAttached)
        m_bAttached = g_pMediaDeviceMgr->Attach(this);
}

const DSDevice* CPageAudioVideo::PickedDevice(CComboBoxExt& box) const
{
    const int selected = box.GetCurSel();
    if (selected < 0)
        return nullptr;
    const LPARAM index = box.GetItemData(selected);
    if (index < 0 || static_cast<size_t>(index) >= m_Devices.SpkDevices.size())
        return nullptr;
    return &m_Devices.SpkDevices[static_cast<size_t>(index)];
}

void CPageAudioVideo::OnSpeakersPicked()
{
    if (const DSDevice* device = PickedDevice(m_cbSpeakers))
        m_SelectedSpk = device->Id;
}

void CPageAudioVideo::OnAppSpeakersPicked()
{
    if (const DSDevice* device = PickedDevice(m_cbAppSpeakers))
        m_SelectedAppSpk = device->Id;
}

void CPageAudioVideo::LoadAudioDevicesCombos()
{
    m_cbSpeakers.ResetContent();
    m_cbAppSpeakers.ResetContent();
    const std::vector<DSDevice>& devices = m_Devices.SpkDevices;
    if (devices.empty()) {
        m_cbSpeakers.setEnabled(false);
        m_cbAppSpeakers.setEnabled(false);
        return;
    }
    m_cbSpeakers.setEnabled(true);
    m_cbAppSpeakers.setEnabled(true);
    struct Box {
        CComboBoxExt& box;
        const GUID wanted;
        void (CPageAudioVideo::*picked)();
        bool found = false;
    };
    std::array<Box, 2> boxes{{{m_cbSpeakers, m_SelectedSpk, &CPageAudioVideo::OnSpeakersPicked},
                              {m_cbAppSpeakers, m_SelectedAppSpk, &CPageAudioVideo::OnAppSpeakersPicked}}};
    int fallback = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        const DSDevice& device = devices[i];
        const std::u16string name = device.Name.empty() ? std::u16string() : Tr(device.Name);
        if (device.Id == GUID_NULL)
            fallback = static_cast<int>(i);
        for (Box& b : boxes) {
            const int at = b.box.AddString(name);
            b.box.SetItemData(at, static_cast<LPARAM>(i));
            if (device.Id != b.wanted)
                continue;
            b.box.SetCurSel(at);
            (this->*b.picked)();
            b.found = true;
            LogWrite(AUDIO_VIDEO_LOG(LOG_INFO),
                     u"CPageAudioVideo::LoadAudioDevicesCombos(): current SPK Name: %s Id: %s waveId: %ld mixerId: %ld "
                     u"Interface: %s",
                     name.c_str(), win::GuidToString(device.Id).c_str(), device.waveId, device.mixerId, device.Interface.c_str());
        }
    }
    for (Box& b : boxes)
        if (!b.found) {
            b.box.SetCurSel(fallback);
            (this->*b.picked)();
        }
}

void CPageAudioVideo::OnNotify(CEvtBase* event)
{
    const WORD type = event->GetType();
    if (type == EvtId::CEvtPnpAddAudioDev || type == EvtId::CEvtPnpDelAudioDev) {
        m_Devices.Refresh();
        LoadAudioDevicesCombos();
    }
    CObserver::OnNotify(event);
}

void CPageAudioVideo::UpdateModifiedFlag()
{
    const bool video = m_cbResolution.GetCurSel() != m_nLoadedResolution ||
                       m_cbFrameRate.GetCurSel() != m_nLoadedFrameRate ||
                       (m_chkMicAuto.GetCheck() == BST_CHECKED) != m_bLoadedMicAuto;
    // A changed speaker counts whatever else changed, so that Save stores it.
    if (!m_Devices.SpkDevices.empty() && (m_SelectedSpk != m_LoadedSpk || m_SelectedAppSpk != m_LoadedAppSpk))
        m_bSpeakersChanged = true;
    m_bModified = video || m_bSpeakersChanged;
}

void CPageAudioVideo::PageSaveChanges()
{
    auto video = LoadedGroup<CSettingsReg::CVideo>();
    const int resolution = m_cbResolution.GetCurSel();
    if (resolution >= 0 && static_cast<size_t>(resolution) < kResolutions.size())
        video.DefResolution = kResolutions[static_cast<size_t>(resolution)].stored;
    if (const int rate = m_cbFrameRate.GetCurSel(); rate >= 0)
        video.FrameRate = static_cast<DWORD>(5 * rate + 5);
    video.Save();

    auto audio = LoadedGroup<CSettingsReg::CAudioDevices>();
    audio.MxAutoConfig = m_chkMicAuto.GetCheck() == BST_CHECKED ? 1 : 0;
    if (!m_Devices.SpkDevices.empty() && m_bSpeakersChanged) {
        audio.SpkDeviceNameDS = m_SelectedSpk;
        audio.SpkDeviceNameIncomingDS = m_SelectedAppSpk;
        // The microphone is not chosen here: the stored one goes with the event.
        SendSettingsEvent(new CEvSU_AudioDevsChanged(audio.MicDeviceNameDS, m_SelectedSpk, m_SelectedAppSpk));
    }
    audio.Save();
}

void CPageAudioVideo::OnRestore() { m_cbFrameRate.SetCurSel(kRestoreFrameRate); }

LRESULT CPageAudioVideo::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const win::ui::NMHDR*>(lParam);
    if (!hdr || hdr->code != NM_CLICK)
        return 0;
    switch (hdr->idFrom) {
    case IDC_RESOLUTION_HELP: OpenHelpTopic(kResolutionHelp); break;
    case IDC_FRAME_RATE_HELP: OpenHelpTopic(kFrameRateHelp); break;
    case IDC_MIC_HELP: OpenHelpTopic(kMicHelp); break;
    case IDC_CHECK_DEVICES:
        SendSettingsEvent(new CEvGEN_ShowModule(MODULE_WELCOME_CENTER, nullptr, {}, nullptr, kCheckDevicesStep));
        break;
    default: break;
    }
    return 0;
}

LRESULT CPageAudioVideo::OnDestroyMsg(WPARAM, LPARAM)
{
    if (m_bAttached && g_pMediaDeviceMgr)
        g_pMediaDeviceMgr->Detach(this);
    m_bAttached = false;
    return 0;
}
