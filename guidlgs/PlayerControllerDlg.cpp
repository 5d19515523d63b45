#include "guidlgs/PlayerControllerDlg.h"

#include "guidlgs/Controller.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/ValidatePaint.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"

#include <cstdio>

namespace {

using i18n::Tr;

constexpr UINT kPlayerControllerBackgroundPicture = 6628, kSeparatorPicture = 1015;
constexpr COLORREF kTimeColour = 0xCDCDCD; // RGB 205, 205, 205

} // namespace

BEGIN_MESSAGE_MAP(CPlayerControllerDlg, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_MESSAGE(WM_COMMAND, &CPlayerControllerDlg::OnCommandMsg)
ON_MESSAGE(WM_HSCROLL, &CPlayerControllerDlg::OnHScroll)
END_MESSAGE_MAP()

CPlayerControllerDlg::CPlayerControllerDlg(std::shared_ptr<audio::IBackend> backend)
    : m_backend(backend), m_Devices(backend ? DSDeviceList(backend) : DSDeviceList())
{
    EnsureSkinPictures();
    m_Background.LoadPngResource(nullptr, kPlayerControllerBackgroundPicture);
    m_Separator.LoadPngResource(nullptr, kSeparatorPicture);
    m_hPattern = MakePatternBitmap(m_Background);
}

CPlayerControllerDlg::~CPlayerControllerDlg() { DeleteObject(m_hPattern); }

BOOL CPlayerControllerDlg::Create(win::ui::Window* parent, const RECT& rect)
{
    setParent(parent);
    ModifyStyle(0, WS_CHILD);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

BOOL CPlayerControllerDlg::OnInitDialog()
{
    struct Row {
        CBtnEx* button;
        UINT id;
        UINT png;
    };
    const Row rows[] = {{&m_Play, IDC_PLAYER_PLAY, 1011},   {&m_Pause, IDC_PLAYER_PAUSE, 1012},
                        {&m_Mute, IDC_PLAYER_MUTE, 1013},   {&m_Unmute, IDC_PLAYER_UNMUTE, 1016},
                        {&m_Device, IDC_PLAYER_DEVICE, 1014}};
    for (const Row& r : rows)
        r.button->Create(u"", r.png, this, r.id, 0, 0, 0);
    m_Pause.hide();
    m_Unmute.hide();
    for (CSliderEx* slider : {&m_Position, &m_Volume}) {
        slider->Create(TBS_NOTICKS, RECT{0, 0, 10, kHeight}, this,
                       slider == &m_Position ? IDC_PLAYER_POSITION : IDC_PLAYER_VOLUME);
        slider->m_pBackPicture = &m_Background;
    }
    m_Position.SetRange(0, kDefaultRange);
    m_Position.SetPos(0);
    m_Volume.SetRange(0, 100);
    m_Volume.SetPos(50);
    SetTexts();
    Place();
    return TRUE;
}

void CPlayerControllerDlg::SetTexts()
{
    m_Play.SetToolTipText(false, Tr(u"Play"));
    m_Pause.SetToolTipText(false, Tr(u"Pause"));
    m_Mute.SetToolTipText(false, Tr(u"Mute speakers"));
    m_Unmute.SetToolTipText(false, Tr(u"Unmute speakers"));
    m_Device.SetToolTipText(false, Tr(u"Device"));
}

CBtnEx& CPlayerControllerDlg::Button(UINT id)
{
    switch (id) {
    case IDC_PLAYER_PAUSE: return m_Pause;
    case IDC_PLAYER_MUTE: return m_Mute;
    case IDC_PLAYER_UNMUTE: return m_Unmute;
    case IDC_PLAYER_DEVICE: return m_Device;
    default: return m_Play;
    }
}

void CPlayerControllerDlg::Place()
{
    if (m_Play.IsDestroyed())
        return;
    const RECT c = GetClientRect();
    const int width = c.right - c.left, height = c.bottom - c.top;
    auto place = [](win::ui::Window& w, int x, int y, int cx, int cy) { w.setGeometry(x, y, cx, cy); };
    place(m_Play, c.left + 9, c.top + 7, 26, 26);
    place(m_Pause, c.left + 9, c.top + 7, 26, 26);
    place(m_Mute, c.right - 148, c.top + 7, 26, 26);
    place(m_Unmute, c.right - 148, c.top + 7, 26, 26);
    place(m_Device, c.right - 122, c.top + 7, 17, 26);
    place(m_Position, c.left + 50, c.top, std::max(0, width - 280), height);
    place(m_Volume, c.right - 100, c.top, 95, height);
    for (CBtnEx* b : {&m_Play, &m_Pause, &m_Mute, &m_Unmute, &m_Device}) {
        const QRect g = b->geometry();
        b->MoveTo(g.x(), g.y());
    }
}

void CPlayerControllerDlg::OnSize(UINT, int, int)
{
    Place();
    Invalidate();
}

std::u16string CPlayerControllerDlg::TimeText(int positionMs, int durationMs)
{
    auto part = [](int ms, int& minutes, int& seconds) {
        const long long up = static_cast<long long>(std::max(ms, 0)) + 999;
        minutes = static_cast<int>(up / 60000);
        seconds = static_cast<int>(up % 60000 / 1000);
    };
    int pm, ps, dm, ds;
    part(positionMs, pm, ps);
    part(durationMs, dm, ds);
    char text[64];
    std::snprintf(text, sizeof text, "%.2d:%.2d/%.2d:%.2d", pm, ps, dm, ds);
    return win::Utf8ToUtf16(text);
}

LRESULT CPlayerControllerDlg::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    CDCEx d(dc);
    d.TilePattern(m_hPattern, client, POINT{0, 0});
    GdiTFont font(u"Tahoma", 11, 1);
    const RECT text{client.right - 227, client.top + 12, client.right - 155, client.top + 27};
    d.DrawText(TimeText(m_Position.GetPos(), m_Position.GetRangeMax()), font, text,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE, kTimeColour, CLR_INVALID, true);
    if (!m_Separator.IsEmpty()) {
        m_Separator.DrawAt(dc, client.left + 38, client.top + 10);
        m_Separator.DrawAt(dc, client.right - 153, client.top + 10);
    }
    return TRUE;
}

void CPlayerControllerDlg::OnPaint() { ValidatePaint(this); }

void CPlayerControllerDlg::Send(int code, LPARAM value)
{
    if (win::ui::Window* parent = GetParentWindow())
        parent->SendMessage(WM_PLAYER_CONTROL, static_cast<WPARAM>(code), value);
}

void CPlayerControllerDlg::SetPosition(int ms)
{
    if (m_bDragging)
        return;
    m_Position.SetPos(ms);
    Invalidate(); // the time text
}

void CPlayerControllerDlg::ShowVolume(int percent, bool muted)
{
    Hide(muted ? m_Mute : m_Unmute);
    (muted ? m_Unmute : m_Mute).show();
    m_Volume.SetPos(percent);
}

void CPlayerControllerDlg::ShowEnded()
{
    m_Play.show();
    Hide(m_Pause);
    m_Position.SetPos(m_Position.GetRangeMax());
    Invalidate();
}

void CPlayerControllerDlg::Hide(CBtnEx& button)
{
    // A button holds the mouse while the pointer is over it; hidden, it would take the next click
    // meant for the button shown in its place.
    if (win::ui::Window::GetCapture() == &button)
        win::ui::Window::ReleaseCapture();
    button.hide();
}

void CPlayerControllerDlg::OnMute()
{
    Hide(m_Mute);
    Send(kPlayerMute, 1);
    m_Unmute.show();
}

void CPlayerControllerDlg::OnUnmute()
{
    Hide(m_Unmute);
    Send(kPlayerMute, 0);
    m_Mute.show();
}

LRESULT CPlayerControllerDlg::OnCommandMsg(WPARAM wParam, LPARAM)
{
    const UINT id = LOWORD(wParam);
    switch (id) {
    case IDC_PLAYER_PLAY:
        Hide(m_Play);
        m_Pause.show();
        Send(kPlayerPlay, 0);
        break;
    case IDC_PLAYER_PAUSE:
        m_Play.show();
        Hide(m_Pause);
        Send(kPlayerPause, 0);
        break;
    case IDC_PLAYER_MUTE: OnMute(); break;
    case IDC_PLAYER_UNMUTE: OnUnmute(); break;
    case IDC_PLAYER_DEVICE: TrackControllerMenu(this, MakeDeviceMenu(), m_Mute.GetWindowRect()); break;
    default:
        if (id >= ID_SPEAKER_FIRST && id < ID_SPEAKER_FIRST + kControllerMenuEntries)
            ChooseDevice(id - ID_SPEAKER_FIRST);
        break;
    }
    return 0;
}

LRESULT CPlayerControllerDlg::OnHScroll(WPARAM wParam, LPARAM lParam)
{
    const WORD code = LOWORD(wParam);
    const auto from = [&](CSliderEx& s) {
        return lParam == reinterpret_cast<LPARAM>(s.GetSafeHwnd()) || lParam == s.GetDlgCtrlID();
    };
    if (from(m_Position)) {
        if (code == SB_THUMBTRACK) {
            m_bDragging = true;
            Invalidate();
        } else if (code == SB_ENDSCROLL) {
            Send(kPlayerSeek, m_Position.GetPos());
            m_bDragging = false;
        }
    } else if (from(m_Volume)) {
        if (code == SB_THUMBTRACK) {
            if (m_Mute.isHidden())
                OnUnmute();
            Send(kPlayerVolume, m_Volume.GetPos());
        } else if (code == SB_ENDSCROLL) {
            Send(kPlayerVolume, m_Volume.GetPos());
        }
    }
    return 0;
}

win::ui::HMENU CPlayerControllerDlg::MakeDeviceMenu() { return MakeAudioDeviceMenu(m_Devices, false); }

void CPlayerControllerDlg::ChooseDevice(size_t index)
{
    if (index >= m_Devices.SpkDevices.size())
        return;
    CSettingsReg::CAudioDevices settings;
    settings.Load();
    if (m_Devices.SpkDevices[index].Id == settings.SpkDeviceNameDS)
        return; // the device in use
    settings.SpkDeviceNameDS = m_Devices.SpkDevices[index].Id;
    settings.Save();
    Send(kPlayerDeviceChanged, 0);
}
