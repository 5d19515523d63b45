#include "settings/PageConnection.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "settings/SettingsEvents.h"

#include <initializer_list>
#include <string>

#define CONNECTION_LOG(level) LOG_SITE_NAMED("sett", u"PageConnection", level)

using namespace win::ui;

namespace {

using i18n::Tr;

using Conn = CSettingsReg::CConn;

// The proxy-type list, in the order of the stored "ProxyType".
constexpr std::array<const char16_t*, CPageConnection::kProxyTypeCount> kProxyTypes{
    u"Automatic proxy detection", u"SOCKS version 4 proxy", u"SOCKS version 5 proxy", u"Direct"};

// The largest port number (both ports are kept in 16 bits).
constexpr long kMaxPort = 65535;

bool HasServer(int type) { return type == Conn::kProxyUse || type == Conn::kProxyUseAuth; }
bool HasUser(int type) { return type == Conn::kProxyUseAuth; }

std::u16string DecimalText(long value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

BOOL CDigitsEdit::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_CHAR)
        return FALSE;
    const auto c = static_cast<char16_t>(msg->wParam);
    // Control characters (Backspace, the clipboard keys) pass; of the printable ones only digits.
    return c >= u' ' && (c < u'0' || c > u'9') ? TRUE : FALSE;
}

BEGIN_MESSAGE_MAP(CPageConnection, CSettingsPageBase)
ON_COMMAND(CPageConnection::IDC_RESTORE, &CPageConnection::OnRestoreDefaultClicked)
ON_CONTROL(win::ui::CBN_SELCHANGE, CPageConnection::IDC_PROXY_TYPE, &CPageConnection::OnProxyTypeSelected)
ON_MESSAGE(CPageConnection::WM_FOCUS_REFUSED_FIELD, &CPageConnection::OnFocusRefusedField)
END_MESSAGE_MAP()

CPageConnection::CPageConnection(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 13, std::move(title), kIcon)
{
    m_InfoIcon.LoadPngResource(nullptr, kInfoIcon);
}

long CPageConnection::ReadPortNumber(const std::u16string& text)
{
    // Only digits make a port: a text pasted or dropped with anything else in it ("8a0", "80 ") is no
    // number at all and is refused, not cut short at its first other character.
    long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        // Past the largest port the exact number no longer matters: it is refused all the same.
        value = std::min(value * 10 + (c - u'0'), kMaxPort + 1);
    }
    return value;
}

void CPageConnection::InitControls()
{
    m_edPort.Create(ES_AUTOHSCROLL | WS_TABSTOP, RECT{0, 0, 50, 20}, this, IDC_PORT);
    m_edPort.SetLimitText(kPortDigits);
    for (auto [box, id] : {std::pair{&m_chkPort443, IDC_PORT443}, std::pair{&m_chkHardware, IDC_HARDWARE}}) {
        box->Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, id);
        box->SetDefaultFont();
    }
    m_cbProxyType.Create(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_PROXY_TYPE);
    m_edServer.Create(ES_AUTOHSCROLL | WS_TABSTOP, RECT{0, 0, 200, 20}, this, IDC_PROXY_SERVER);
    m_edProxyPort.Create(ES_AUTOHSCROLL | WS_TABSTOP, RECT{0, 0, 200, 20}, this, IDC_PROXY_PORT);
    m_edUser.Create(ES_AUTOHSCROLL | WS_TABSTOP, RECT{0, 0, 200, 20}, this, IDC_PROXY_USER);
    m_edPassword.Create(ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, RECT{0, 0, 200, 20}, this, IDC_PROXY_PASSWORD);
    m_edProxyPort.SetLimitText(kPortDigits);
    for (CEditEx* edit : {&m_edServer, &m_edUser, &m_edPassword})
        edit->SetLimitText(kTextLimit);
    m_btnRestore.Create(u"", kRestoreImage, this, IDC_RESTORE, 0, 0, 0);
}

void CPageConnection::SetTexts()
{
    m_chkPort443.SetWindowText(Tr(u"Use port 443 as an alternative for incoming connections."));
    m_chkHardware.SetWindowText(Tr(u"Use hardware acceleration."));
    const int selected = m_cbProxyType.GetCurSel();
    m_cbProxyType.ResetContent();
    for (int i = 0; i < kProxyTypeCount; ++i)
        m_cbProxyType.InsertString(i, Tr(kProxyTypes[static_cast<size_t>(i)]));
    const int keep = selected >= 0 && selected < kProxyTypeCount ? selected : 0;
    m_cbProxyType.SetCurSel(keep);
    m_nProxyType = keep;
    m_btnRestore.SetText(Tr(u"Restore to default"));
    m_btnRestore.Invalidate();
}

void CPageConnection::LayoutControls()
{
    const RECT client = GetClientRect();
    const int l = client.left, t = client.top, r = RightEdge();
    PlaceControl(m_edPort, l + 47, t + 107, l + 97, t + 127);
    PlaceControl(m_chkPort443, l + 47, t + 140, r, t + 156);
    PlaceControl(m_chkHardware, l + 47, t + 160, r, t + 176);
    // The box's window is its closed field; its list drops below it.
    PlaceControl(m_cbProxyType, l + 47, t + 229, l + 247, t + 250);
    PlaceControl(m_edServer, l + 194, t + 269, l + 394, t + 289);
    PlaceControl(m_edProxyPort, l + 194, t + 294, l + 394, t + 314);
    PlaceControl(m_edUser, l + 194, t + 319, l + 394, t + 339);
    PlaceControl(m_edPassword, l + 194, t + 345, l + 394, t + 365);
    m_btnRestore.MoveTo(l + 194, t + 372);
    m_btnRestore.ApplyRect();
}

void CPageConnection::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    const RECT client = GetClientRect();
    const int l = LeftColumn(), t = client.top, r = RightEdge();
    DrawPageText(dc, u"Video calls", RECT{l, t + 66, r, t + 80}, true);
    DrawPageText(dc, u"Use this port for incoming connections:", RECT{IndentColumn(), t + 85, r, t + 99}, false);
    // The edits draw no frame of their own: a line of the page's outline colour around each.
    CDCEx frames(dc);
    GdiTPen outline(kOutline, 1);
    for (const QWidget* edit : std::initializer_list<const QWidget*>{&m_edPort, &m_edServer, &m_edProxyPort, &m_edUser,
                                                                    &m_edPassword}) {
        const QRect e = edit->geometry();
        frames.FrameRect(outline, RECT{e.left() - 1, e.top() - 1, e.left() + e.width() + 1, e.top() + e.height() + 1});
    }
    DrawSeparator(dc, t + 181);
    DrawPageText(dc, u"Application", RECT{l, t + 203, r, t + 217}, true);
    const auto label = [&](std::u16string_view text, const QWidget& edit) {
        const QRect e = edit.geometry();
        DrawPageText(dc, text, RECT{IndentColumn(), e.top(), e.left() - 5, e.bottom() + 1}, false);
    };
    label(u"Server:", m_edServer);
    label(u"Port:", m_edProxyPort);
    label(u"User:", m_edUser);
    label(u"Password:", m_edPassword);
    DrawSeparator(dc, t + 417);
    int noteLeft = l;
    if (!m_InfoIcon.IsEmpty()) {
        m_InfoIcon.DrawAt(dc, l, t + 429);
        noteLeft += m_InfoIcon.GetWidth() + 5;
    }
    // The notice wraps in 520 pixels; taller than one line, it starts higher.
    const std::u16string notice =
        Tr(u"Do not change the system's connection settings unless you encounter a connection problem.");
    GdiTFont regular(u"Arial", 11, 0);
    CDCEx out(dc);
    const SIZE wrapped = out.MeasureText(notice.c_str(), static_cast<int>(notice.size()), regular, 520);
    const int noticeTop = t + (wrapped.cy > 20 ? 422 : 431);
    out.DrawText(notice, regular, RECT{noteLeft, noticeTop, noteLeft + 520, noticeTop + wrapped.cy},
                 DT_LEFT | DT_WORDBREAK | DT_NOPREFIX, kTitleText);
    DrawPageText(dc, u"In order for the changes to take effect, you need to exit Velmo and log in again.",
                 RECT{noteLeft, t + 450, r, t + 464}, false);
}

void CPageConnection::EnableProxyFields(int proxyType, bool refill)
{
    m_nProxyType = proxyType;
    struct Field {
        CEditEx& edit;
        bool enabled;
        const std::u16string& loaded;
    };
    for (Field f : {Field{m_edServer, HasServer(proxyType), m_strLoadedServer},
                    Field{m_edProxyPort, HasServer(proxyType), m_strLoadedProxyPort},
                    Field{m_edUser, HasUser(proxyType), m_strLoadedUser},
                    Field{m_edPassword, HasUser(proxyType), m_strLoadedPassword}}) {
        f.edit.setEnabled(f.enabled);
        if (!f.enabled)
            f.edit.SetWindowText({});
        else if (refill)
            f.edit.SetWindowText(f.loaded);
    }
}

void CPageConnection::LoadSettings()
{
    const auto conn = LoadedGroup<Conn>();
    m_strLoadedPort = DecimalText(conn.Port != 0 ? conn.Port : kDefaultPort);
    m_edPort.SetWindowText(m_strLoadedPort);

    CObjPtr<CEvSU_AskHardwareAcceleration> ask(new CEvSU_AskHardwareAcceleration);
    try {
        SendSettingsEvent(ask.Get());
    } catch (...) {
        LogWrite(CONNECTION_LOG(LOG_ERROR), u"CPageConnection::LoadSettings()");
    }
    m_bHardwarePermitted = ask->m_dwResult != 0;
    const auto video = LoadedGroup<CSettingsReg::CVideo>();
    m_bLoadedHardware = m_bHardwarePermitted && video.UseHardwareAcceleration != 0;
    m_chkHardware.setEnabled(m_bHardwarePermitted);
    m_chkHardware.SetCheck(m_bLoadedHardware ? BST_CHECKED : BST_UNCHECKED);

    m_bLoadedPort443 = conn.Port443AltInc != 0;
    m_chkPort443.SetCheck(m_bLoadedPort443 ? BST_CHECKED : BST_UNCHECKED);

    // A stored type the list does not know goes direct, as a proxy without a server does.
    m_nLoadedProxyType = conn.ProxyType >= 0 && conn.ProxyType < kProxyTypeCount ? conn.ProxyType : Conn::kProxyNone;
    m_strLoadedServer.clear();
    m_strLoadedProxyPort.clear();
    m_strLoadedUser.clear();
    m_strLoadedPassword.clear();
    if (HasServer(m_nLoadedProxyType)) {
        m_strLoadedServer = conn.Proxy.Host;
        m_strLoadedProxyPort = DecimalText(conn.Proxy.Port);
    }
    if (HasUser(m_nLoadedProxyType)) {
        m_strLoadedUser = conn.ProxyUser;
        m_strLoadedPassword = conn.ProxyPassword;
    }
    m_cbProxyType.SetCurSel(m_nLoadedProxyType);
    EnableProxyFields(m_nLoadedProxyType, true);
}

void CPageConnection::OnProxyTypeSelected()
{
    const int selected = m_cbProxyType.GetCurSel();
    if (selected >= 0 && selected < kProxyTypeCount && selected != m_nProxyType)
        EnableProxyFields(selected, false);
}

void CPageConnection::OnRestoreDefaultClicked()
{
    m_edPort.SetWindowText(DecimalText(kDefaultPort));
    m_chkPort443.SetCheck(BST_CHECKED);
    m_chkHardware.SetCheck(m_bHardwarePermitted ? BST_CHECKED : BST_UNCHECKED);
    m_cbProxyType.SetCurSel(Conn::kProxyDetect);
    EnableProxyFields(Conn::kProxyDetect, false);
}

bool CPageConnection::Refuse(std::u16string_view english, win::ui::Edit& control)
{
    m_sErrorText = Tr(english);
    PostMessage(WM_SETTINGS_PAGE_ERROR, 0, 0);
    control.setFocus();
    m_nRefusedField = static_cast<UINT>(control.GetDlgCtrlID());
    PostMessage(WM_FOCUS_REFUSED_FIELD, 0, 0);
    return false;
}

LRESULT CPageConnection::OnFocusRefusedField(WPARAM, LPARAM)
{
    if (win::ui::Window* field = GetDlgItem(static_cast<int>(m_nRefusedField)))
        field->setFocus();
    m_nRefusedField = 0;
    return 0;
}

bool CPageConnection::CanLeavePage()
{
    // Ports above the largest port number are refused as well: they would not fit the stored port.
    const long port = ReadPortNumber(m_edPort.GetWindowText());
    if (port <= 0 || port > kMaxPort)
        return Refuse(u"Please enter a valid port number.", m_edPort);
    if (HasUser(m_nProxyType) && m_edUser.GetWindowTextLength() == 0)
        return Refuse(u"Please enter a proxy user.", m_edUser);
    if (HasUser(m_nProxyType) && m_edPassword.GetWindowTextLength() == 0)
        return Refuse(u"Please enter a proxy password.", m_edPassword);
    if (HasServer(m_nProxyType) && m_edServer.GetWindowTextLength() == 0)
        return Refuse(u"Please enter a proxy server.", m_edServer);
    if (HasServer(m_nProxyType)) {
        const long proxyPort = ReadPortNumber(m_edProxyPort.GetWindowText());
        if (proxyPort < 1 || proxyPort > kMaxPort)
            return Refuse(u"Please enter a proxy port.", m_edProxyPort);
    }
    return true;
}

void CPageConnection::UpdateModifiedFlag()
{
    m_bModified = true;
    if (m_edPort.GetWindowText() != m_strLoadedPort)
        return;
    if ((m_chkPort443.GetCheck() == BST_CHECKED) != m_bLoadedPort443)
        return;
    if ((m_chkHardware.GetCheck() == BST_CHECKED) != m_bLoadedHardware)
        return;
    if (m_nProxyType != m_nLoadedProxyType)
        return;
    if (HasUser(m_nProxyType) &&
        (m_edUser.GetWindowText() != m_strLoadedUser || m_edPassword.GetWindowText() != m_strLoadedPassword))
        return;
    if (HasServer(m_nProxyType) &&
        (m_edServer.GetWindowText() != m_strLoadedServer || m_edProxyPort.GetWindowText() != m_strLoadedProxyPort))
        return;
    m_bModified = false;
}

void CPageConnection::PageSaveChanges()
{
    // Loaded first, so that what the page does not show keeps its stored value.
    auto conn = LoadedGroup<Conn>();
    conn.Port = static_cast<int32_t>(ReadPortNumber(m_edPort.GetWindowText()));
    conn.Port443AltInc = m_chkPort443.GetCheck() == BST_CHECKED ? 1 : 0;
    conn.ProxyType = m_nProxyType;

    auto video = LoadedGroup<CSettingsReg::CVideo>();
    video.UseHardwareAcceleration = m_chkHardware.GetCheck() == BST_CHECKED ? 1 : 0;
    if (!video.Save())
        LogWrite(CONNECTION_LOG(LOG_ERROR), u"CPageConnection::PageSaveChanges(): the video group was not saved");

    if (HasServer(m_nProxyType)) {
        conn.Proxy.Host = m_edServer.GetWindowText();
        conn.Proxy.Port = static_cast<WORD>(ReadPortNumber(m_edProxyPort.GetWindowText()));
    } else {
        conn.Proxy.Host.clear();
        conn.Proxy.Port = 0;
        conn.ProxyUser.clear();
        conn.ProxyPassword.clear();
    }
    if (HasUser(m_nProxyType)) {
        conn.ProxyUser = m_edUser.GetWindowText();
        conn.ProxyPassword = m_edPassword.GetWindowText();
    }
    if (!conn.Save())
        LogWrite(CONNECTION_LOG(LOG_ERROR), u"CPageConnection::PageSaveChanges(): the connection group was not saved");
}
