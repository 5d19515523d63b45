#include "settings/PageVideoCallLink.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ShellOpen.h"
#include "model/AppHelpers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "services/SoapMethods.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsEvents.h"

#include <QPointer>

#include <algorithm>

#define CALL_LINK_LOG(level) LOG_SITE_NAMED("sett", u"PageVideoCallLink", level)

using namespace win::ui;

namespace {

using i18n::Tr;

constexpr UINT kButtonIds[] = {CPageVideoCallLink::IDC_NO_PASSWORD, CPageVideoCallLink::IDC_PASSWORD,
                               CPageVideoCallLink::IDC_ENABLE, CPageVideoCallLink::IDC_DISABLE};

} // namespace

BEGIN_MESSAGE_MAP(CPageVideoCallLink, CSettingsPageBase)
ON_COMMAND(CPageVideoCallLink::IDC_PASSWORD, &CPageVideoCallLink::OnPasswordChosen)
ON_COMMAND(CPageVideoCallLink::IDC_NO_PASSWORD, &CPageVideoCallLink::OnNoPasswordChosen)
ON_MESSAGE(WM_NOTIFY, &CPageVideoCallLink::OnNotifyMsg)
ON_MESSAGE(WM_DESTROY, &CPageVideoCallLink::OnDestroyMsg)
END_MESSAGE_MAP()

CPageVideoCallLink::CPageVideoCallLink(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 9, std::move(title), kIcon)
{
    m_InfoIcon.LoadPngResource(nullptr, kInfoIcon);
    m_Badge.LoadPngResource(nullptr, kBadge);
}

// The token aborts itself as it goes.
CPageVideoCallLink::~CPageVideoCallLink() = default;

LRESULT CPageVideoCallLink::OnDestroyMsg(WPARAM, LPARAM)
{
    // A reply still on its way is dropped with the window.
    try {
        m_usage.Abort();
    } catch (...) {
        LogWrite(CALL_LINK_LOG(LOG_ERROR), u"CPageVideoCallLink::OnDestroy()");
    }
    return 0;
}

CCheckBoxCtrl& CPageVideoCallLink::Button(UINT id)
{
    switch (id) {
    case IDC_NO_PASSWORD: return m_buttons[0];
    case IDC_PASSWORD: return m_buttons[1];
    case IDC_ENABLE: return m_buttons[2];
    default: return m_buttons[3];
    }
}

void CPageVideoCallLink::InitControls()
{
    for (UINT id : kButtonIds) {
        DWORD style = BS_AUTORADIOBUTTON | WS_TABSTOP;
        if (id == IDC_NO_PASSWORD || id == IDC_ENABLE)
            style |= WS_GROUP;
        if (id == IDC_ENABLE || id == IDC_DISABLE)
            style |= BS_MULTILINE;
        Button(id).Create(u"", style, RECT{0, 0, 200, 16}, this, id);
        Button(id).SetDefaultFont();
        Button(id).setEnabled(false);
    }
    m_edPassword.Create(ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, RECT{0, 0, 150, 20}, this,
                        IDC_PASSWORD_EDIT);
    m_edPassword.setEnabled(false);
    m_lnkButton.Create(u"", u"", RECT{0, 0, 200, 16}, this, IDC_BUTTON_LINK);
    m_lnkButton.SetLinkFont({}, 11, FW_NORMAL);
    m_lnkButton.hide();
}

void CPageVideoCallLink::SetTexts()
{
    Button(IDC_NO_PASSWORD).SetWindowText(Tr(u"No password"));
    Button(IDC_PASSWORD).SetWindowText(Tr(u"Call Me link password:"));
    Button(IDC_ENABLE).SetWindowText(Tr(u"Enable calls - allow incoming calls from non Velmo users"));
    Button(IDC_DISABLE).SetWindowText(Tr(u"Disable calls - don't allow incoming calls from non Velmo users"));
    m_lnkButton.SetWindowText(Tr(u"<a>Create a Call Me Button</a>"));
}

void CPageVideoCallLink::LayoutControls()
{
    const RECT client = GetClientRect();
    const int l = client.left, t = client.top, r = RightEdge();
    PlaceControl(Button(IDC_NO_PASSWORD), l + 47, t + 106, r, t + 122);
    PlaceControl(Button(IDC_PASSWORD), l + 47, t + 126, l + 290, t + 142);
    PlaceControl(m_edPassword, l + 299, t + 124, l + 449, t + 144);
    PlaceControl(Button(IDC_ENABLE), l + 47, t + 199, r, t + 222);
    PlaceControl(Button(IDC_DISABLE), l + 47, t + 225, r, t + 248);
    const int half = m_Badge.IsEmpty() ? 0 : m_Badge.GetWidth() / 2;
    PlaceControl(m_lnkButton, l + 47 + half + 5, t + 394, r, t + 410);
}

void CPageVideoCallLink::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    const RECT client = GetClientRect();
    const int l = LeftColumn(), t = client.top, r = RightEdge();
    DrawPageText(dc, u"Call Me link settings", RECT{l, t + 66, r, t + 80}, true);
    DrawPageText(dc, u"You can add a password to block unwanted web calls.", RECT{l, t + 85, r, t + 99}, false);
    int noteLeft = l;
    if (!m_InfoIcon.IsEmpty()) {
        m_InfoIcon.DrawAt(dc, l, t + 145);
        noteLeft += m_InfoIcon.GetWidth() + 5;
    }
    DrawPageText(dc, u"Please remember to update your friends if you change your password!",
                 RECT{noteLeft, t + 150, r, t + 164}, false);
    DrawPageText(dc, u"You can enable or disable calls from your Call Me link.", RECT{l, t + 178, r, t + 192}, false);
    DrawSeparator(dc, t + 310);
    // The explanation wraps in 555 pixels; taller than one line, it and its heading move up.
    const std::u16string explanation =
        Tr(u"Create a Call Me button so that anyone can call you, whether they have Velmo installed or not.");
    GdiTFont regular(u"Arial", 11, 0);
    CDCEx out(dc);
    const SIZE wrapped =
        out.MeasureText(explanation.c_str(), static_cast<int>(explanation.size()), regular, 555);
    const bool tall = wrapped.cy > 20;
    const int headingTop = t + (tall ? 328 : 335);
    DrawPageText(dc, u"Call Me button", RECT{l, headingTop, r, headingTop + 14}, true);
    const int textTop = t + (tall ? 344 : 354);
    out.DrawText(explanation, regular, RECT{l, textTop, r, textTop + wrapped.cy}, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX,
                 kTitleText);
    DrawPageText(dc, u"Put your button on a web page, your blog or email signature.", RECT{l, t + 373, r, t + 387},
                 false);
    if (m_lnkButton.isVisible() && !m_Badge.IsEmpty()) {
        const int half = m_Badge.GetWidth() / 2;
        const bool signedIn = GetOwner() && GetOwner()->IsSignedIn();
        m_Badge.DrawPart(dc, l + 35, t + 390, half, m_Badge.GetHeight(), signedIn ? 0 : half, 0, half,
                         m_Badge.GetHeight());
    }
}

void CPageVideoCallLink::OnSignedIn()
{
    for (UINT id : kButtonIds)
        Button(id).setEnabled(true);
    m_lnkButton.show();
    CObjPtr<CEvSU_AskVideoCallLinkInitParams> ask(new CEvSU_AskVideoCallLinkInitParams);
    SendSettingsEvent(ask.Get());
    if (!ask->m_strPassword.empty()) {
        Button(IDC_PASSWORD).SetCheck(BST_CHECKED);
        Button(IDC_NO_PASSWORD).SetCheck(BST_UNCHECKED);
        m_edPassword.setEnabled(true);
        m_strLoadedPassword = ask->m_strPassword;
        m_edPassword.SetWindowText(m_strLoadedPassword);
    } else {
        Button(IDC_NO_PASSWORD).SetCheck(BST_CHECKED);
        Button(IDC_PASSWORD).SetCheck(BST_UNCHECKED);
        m_edPassword.SetWindowText(std::u16string());
        m_edPassword.setEnabled(false);
        m_strLoadedPassword.clear();
    }
    m_bLoadedEnabled = ask->m_bEnabled;
    Button(IDC_ENABLE).SetCheck(m_bLoadedEnabled ? BST_CHECKED : BST_UNCHECKED);
    Button(IDC_DISABLE).SetCheck(m_bLoadedEnabled ? BST_UNCHECKED : BST_CHECKED);
    Invalidate();
}

void CPageVideoCallLink::OnSignedOut()
{
    for (UINT id : kButtonIds) {
        Button(id).SetCheck(BST_UNCHECKED);
        Button(id).setEnabled(false);
    }
    m_edPassword.SetWindowText(std::u16string());
    m_edPassword.setEnabled(false);
    m_lnkButton.hide();
    m_strLoadedPassword.clear();
    Invalidate();
}

void CPageVideoCallLink::OnPasswordChosen() { m_edPassword.setEnabled(true); }

void CPageVideoCallLink::OnNoPasswordChosen() { m_edPassword.setEnabled(false); }

bool CPageVideoCallLink::CanLeavePage()
{
    if (!GetOwner() || !GetOwner()->IsSignedIn() || !Checked(IDC_PASSWORD))
        return true;
    const std::u16string password = m_edPassword.GetWindowText();
    const char16_t* error = nullptr;
    if (password.size() < kMinPassword || password.size() > kMaxPassword)
        error = u"The password must include between 4-8 letters/numbers.";
    else if (std::any_of(password.begin(), password.end(), [](char16_t c) { return c >= 256; }))
        error = u"You can only use Latin letters for your new password.";
    if (!error)
        return true;
    m_sErrorText = Tr(error);
    PostMessage(WM_SETTINGS_PAGE_ERROR, 0, 0);
    m_edPassword.setFocus();
    return false;
}

void CPageVideoCallLink::UpdateModifiedFlag()
{
    if (!GetOwner() || !GetOwner()->IsSignedIn()) {
        m_bModified = false;
        return;
    }
    m_bModified = (Checked(IDC_NO_PASSWORD) && !m_strLoadedPassword.empty()) ||
                  (Checked(IDC_PASSWORD) && m_edPassword.GetWindowText() != m_strLoadedPassword) ||
                  (Checked(IDC_ENABLE) && !m_bLoadedEnabled) || (Checked(IDC_DISABLE) && m_bLoadedEnabled);
}

void CPageVideoCallLink::PageSaveChanges()
{
    CSettingsDlg* owner = GetOwner();
    if (!owner || !owner->IsSignedIn())
        return;
    owner->BeginPageSave();
    m_strSentPassword = Checked(IDC_PASSWORD) ? m_edPassword.GetWindowText() : std::u16string();
    m_strSentEnable = Checked(IDC_ENABLE) ? u"1" : u"0";
    SOAPUtils::CallMe::CInput_SetCallMeParams request;
    SOAPUtils::CSoapElement& callme = request.Group("callme");
    callme["pwd"] = m_strSentPassword;
    callme["enable"] = m_strSentEnable;
    try {
        m_usage.Init(GUID{});
        request.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        OnWebErr(nullptr);
    }
}

void CPageVideoCallLink::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    QPointer<CPageVideoCallLink> alive(this);
    if (CSettingsDlg* owner = GetOwner())
        owner->EndPageSave(false);
    if (alive && !IsDestroyed())
        SendSettingsEvent(new CEvSU_SetVideoCallLinkParams(m_strSentEnable, m_strSentPassword));
}

void CPageVideoCallLink::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(CALL_LINK_LOG(LOG_ERROR), u"CPageVideoCallLink::OnWebErr(...)");
    if (CSettingsDlg* owner = GetOwner())
        owner->EndPageSave(true);
    m_sErrorText = Tr(u"Updating your Call Me link settings has failed.\nPlease try again later.");
    PostMessage(WM_SETTINGS_PAGE_ERROR, 0, 0);
}

LRESULT CPageVideoCallLink::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (!hdr || hdr->code != NM_CLICK || hdr->idFrom != IDC_BUTTON_LINK)
        return 0;
    const std::u16string url = BuildPartnerLinkUrl(kButtonLinkId);
    // Only a web address is opened; the browser decides the size of its window here.
    if (!url.empty())
        ShellOpen(url);
    return 0;
}
