#include "guidlgs/Controller.h"

#include "devices/MediaDeviceMgr.h"
#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/ValidatePaint.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"

#include <algorithm>

namespace {

using i18n::Tr;

// Trackbar ticks on both sides (no meaning without ticks, kept as the sliders' style).
constexpr DWORD TBS_BOTH = 0x0008;

// Pictures of the bar.
constexpr UINT kControllerCentrePicture = 5147;
constexpr UINT kTilePicture = 5148;
constexpr UINT kLogoPicture = 5149;
constexpr UINT kLeftLogoPicture = 5709;

// The buttons in creation order: id, strip, created state.
struct ButtonRow {
    UINT id;
    UINT strip;
    DWORD style;
};
constexpr ButtonRow kButtons[12] = {
    {IDC_CTRL_STOP, 5104, WS_DISABLED},        {IDC_CTRL_RECORD, 5103, WS_DISABLED},
    {IDC_CTRL_PLAY, 5102, WS_DISABLED},        {IDC_CTRL_STOP_CAMERA, 9384, 0},
    {IDC_CTRL_START_CAMERA, 9383, 0},          {IDC_CTRL_CAMERA_MENU, 9385, 0},
    {IDC_CTRL_MIC_MENU, 9385, 0},              {IDC_CTRL_SPEAKER_MENU, 9385, 0},
    {IDC_CTRL_MUTE_MIC, 9382, WS_DISABLED},    {IDC_CTRL_UNMUTE_MIC, 9381, 0},
    {IDC_CTRL_MUTE_SPEAKERS, 9380, 0},         {IDC_CTRL_UNMUTE_SPEAKERS, 9379, 0},
};

// Enter, Escape and Space neither close the bar nor press a focused control.
LRESULT SwallowDialogKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) &&
        (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_SPACE || wParam == u'\r' || wParam == u' '))
        return 0;
    return win::ui::CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}

} // namespace

BEGIN_MESSAGE_MAP(CController, win::ui::Window)
ON_MESSAGE(WM_CREATE, &CController::OnCreate)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_MESSAGE(WM_COMMAND, &CController::OnCommandMsg)
ON_MESSAGE(WM_HSCROLL, &CController::OnHScroll)
ON_MESSAGE(WM_CONTROLLER_DEVICES, &CController::OnDevices)
ON_MESSAGE(WM_DESTROY, &CController::OnDestroy)
ON_MESSAGE(WM_KEYDOWN, &CController::OnSwallowKey)
ON_MESSAGE(WM_KEYUP, &CController::OnSwallowKey)
END_MESSAGE_MAP()

CController::CController(std::shared_ptr<audio::IBackend> backend)
    : m_backend(backend), m_MixerIn(backend), m_MixerOut(backend),
      m_SoundDevices(backend ? DSDeviceList(backend) : DSDeviceList())
{
    EnsureSkinPictures();
    m_Centre.LoadPngResource(nullptr, kControllerCentrePicture);
    m_Tile.LoadPngResource(nullptr, kTilePicture);
    m_hTilePattern = MakePatternBitmap(m_Tile);
}

CController::~CController()
{
    m_MixerIn.Close();
    m_MixerOut.Close();
    DeleteObject(m_hTilePattern);
}

CBtnEx& CController::Button(UINT id)
{
    for (size_t i = 0; i < m_Buttons.size(); ++i)
        if (kButtons[i].id == id)
            return m_Buttons[i];
    return m_Buttons[0];
}

BOOL CController::Create(int left, int top, int right, int bottom, win::ui::Window* owner)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return FALSE;
    m_pOwner = owner;
    setParent(owner);
    ModifyStyle(0, WS_CHILD | WS_VISIBLE);
    setGeometry(left, top, right - left, bottom - top);
    m_nWidth = right - left;
    m_nHeight = bottom - top;
    m_pLogo = std::make_unique<BitmapCore>();
    if (params->m_pLogo && !params->m_pLogo->IsEmpty()) {
        m_pLogo->CreateFromImage(params->m_pLogo->GetImage());
        m_LeftLogo.LoadPngResource(nullptr, kLeftLogoPicture);
    } else {
        m_pLogo->LoadPngResource(nullptr, kLogoPicture);
    }
    if (CallProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    OnSize(SIZE_RESTORED, m_nWidth, m_nHeight);
    show();
    return TRUE;
}

LRESULT CController::OnCreate(WPARAM, LPARAM)
{
    SetSubclassProc(&SwallowDialogKeys);
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        m_Buttons[i].Create(u"", kButtons[i].strip, this, kButtons[i].id, 2048, 2048, kButtons[i].style);
        m_Buttons[i].SetSubclassProc(&SwallowDialogKeys);
    }
    Button(IDC_CTRL_START_CAMERA).hide();
    Button(IDC_CTRL_UNMUTE_MIC).hide();
    Button(IDC_CTRL_UNMUTE_SPEAKERS).hide();
    m_bSpeakersMuted = false;
    for (CSliderEx* slider : {&m_MicVolume, &m_SpeakerVolume}) {
        slider->Create(TBS_BOTH | TBS_NOTICKS, RECT{2048, 2048, 2048 + 70, 2048 + 16}, this,
                       slider == &m_MicVolume ? IDC_CTRL_MIC_VOLUME : IDC_CTRL_SPEAKER_VOLUME);
        slider->SetRange(0, 100);
        slider->m_bDarkStyle = true;
        slider->SetSubclassProc(&SwallowDialogKeys);
    }
    for (CPeakMeter* meter : {&m_MicLevel, &m_SpeakerLevel}) {
        meter->Create(RECT{2048, 2048, 2048 + 8, 2048 + 20}, this, IDC_CTRL_METER);
        meter->m_nMin = 0;
        meter->m_nMax = 100;
        meter->m_nLevel = 0;
        meter->Invalidate();
    }
    Button(IDC_CTRL_CAMERA_MENU).setEnabled(g_pMediaDeviceMgr && g_pMediaDeviceMgr->GetVideoDeviceCount() > 0);
    Button(IDC_CTRL_MUTE_MIC).setEnabled(false);
    UpdateTexts();
    ApplyAudioDevices();
    return 0;
}

void CController::UpdateTexts()
{
    struct Tip {
        UINT id;
        const char16_t* text;
    };
    static constexpr Tip kTips[] = {
        {IDC_CTRL_STOP, u"Stop"},
        {IDC_CTRL_RECORD, u"Record"},
        {IDC_CTRL_PLAY, u"Play"},
        {IDC_CTRL_STOP_CAMERA, u"Stop camera"},
        {IDC_CTRL_START_CAMERA, u"Start camera"},
        {IDC_CTRL_MUTE_MIC, u"Mute microphone"},
        {IDC_CTRL_UNMUTE_MIC, u"Unmute microphone"},
        {IDC_CTRL_MUTE_SPEAKERS, u"Mute speakers"},
        {IDC_CTRL_UNMUTE_SPEAKERS, u"Unmute speakers"},
    };
    for (const Tip& tip : kTips)
        Button(tip.id).SetToolTipText(false, Tr(tip.text));
    m_MicVolume.SetToolTipText(Tr(u"Adjust microphone volume"));
    m_SpeakerVolume.SetToolTipText(Tr(u"Adjust speaker volume"));
}

void CController::EnableCameraButtons(bool camera, bool menu)
{
    CBtnEx& stop = Button(IDC_CTRL_STOP_CAMERA);
    CBtnEx& start = Button(IDC_CTRL_START_CAMERA);
    if (stop.IsDestroyed() || start.IsDestroyed())
        return;
    stop.setEnabled(camera);
    start.setEnabled(camera);
    Button(IDC_CTRL_CAMERA_MENU).setEnabled(menu);
}

void CController::OnSize(UINT, int cx, int cy)
{
    m_nWidth = cx;
    m_nHeight = cy;
    const int c = cx / 2;
    auto place = [](win::ui::Window& w, int x, int y, int width, int height) { w.setGeometry(x, y, width, height); };
    place(Button(IDC_CTRL_STOP), c - 59, 6, 36, 51);
    place(Button(IDC_CTRL_RECORD), c - 25, 6, 50, 51);
    place(Button(IDC_CTRL_PLAY), c + 23, 6, 36, 51);
    place(Button(IDC_CTRL_STOP_CAMERA), c - 305, 37, 26, 26);
    place(Button(IDC_CTRL_START_CAMERA), c - 305, 37, 26, 26);
    place(Button(IDC_CTRL_CAMERA_MENU), c - 279, 37, 17, 26);
    place(Button(IDC_CTRL_MUTE_MIC), c - 249, 37, 26, 26);
    place(Button(IDC_CTRL_UNMUTE_MIC), c - 249, 37, 26, 26);
    place(Button(IDC_CTRL_MIC_MENU), c - 223, 37, 17, 26);
    place(m_MicVolume, c - 202, 42, 70, 16);
    place(m_MicLevel, c - 132, 39, 8, 20);
    place(Button(IDC_CTRL_MUTE_SPEAKERS), c + 142, 37, 26, 26);
    place(Button(IDC_CTRL_UNMUTE_SPEAKERS), c + 142, 37, 26, 26);
    place(Button(IDC_CTRL_SPEAKER_MENU), c + 168, 37, 17, 26);
    place(m_SpeakerVolume, c + 188, 42, 70, 16);
    place(m_SpeakerLevel, c + 259, 39, 8, 20);
    for (CBtnEx& b : m_Buttons) {
        const QRect g = b.geometry();
        b.MoveTo(g.x(), g.y());
    }
    Invalidate();
}

LRESULT CController::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    CDCEx d(dc);
    const int c = m_nWidth / 2;
    if (!m_Centre.IsEmpty())
        m_Centre.DrawInRect(dc, RECT{c - 115, 0, c + 115, 70});
    d.TilePattern(m_hTilePattern, RECT{0, 0, c - 114, 71}, POINT{0, 0});
    d.TilePattern(m_hTilePattern, RECT{c + 115, 0, m_nWidth + 1, 71}, POINT{c + 115, 0});
    if (m_pLogo && !m_pLogo->IsEmpty())
        m_pLogo->DrawAt(dc, m_nWidth - m_pLogo->GetWidth() - 5, 1);
    if (!m_LeftLogo.IsEmpty())
        m_LeftLogo.DrawAt(dc, 4, 1);
    return TRUE;
}

void CController::OnPaint() { ValidatePaint(this); }

void CController::Notify(int code, LPARAM value)
{
    if (m_pOwner && !m_pOwner->IsDestroyed())
        m_pOwner->SendMessage(WM_CONTROLLER_NOTIFY, static_cast<WPARAM>(code), value);
}

void CController::Unmute()
{
    m_bSpeakersMuted = false;
    Button(IDC_CTRL_UNMUTE_SPEAKERS).hide();
    Button(IDC_CTRL_MUTE_SPEAKERS).show();
    Notify(CN_SPEAKERS, 1);
}

LRESULT CController::OnCommandMsg(WPARAM wParam, LPARAM)
{
    const UINT id = LOWORD(wParam);
    switch (id) {
    case IDC_CTRL_PLAY:
        Notify(CN_PLAY, 0);
        break;
    case IDC_CTRL_RECORD:
        Notify(CN_RECORD, 0);
        break;
    case IDC_CTRL_STOP:
        Notify(CN_STOP, 0);
        break;
    case IDC_CTRL_STOP_CAMERA:
        Button(IDC_CTRL_START_CAMERA).show();
        Button(IDC_CTRL_STOP_CAMERA).hide();
        Button(IDC_CTRL_CAMERA_MENU).setEnabled(false);
        Notify(CN_CAMERA, 0);
        break;
    case IDC_CTRL_START_CAMERA:
        Button(IDC_CTRL_START_CAMERA).hide();
        Button(IDC_CTRL_STOP_CAMERA).show();
        Button(IDC_CTRL_CAMERA_MENU).setEnabled(true);
        Notify(CN_CAMERA, 1);
        break;
    case IDC_CTRL_MUTE_SPEAKERS:
        m_bSpeakersMuted = true;
        Button(IDC_CTRL_MUTE_SPEAKERS).hide();
        Button(IDC_CTRL_UNMUTE_SPEAKERS).show();
        Notify(CN_SPEAKERS, 0);
        m_SpeakerLevel.m_nLevel = 0;
        if (!m_SpeakerLevel.IsDestroyed())
            m_SpeakerLevel.Invalidate();
        break;
    case IDC_CTRL_UNMUTE_SPEAKERS:
        Unmute();
        break;
    case IDC_CTRL_CAMERA_MENU:
        TrackMenu(MakeCameraMenu(), id);
        break;
    case IDC_CTRL_MIC_MENU:
        TrackMenu(MakeAudioDeviceMenu(true), id);
        break;
    case IDC_CTRL_SPEAKER_MENU:
        TrackMenu(MakeAudioDeviceMenu(false), id);
        break;
    case ID_CAMERA_SETTINGS:
        OpenCameraSettings();
        break;
    default:
        if (id >= ID_CAMERA_FIRST && id < ID_CAMERA_FIRST + kControllerMenuEntries)
            ChooseCamera(id - ID_CAMERA_FIRST);
        else if (id >= ID_MIC_FIRST && id < ID_MIC_FIRST + kControllerMenuEntries)
            ChooseAudioDevice(true, id - ID_MIC_FIRST);
        else if (id >= ID_SPEAKER_FIRST && id < ID_SPEAKER_FIRST + kControllerMenuEntries)
            ChooseAudioDevice(false, id - ID_SPEAKER_FIRST);
        break;
    }
    return 0;
}

LRESULT CController::OnHScroll(WPARAM, LPARAM lParam)
{
    if (!m_pOwner)
        return 0;
    // lParam: the trackbar's id.
    if (static_cast<UINT>(lParam) == IDC_CTRL_MIC_VOLUME) {
        const int position = m_MicVolume.GetPos();
        m_MixerIn.SetVolume(static_cast<float>(position));
        Notify(CN_MIC_VOLUME, position);
    } else if (static_cast<UINT>(lParam) == IDC_CTRL_SPEAKER_VOLUME) {
        const int position = m_SpeakerVolume.GetPos();
        if (m_bSpeakersMuted)
            Unmute();
        Notify(CN_SPEAKER_VOLUME, position);
    }
    return 0;
}

const DSDevice* CController::FindAudioDevice(const std::vector<DSDevice>& list, const GUID& id)
{
    if (list.empty())
        return nullptr;
    for (const DSDevice& d : list)
        if (d.Id == id)
            return &d;
    return &list.front();
}

void CController::ApplyAudioDevices()
{
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    settings.Load();
    const DSDevice* speaker = FindAudioDevice(m_SoundDevices.SpkDevices, settings.SpkDeviceNameDS);
    const DSDevice* microphone = FindAudioDevice(m_SoundDevices.MicDevices, settings.MicDeviceNameDS);
    // Empty lists: nothing to apply.
    if (microphone && m_MixerIn.Open(microphone->waveId))
        m_MixerIn.Unmute();
    if (speaker && m_MixerOut.Open(speaker->waveId)) {
        m_MixerOut.Unmute();
        m_MixerOut.UnmuteWave();
        m_MixerOut.MuteMicrophonePlayback();
        // The custom mixer switch has no counterpart here.
        if (m_MixerOut.GetVolume() > 60.0f)
            m_MixerOut.SetVolume(60.0f);
        if (m_MixerOut.GetWaveVolume() > 60.0f)
            m_MixerOut.SetWaveVolume60();
    }
    m_MicVolume.ModifyStyle(TBS_NOTHUMB, 0);
    m_MicVolume.m_bReadOnly = false;
    if (microphone)
        m_MicVolume.SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(m_MixerIn.GetVolume() + 0.5f));
    m_MicVolume.Invalidate();
    CSettingsReg::CAudioDevices again;
    again.Reset();
    again.Load();
    m_SpeakerVolume.SendMessage(TBM_SETPOS, TRUE, again.SpkVolume);
    m_SpeakerVolume.Invalidate();
    Notify(CN_SPEAKER_VOLUME, m_SpeakerVolume.GetPos());
}

LRESULT CController::OnDevices(WPARAM, LPARAM)
{
    m_SoundDevices.Refresh();
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    settings.Load();
    const DSDevice* speaker = FindAudioDevice(m_SoundDevices.SpkDevices, settings.SpkDeviceNameDS);
    const DSDevice* microphone = FindAudioDevice(m_SoundDevices.MicDevices, settings.MicDeviceNameDS);
    if (speaker)
        settings.SpkDeviceNameDS = speaker->Id;
    if (microphone)
        settings.MicDeviceNameDS = microphone->Id;
    settings.Save();
    ApplyAudioDevices();
    for (CPeakMeter* meter : {&m_MicLevel, &m_SpeakerLevel}) {
        meter->m_nLevel = 0;
        if (!meter->IsDestroyed())
            meter->Invalidate();
    }
    return 0;
}

LRESULT CController::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    settings.Load();
    settings.SpkVolume = m_SpeakerVolume.GetPos();
    settings.Save();
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}

LRESULT CController::OnSwallowKey(WPARAM, LPARAM) { return 0; }

// ---- Menus ----------------------------------------------------------------------------------------

void CController::BuildCameraList()
{
    m_Cameras.clear();
    if (!g_pMediaDeviceMgr)
        return;
    const std::vector<CVideoDeviceInfo> webcams = g_pMediaDeviceMgr->GetVideoDevices();
    if (webcams.empty())
        return;
    m_Cameras.push_back({Tr(kDefaultDeviceName), u"", webcams.front().bHasPropertyPages});
    for (const CVideoDeviceInfo& w : webcams)
        m_Cameras.push_back({w.strName, w.strDevicePath.empty() ? w.strName : w.strDevicePath, w.bHasPropertyPages});
}

win::ui::HMENU CController::MakeCameraMenu()
{
    BuildCameraList();
    CSettingsReg::CVideo video;
    video.Load();
    // A camera that is no longer listed falls back to the default entry.
    const auto known = std::find_if(m_Cameras.begin(), m_Cameras.end(),
                                    [&](const CDevInfo& c) { return c.DeviceName == video.Camera; });
    video.Camera = known != m_Cameras.end() ? video.Camera : std::u16string();
    if (!m_Cameras.empty())
        video.Save();
    win::ui::HMENU menu = win::ui::CreatePopupMenu();
    bool settings = false;
    for (size_t i = 0; i < m_Cameras.size() && i < kControllerMenuEntries; ++i) {
        const bool chosen = m_Cameras[i].DeviceName == video.Camera;
        win::ui::AppendMenuW(menu, win::ui::MF_STRING | (chosen ? win::ui::MF_CHECKED : 0), ID_CAMERA_FIRST + i,
                             m_Cameras[i].DisplayName);
        if (chosen)
            settings = m_Cameras[i].HasSettings;
    }
    const bool enabled = !m_Cameras.empty() && settings;
    win::ui::AppendMenuW(menu, enabled ? win::ui::MF_STRING : (win::ui::MF_GRAYED | win::ui::MF_DISABLED),
                         ID_CAMERA_SETTINGS, Tr(u"Camera settings"));
    return menu;
}

win::ui::HMENU MakeAudioDeviceMenu(DSDeviceList& devices, bool microphone)
{
    devices.Refresh();
    const std::vector<DSDevice>& list = microphone ? devices.MicDevices : devices.SpkDevices;
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    settings.Load();
    GUID& stored = microphone ? settings.MicDeviceNameDS : settings.SpkDeviceNameDS;
    const DSDevice* found = CController::FindAudioDevice(list, stored);
    if (found && !(found->Id == stored)) {
        stored = found->Id;
        settings.Save();
    }
    win::ui::HMENU menu = win::ui::CreatePopupMenu();
    const UINT first = microphone ? ID_MIC_FIRST : ID_SPEAKER_FIRST;
    for (size_t i = 0; i < list.size() && i < kControllerMenuEntries; ++i) {
        const bool chosen = found && list[i].Id == found->Id;
        win::ui::AppendMenuW(menu, win::ui::MF_STRING | (chosen ? win::ui::MF_CHECKED : 0), first + i,
                             list[i].Name.empty() ? std::u16string() : Tr(list[i].Name));
    }
    return menu;
}

void TrackControllerMenu(win::ui::Window* owner, win::ui::HMENU menu, const RECT& anchor)
{
    CMenuXP xp;
    xp.InitDefaults();
    xp.AttachMenu(menu);
    xp.MakeOwnerDrawn(menu);
    const UINT_PTR command = xp.TrackPopup(owner, anchor.left, anchor.bottom, anchor.left, anchor.bottom, 0);
    win::ui::DestroyMenu(menu);
    if (command && !owner->IsDestroyed())
        owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
}

win::ui::HMENU CController::MakeAudioDeviceMenu(bool microphone) { return ::MakeAudioDeviceMenu(m_SoundDevices, microphone); }

void CController::TrackMenu(win::ui::HMENU menu, UINT anchor) { TrackControllerMenu(this, menu, Button(anchor).GetWindowRect()); }

void CController::ChooseCamera(size_t index)
{
    if (index >= m_Cameras.size())
        return;
    const CDevInfo& entry = m_Cameras[index];
    CSettingsReg::CVideo video;
    video.Load();
    if (entry.DeviceName != video.Camera)
        Notify(CN_SELECT_CAMERA, reinterpret_cast<LPARAM>(&entry.DeviceName));
    // Usage statistics: the camera's name and its device id.
    CVideoDeviceInfo first;
    std::u16string name = entry.DisplayName;
    std::u16string path = entry.DeviceName;
    if (entry.DisplayName == Tr(kDefaultDeviceName) && g_pMediaDeviceMgr && g_pMediaDeviceMgr->GetFirstVideoDevice(first)) {
        name = first.strName;
        path = first.strDevicePath;
    }
    std::u16string id;
    if (CMediaDeviceMgr::GetDeviceIdFromPath(path, id))
        PostStatisticText(39, (name + u"@" + id).c_str());
}

void CController::ChooseAudioDevice(bool microphone, size_t index)
{
    const std::vector<DSDevice>& list = microphone ? m_SoundDevices.MicDevices : m_SoundDevices.SpkDevices;
    if (index >= list.size())
        return;
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    settings.Load();
    const GUID& stored = microphone ? settings.MicDeviceNameDS : settings.SpkDeviceNameDS;
    if (!(list[index].Id == stored))
        Notify(microphone ? CN_SELECT_MICROPHONE : CN_SELECT_SPEAKER, reinterpret_cast<LPARAM>(&list[index]));
}

void CController::OpenCameraSettings()
{
    if (!g_pMediaDeviceMgr)
        return;
    CSettingsReg::CVideo video;
    video.Load();
    CVideoDeviceInfo device;
    if (!g_pMediaDeviceMgr->FindVideoDevice(video.Camera, device) && !g_pMediaDeviceMgr->GetFirstVideoDevice(device))
        return;
    win::ui::Window* parent = GetParentWindow();
    g_pMediaDeviceMgr->ShowVideoDeviceProperties(device.strDevicePath, parent ? parent->GetSafeHwnd() : nullptr);
}
