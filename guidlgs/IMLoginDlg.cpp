#include "guidlgs/IMLoginDlg.h"

#include "model/VersionText.h"

#include "guidlgs/HelpTopics.h"
#include "guiutils/SkinPalette.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/SignInSessionReader.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/JabberCtx.h"
#include "model/SignInReplyReaders.h"
#include "model/XmlChildReaders.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "runtime/CryptSettings.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"
#include "vcall/VideoCallMgr.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#define IMLOGIN_LOG(level) LOG_SITE_NAMED("velm", u"IMLoginDlg", level)

BEGIN_MESSAGE_MAP(CIMLoginDlg, CPaneDlg)
ON_WM_SIZE()
ON_WM_PAINT()
ON_MESSAGE(WM_CHECKBOX_TOGGLED, &CIMLoginDlg::OnKeepSignedInToggled)
ON_MESSAGE(WM_TIMER, &CIMLoginDlg::OnTimerMsg)
ON_COMMAND(CIMLoginDlg::IDC_LOG_IN, &CIMLoginDlg::OnLoginButton)
ON_COMMAND(CIMLoginDlg::IDC_CONNECT_FACEBOOK, &CIMLoginDlg::OnConnectWithFacebook)
ON_COMMAND(CIMLoginDlg::IDC_FORGOT_PASSWORD, &CIMLoginDlg::OnForgotPassword)
END_MESSAGE_MAP()

namespace {
// The main window's command after a wrong id or password while it is hidden.
constexpr WPARAM kCmdSignInFailed = 243;
// The tray states of a failed sign-in and of a wrong id or password.
constexpr int kStatusFailed = 1, kStatusWrongPassword = 2;
// The controls' place: a column centred in the pane under the word mark, each box under its label.
constexpr int kColumnWidth = 220, kBoxHeight = 22, kIMLoginButtonHeight = 28, kTop = 64, kGap = 10, kLabelHeight = 16,
              kCheckHeight = 16;
// The sign-in mode of a checked and of an unchecked "Keep me logged in".
constexpr int kModeRemember = 2, kModeForget = 0;
using i18n::Tr;
// Colours as the GDI layer takes them (0x00BBGGRR).
COLORREF Gdi(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
// The forgotten-password link's colour, and the height of the sign-in's outcome under the buttons.
constexpr COLORREF kIMLoginLinkText = 0xD3983B;
constexpr int kStatusAreaHeight = 60;
} // namespace

BOOL CIMLoginDlg::OnInitDialog()
{
    CPaneDlg::OnInitDialog();
    const RECT none{0, 0, kColumnWidth, kBoxHeight};
    m_editId.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, none, this, IDC_LOGIN_ID);
    m_editPassword.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, none, this,
                          IDC_LOGIN_PASSWORD);
    m_btnLogIn.Create(i18n::MsgCatalog::GetText(u"Log In"), 0, this, IDC_LOG_IN, 0, 0, 0);
    m_btnConnectFacebook.Create(i18n::MsgCatalog::GetText(u"Connect with Facebook"), 0, this, IDC_CONNECT_FACEBOOK,
                                0, 0, 0);
    m_chkKeepSignedIn.m_crText = Gdi(SkinPalette::kText);
    m_chkKeepSignedIn.m_crBack = Gdi(SkinPalette::kWindow);
    m_chkKeepSignedIn.m_crDisabledText = Gdi(SkinPalette::kSecondary);
    m_chkKeepSignedIn.Create(Tr(u"Keep me logged in"), this, IDC_KEEP_SIGNED_IN, RECT{0, 0, kColumnWidth, kCheckHeight},
                             0);
    m_chkKeepSignedIn.setFocusPolicy(Qt::StrongFocus);
    // The buttons have no skin strip: they paint a face of their own, else they would show whatever
    // lay under them (nothing once the contact pane had been there).
    for (CBtnEx* button : {&m_btnLogIn, &m_btnConnectFacebook}) {
        button->m_bUseBackColour = true;
        button->m_crBack = kButtonFace;
        button->m_crText = kButtonText;
    }
    m_btnForgotPassword.m_bUseBackColour = true;
    m_btnForgotPassword.m_crBack = Gdi(SkinPalette::kWindow);
    m_btnForgotPassword.m_crText = kIMLoginLinkText;
    m_btnForgotPassword.m_nFontStyle = 4;
    m_btnForgotPassword.Create(i18n::MsgCatalog::GetText(u"Forgot your password?"), 0, this, IDC_FORGOT_PASSWORD, 0, 0,
                               0);
    for (win::ui::Edit* box : {&m_editId, &m_editPassword})
        if (QWidget* editor = box->Editor())
            editor->installEventFilter(this);
    m_bControlsMade = true;
    LayoutControls();
    ReadRegistryParams();
    return TRUE;
}

CIMLoginDlg::CIMLoginDlg(QWidget* parent) : CPaneDlg(parent), m_bFirstRun(NoAccountEverRemembered())
{
    CGlobalParams::GetInstance()->ReadVendorId();
}

bool CIMLoginDlg::NoAccountEverRemembered()
{
    CRegSettings user;
    if (!user.OpenSection(u"User", false, KEY_READ))
        return true;
    for (const char16_t* name : {u"WebRegistration", u"User", u"Password", u"SignInAs"})
        if (!user.ReadStringRaw(name).empty())
            return false;
    return true;
}

void CIMLoginDlg::OnSize(UINT, int, int) { LayoutControls(); }

void CIMLoginDlg::LayoutControls()
{
    if (!m_bControlsMade)
        return;
    const RECT client = GetClientRect();
    const int x = std::max(0, (int(client.right) - kColumnWidth) / 2);
    int y = kTop + kLabelHeight;
    m_editId.setGeometry(x, y, kColumnWidth, kBoxHeight);
    y += kBoxHeight + kGap + kLabelHeight;
    m_editPassword.setGeometry(x, y, kColumnWidth, kBoxHeight);
    y += kBoxHeight + kGap;
    m_chkKeepSignedIn.setGeometry(x, y, kColumnWidth, kCheckHeight);
    y += kCheckHeight + kGap;
    m_btnLogIn.setGeometry(x, y, kColumnWidth, kIMLoginButtonHeight);
    y += kIMLoginButtonHeight + kGap;
    m_btnConnectFacebook.setGeometry(x, y, kColumnWidth, kIMLoginButtonHeight);
    // The link comes under the room the sign-in's outcome takes.
    y += kIMLoginButtonHeight + kGap + kStatusAreaHeight + kGap;
    m_btnForgotPassword.setGeometry(x, y, kColumnWidth, kBoxHeight);
    for (QWidget* w : {static_cast<QWidget*>(&m_btnLogIn), static_cast<QWidget*>(&m_btnConnectFacebook),
                       static_cast<QWidget*>(&m_btnForgotPassword)})
        w->setVisible(true);
}

void CIMLoginDlg::OnForgotPassword()
{
    // A partner's installation sends the user to its own page instead of the dialog.
    if (CGlobalParams::GetInstance()->m_bWebForgotPassword) {
        OpenUrl(BuildPartnerLinkUrl(kPartnerLinkForgotPassword));
        return;
    }
    if (IMainDlgHost* host = GetMainDlgHost())
        host->ShowModule(MODULE_FORGOT_PASSWORD, nullptr, u"", nullptr, 0, u"", 0);
}

void CIMLoginDlg::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    if (QPainter* p = win::gdi::PreparePainter(dc)) {
        const QRect client = rect();
        p->fillRect(client, QColor(SkinPalette::kWindow));
        const int x = std::max(0, (client.width() - kColumnWidth) / 2);
        // The word mark over the column.
        QFont mark(QStringLiteral("Segoe UI"));
        mark.setPixelSize(28);
        mark.setBold(true);
        p->setFont(mark);
        p->setPen(QColor(SkinPalette::kText));
        p->drawText(QRect(x, 14, kColumnWidth, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmo"));
        p->fillRect(QRect(x, 54, 36, 3), QColor(SkinPalette::kAccent));
        // Each box's label over it.
        QFont label(QStringLiteral("Tahoma"));
        label.setPixelSize(11);
        p->setFont(label);
        p->setPen(QColor(SkinPalette::kSecondary));
        if (m_bControlsMade) {
            const QRect id = m_editId.geometry(), password = m_editPassword.geometry();
            p->drawText(QRect(x, id.top() - kLabelHeight, kColumnWidth, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::fromStdU16String(Tr(u"Velmo ID or e-mail")));
            p->drawText(QRect(x, password.top() - kLabelHeight, kColumnWidth, kLabelHeight),
                        Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdU16String(Tr(u"Password")));
            // The sign-in's outcome under the buttons.
            const std::u16string status = GetStatusLine();
            if (!status.empty()) {
                p->setPen(QColor(SkinPalette::kText));
                const int top = m_btnConnectFacebook.geometry().bottom() + 1 + kGap;
                p->drawText(QRect(x, top, kColumnWidth, kStatusAreaHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                            QString::fromStdU16String(status));
            }
        }
    }
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

LRESULT CIMLoginDlg::OnKeepSignedInToggled(WPARAM, LPARAM id)
{
    if (static_cast<UINT>(id) == IDC_KEEP_SIGNED_IN)
        m_nSignInMode = m_chkKeepSignedIn.IsChecked() ? kModeRemember : kModeForget;
    return 0;
}

std::u16string CIMLoginDlg::StatusText(int status, bool retrying)
{
    switch (status) {
    case 0: return Tr(u"Connection was lost. Please wait...");
    case 1: return retrying ? Tr(u"Failed to log in. Please wait...") : Tr(u"Failed to log in.");
    case 2: return Tr(u"The email/Velmo ID or password are incorrect.");
    case 4: return Tr(u"You have logged in from another location.");
    default: return {};
    }
}

void CIMLoginDlg::ReloadSignAutoState()
{
    CSettingsReg::CGeneral general;
    general.Reset();
    general.Load();
    m_bSignAuto = general.SignAuto != 0 ? TRUE : FALSE;
}

void CIMLoginDlg::OnLoginButton()
{
    if (m_bSigningIn) {
        m_bSigningIn = 0;
        OnBtnCancel();
        return;
    }
    SignInWith(m_editId.GetWindowText(), m_editPassword.GetWindowText());
}

bool CIMLoginDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_editId.Editor() || watched == m_editPassword.Editor())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            OnOK();
            return true;
        }
    }
    return CPaneDlg::eventFilter(watched, event);
}

void CIMLoginDlg::OnOK()
{
    if (!m_bSigningIn && m_bControlsEnabled && isVisible())
        OnLoginButton();
}

void CIMLoginDlg::OnBtnCancel()
{
    m_usage.Abort();
    m_bSigningIn = 0;
}

void CIMLoginDlg::SetLoginStatus(int status)
{
    m_nLoginStatus = status;
    if (m_bControlsMade)
        Invalidate();
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    if (status == kStatusWrongPassword) {
        host->UpdateTrayIcon(kStatusWrongPassword);
        if (!host->IsMainWindowVisible())
            host->PostToMainDlg(WM_COMMAND, kCmdSignInFailed, 0);
    } else if (status == kStatusFailed) {
        host->UpdateTrayIcon(kStatusFailed);
    }
}

LRESULT CIMLoginDlg::OnTimerMsg(WPARAM id, LPARAM)
{
    if (id == IDT_GET_INTERNET_CONNECTION) {
        KillTimer(IDT_GET_INTERNET_CONNECTION);
        m_bRetryTimerRunning = false;
        DoLoginInternal(0);
    }
    return 0;
}

void CIMLoginDlg::PrepareConnectionTimer()
{
    KillTimer(IDT_GET_INTERNET_CONNECTION);
    UINT delay = 2000;
    if (!m_bResumedFromStandby) {
        const double r = std::rand() % 32768;
        delay = static_cast<UINT>(r / 32767.0 * (double(m_dwReconnectMs) - 1000.0) + 1000.0 + 300000.0);
    }
    m_nConnectionTimerDelay = delay;
    LogWrite(IMLOGIN_LOG(LOG_INFO), u"CIMLoginDlg::PrepareConnectionTimer() - calling timer with %ld miliseconds",
             long(delay));
    SetTimer(IDT_GET_INTERNET_CONNECTION, delay);
    m_bRetryTimerRunning = true;
    if (m_bControlsMade)
        Invalidate();
}

namespace {

// The text a result node carries (its text children), as UTF-8.
std::string ResultText(NETUtils::IXmlNamedNode* node)
{
    std::u16string text = XmlElementText(node);
    return win::Utf16ToUtf8(text);
}

ComPtr<NETUtils::IXmlNamedNode> ParseElement(std::string text)
{
    ComPtr<NETUtils::IXmlReader> reader;
    NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
    if (!reader)
        return {};
    reader->SetFinal(true);
    reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size())));
    ComPtr<NETUtils::IXmlNamedNode> node;
    if (!reader->ReadElement(&node))
        return {};
    return node;
}

} // namespace

void CIMLoginDlg::SignInWith(const std::u16string& id, const std::u16string& password)
{
    m_strUser = id;
    m_strPassword = password;
    DoLoginInternal(0);
}

void CIMLoginDlg::DoLoginInternal(int)
{
    if (m_strUser.empty())
        return;
    m_usage.Abort();
    m_usage.Init(GUID{});
    SOAPUtils::Common3::CInput_InitializeLogin login;
    login.from = m_strUser;
    login.pwd = m_strPassword;
    m_bSigningIn = 1;
    m_strSignInId = m_strUser;
    ++m_nSignInsStarted;
    LogWrite(IMLOGIN_LOG(LOG_INFO), u"CIMLoginDlg::DoLoginInternal() - signing in [%s]", m_strUser.c_str());
    try {
        login.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        LogWrite(IMLOGIN_LOG(LOG_ERROR), u"CIMLoginDlg::DoLoginInternal() - could not send the request");
        m_bSigningIn = 0;
        SetLoginStatus(1);
    }
}

bool CIMLoginDlg::ReadLoginReply(NETUtils::IXmlNamedNode* reply)
{
    CGlobalParams& params = *CGlobalParams::GetInstance();
    try {
        ReadParamsTag(reply, params);
        ReadBannersTag(reply, params);
        ReadCallMeLinkTag(reply);
        ReadRoomsTag(reply, params);
        m_strRoomSettingUrl.clear();
        ReadXmlChildText(FindChildElement(reply, u"rooms"), u"setting_url", m_strRoomSettingUrl);
        ReadXmppTag(reply, params, m_strXmppServers);
        ReadBuddyTag(reply, params);
        ReadShareTag(reply, params);
        ReadWatchTogetherTag(reply, params);
        m_nVersionCheck = ReadVersionTag(reply);
        uint32_t protocol = static_cast<uint32_t>(-1);
        ReadXmlChildUInt32(FindChildElement(reply, u"params"), u"vcall_protocol", protocol);
        m_nVCallProtocol = static_cast<LONG>(protocol);
        uint32_t defaultConfig = 0;
        ReadXmlChildUInt32(FindChildElement(reply, u"params"), u"default_xml", defaultConfig);
        m_bDefaultConfig = static_cast<int32_t>(defaultConfig) > 0;
        // The phone-book version only decides whether the phone book is fetched again: one that is no
        // number counts as none rather than failing the sign-in.
        uint32_t phoneBookVersion = static_cast<uint32_t>(-1);
        try {
            ReadXmlChildUInt32(FindChildElement(reply, u"params"), u"phone_version", phoneBookVersion);
        } catch (...) {
            phoneBookVersion = static_cast<uint32_t>(-1);
        }
        m_nPhoneBookVersion = static_cast<int32_t>(phoneBookVersion);
        // The service's XMPP domain, which the main XMPP context's stream is addressed to: the params
        // element's, else the xmpp element's.
        std::u16string domain;
        ReadXmlChildText(FindChildElement(reply, u"params"), u"jabberdomain", domain);
        if (domain.empty())
            ReadXmlChildText(FindChildElement(reply, u"xmpp"), u"jabberdomain", domain);
        if (IMainDlgHost* host = GetMainDlgHost()) {
            if (!domain.empty() && host->MainJabberCtx())
                host->MainJabberCtx()->SetJabberDomain(domain);
            host->EnablePortMapping(ReadUseRouterLibrary(reply));
            HandSessionValues(reply, *host);
            SignInSessionValues values = ReadSignInSessionValues(reply);
            values.updateFlag = m_nVersionCheck == 1 ? 1 : 0;
            host->TakeSignInValues(values);
            // Only a reply with the credit changes it: the dialer's destinations come from there too.
            if (FindChildElement(reply, u"credit"))
                host->TakeSignInCredits(reply);
        }
        return true;
    } catch (...) {
        LogWrite(IMLOGIN_LOG(LOG_ERROR), u"CIMLoginDlg::ReadLoginReply() - the reply could not be read");
        return false;
    }
}

int CIMLoginDlg::ReadVersionTag(NETUtils::IXmlNamedNode* reply)
{
    m_strVersionPath.clear();
    m_strVerMax.clear();
    m_strVerMin.clear();
    NETUtils::IXmlNamedNode* version = FindChildElement(reply, u"version");
    if (!version)
        return 0;
    ReadXmlChildText(version, u"path", m_strVersionPath);
    ReadXmlChildText(version, u"verMax", m_strVerMax);
    ReadXmlChildText(version, u"verMin", m_strVerMin);
    const uint64_t own = ParseVersionText(OwnVersionText());
    if (own < ParseVersionText(m_strVerMin))
        return -1;
    return own < ParseVersionText(m_strVerMax) ? 1 : 0;
}

void CIMLoginDlg::HandSessionValues(NETUtils::IXmlNamedNode* reply, IMainDlgHost& host)
{
    NETUtils::IXmlNamedNode* params = FindChildElement(reply, u"params");
    if (!params)
        return;
    const auto read = [params](const WCHAR* name) {
        uint32_t value = 0;
        ReadXmlChildUInt32(params, name, value);
        return value;
    };
    host.SetReconnectBounds(read(u"active_low"), read(u"active_high"), read(u"paying_low"), read(u"paying_high"));
    host.StartUpdatePeriodTimer(static_cast<LONG>(read(u"update_period")));
    host.StartGracePeriodTimer(static_cast<LONG>(read(u"grace_period")));
}

bool CIMLoginDlg::ReadUseRouterLibrary(NETUtils::IXmlNamedNode* reply)
{
    // Only a number 0 turns the library off; another value or none leaves it on.
    std::u16string value;
    ReadXmlChildText(FindChildElement(reply, u"params"), u"UPnP", value);
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    return value.empty() || !std::all_of(value.begin(), value.end(), digit) ||
           value.find_first_not_of(u'0') != std::u16string::npos;
}

void CIMLoginDlg::ReadCallMeLinkTag(NETUtils::IXmlNamedNode* reply)
{
    NETUtils::IXmlNamedNode* callme = FindChildElement(reply, u"callme");
    if (!callme)
        return;
    ReadXmlChildText(callme, u"link", m_strCallMeLink);
    ReadXmlChildText(callme, u"enable", m_strCallMeEnable);
    ReadXmlChildText(callme, u"pwd", m_strCallMePassword);
    uint32_t visible = m_dwCallMeVisible;
    ReadXmlChildUInt32(callme, u"visible", visible);
    m_dwCallMeVisible = visible;
}

bool CIMLoginDlg::InitJabber(const std::u16string& user, const std::u16string& password)
{
    IMainDlgHost* host = GetMainDlgHost();
    IJabberCtx* jabber = host ? host->MainJabberCtx() : nullptr;
    if (!jabber)
        return false;
    GetSignedInUser()->m_sPassword = password;
    if (!m_strXmppServers.empty())
        jabber->ReadXmppTag(m_strXmppServers);
    if (!jabber->Init(user, password, u"home"))
        return false;
    // The stored roster shows while the connection is made; once it is read the context asks the
    // server for the roster.
    jabber->LoadRosterFromDB(false);
    return true;
}

void CIMLoginDlg::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    m_bSigningIn = 0;
    // The reply's element, or a reply carried as text in its result element.
    ComPtr<NETUtils::IXmlNamedNode> reply(result);
    if (result && !FindChildElement(result, u"params") && !XmlElementText(result).empty())
        reply = ParseElement(ResultText(result));
    if (!reply || !ReadLoginReply(reply.Get())) {
        ++m_nFailures;
        SetLoginStatus(1);
        return;
    }
    if (m_nVersionCheck == -1) {
        // This version is no longer accepted: the sign-in goes no further and the user is offered
        // the new release instead.
        LogWrite(IMLOGIN_LOG(LOG_INFO), u"CIMLoginDlg::OnSoapRes() - version below the minimum [%s]",
                 m_strVerMin.c_str());
        EnableControls(TRUE);
        if (IMainDlgHost* host = GetMainDlgHost())
            host->RunVersionUpgrade(m_strVerMax, m_strVersionPath);
        return;
    }
    if (!InitJabber(m_strUser, m_strPassword)) {
        ++m_nFailures;
        SetLoginStatus(1);
        return;
    }
    // Calls know the signed-in user as their own participant, under the address just taken.
    if (CVideoCallMgr* calls = GetVideoCallMgr())
        calls->RefreshOwnParticipant();
    // The account that signed in is the one offered at the next start (its password only when the
    // user asked to stay signed in).
    WriteRegistryParams();
    SetLoginStatus(-1);
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnSignInCompleted();
}

void CIMLoginDlg::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    m_bSigningIn = 0;
    ++m_nFailures;
    SetLoginStatus(1);
}

void CIMLoginDlg::WriteRegistryParams()
{
    CRegSettings user;
    if (!user.OpenSection(u"User", true, KEY_READ | KEY_WRITE))
        return;
    user.WriteString(u"User", m_strUser);
    std::u16string stored = StoresPassword() ? m_strPassword : std::u16string();
    SYSUtils::CryptSettingString(stored, SYSUtils::kMarkerJabberPass, true);
    user.WriteString(u"Password", stored);
    user.WriteDword(u"SignInMode", static_cast<DWORD>(m_nSignInMode));
}

void CIMLoginDlg::TakeChangedPassword(const std::u16string& password)
{
    m_strPassword = password;
    if (m_bControlsMade) {
        m_editPassword.SendMessage(EM_SETPASSWORDCHAR, 0x25CF);
        m_editPassword.SetWindowText(password);
    }
    if (StoresPassword())
        WriteRegistryParams();
}

void CIMLoginDlg::ReadRegistryParams()
{
    CRegSettings user;
    if (!user.OpenSection(u"User", false, KEY_READ))
        return;
    m_strUser = user.ReadStringRaw(u"User");
    std::u16string stored = user.ReadStringRaw(u"Password");
    SYSUtils::CryptSettingString(stored, SYSUtils::kMarkerJabberPass, false);
    m_strPassword = stored;
    const DWORD mode = user.ReadDwordRaw(u"SignInMode");
    if (mode != static_cast<DWORD>(-1))
        m_nSignInMode = static_cast<int>(mode);
    if (m_bControlsMade) {
        m_editId.SetWindowText(m_strUser);
        m_editPassword.SetWindowText(StoresPassword() ? m_strPassword : std::u16string());
        m_chkKeepSignedIn.SetState(StoresPassword() ? kModeRemember : kModeForget);
    }
}

bool CIMLoginDlg::SignInAutomatically()
{
    if (m_bSigningIn)
        return false;
    ReloadSignAutoState();
    if (!m_bSignAuto || !StoresPassword() || m_strUser.empty() || m_strPassword.empty())
        return false;
    LogWrite(IMLOGIN_LOG(LOG_INFO), u"CIMLoginDlg::SignInAutomatically() - signing in the remembered account");
    DoLoginInternal(0);
    return m_bSigningIn != 0;
}
