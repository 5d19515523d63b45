#include "guidlgs/UploadBrowserDlg.h"

#include "model/GlobalParams.h"
#include "model/WebAddress.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"

namespace {

void LogWarning(const WCHAR* text) { LogWrite(LOG_SITE_NAMED("gdgs", u"UploadBrowserDlg", LOG_WARNING), text); }

} // namespace

BEGIN_MESSAGE_MAP(CUploadBrowserDlg, CEventBrowser)
ON_MESSAGE(WM_DESTROY, &CUploadBrowserDlg::OnDestroyMsg)
END_MESSAGE_MAP()

CUploadBrowserDlg::CUploadBrowserDlg(const std::u16string& address, win::ui::Window* parent)
    : CEventBrowser(parent, address, PAGE_KIND_GENERIC), m_pParent(parent)
{
    BindElement(u"hiddenGateway", [this](const CPageElementEvent& e) { OnGateway(e); },
                {u"Token", u"TokenUrl", u"ErrorUrl"});
    BindElement(u"hiddenGatewayCredentials", [this](const CPageElementEvent& e) { OnGatewayCredentials(e); },
                {u"User", u"Password"});
    BindElement(u"hiddenGatewayCancel", [this](const CPageElementEvent&) { OnGatewayCancel(); });
}

CUploadBrowserDlg::~CUploadBrowserDlg()
{
    Unregister();
    // A page deleted without its WM_DESTROY leaves the focus list too.
    UnregisterBrowserFocusWindow(GetSafeHwnd());
    // Nothing of the upload reaches the window once it is going.
    m_uploader.Close();
}

BOOL CUploadBrowserDlg::Create(win::ui::Window* parent)
{
    if (!CEventBrowser::Create(parent))
        return FALSE;
    // No taskbar progress here: the desktop has no taskbar-button interface to drive.
    RegisterBrowserFocusWindow(GetSafeHwnd());
    return TRUE;
}

std::u16string CUploadBrowserDlg::PageAddress(bool loginLink)
{
    const CGlobalParams* params = CGlobalParams::GetInstance();
    const std::u16string& link = loginLink ? params->m_YouTube.m_sLinkLogin : params->m_YouTube.m_sLink;
    if (HasUrlScheme(link, u"https://"))
        return params->GetYouTubeUploadUrl(loginLink);
    if (!link.empty())
        LogWarning(u"CUploadBrowserDlg - the upload page's address is not https: no page");
    return {};
}

std::u16string CUploadBrowserDlg::DeveloperKey()
{
    CRegSettings settings;
    if (!settings.OpenSection(u"Main", false, KEY_READ))
        return {};
    return settings.ReadStringRaw(u"YouTubeDeveloperKey");
}

LRESULT CUploadBrowserDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HTTPUPLOADFILE)
        return OnHttpUploadFile(wParam, lParam);
    return CEventBrowser::WindowProc(message, wParam, lParam);
}

void CUploadBrowserDlg::OnGateway(const CPageElementEvent& event)
{
    try {
        std::u16string token = DeveloperKey();
        const std::u16string pageToken = event.Attribute(u"Token");
        if (!pageToken.empty())
            token = pageToken;
        m_sToken = win::Utf16ToUtf8(token);
        m_sUploadUrl = event.Attribute(u"TokenUrl");
        m_sErrorUrl = event.Attribute(u"ErrorUrl");
        m_nRate = IsTrafficOn() ? kCallRate : 0;
        m_uploader.SetRate(m_nRate);
        m_uploader.SetWindow(GetSafeHwnd());
        m_uploader.SetToken(m_sToken);
        if (!m_sFilePath.empty())
            StartUpload();
        else if (m_pParent && !m_pParent->IsDestroyed())
            m_pParent->PostMessage(WM_HTTPUPLOADFILE, kUploadGatewayReady, 0);
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("gdgs", u"UploadBrowserDlg", LOG_ERROR), u"CUploadBrowserDlg::OnGateway()");
    }
}

void CUploadBrowserDlg::OnGatewayCredentials(const CPageElementEvent& event)
{
    CGlobalParams::GetInstance()->SetYouTubeCredentials(event.Attribute(u"User"), event.Attribute(u"Password"));
}

void CUploadBrowserDlg::OnGatewayCancel() { CGlobalParams::GetInstance()->ClearYouTubeCredentials(); }

void CUploadBrowserDlg::SetUploadFile(const std::u16string& path)
{
    m_sFilePath = path;
    if (!m_sUploadUrl.empty())
        StartUpload();
}

void CUploadBrowserDlg::StartUpload()
{
    if (!IsWebAddress(m_sUploadUrl)) {
        LogWarning(u"CUploadBrowserDlg - the gateway's upload address is no web address");
        return;
    }
    // A second report or file starts the upload again with the newest values.
    m_uploader.Close();
    m_uploader.SetWindow(GetSafeHwnd());
    if (m_uploader.Start(m_sUploadUrl, m_sFilePath))
        ++m_nUploadsStarted;
    else
        LogWarning(u"CUploadBrowserDlg - the upload could not be started");
}

void CUploadBrowserDlg::OnTrafficChanged()
{
    m_nRate = IsTrafficOn() ? kCallRate : 0;
    m_uploader.SetRate(m_nRate);
}

LRESULT CUploadBrowserDlg::OnHttpUploadFile(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case kUploadStarted: m_nTotal = lParam; break;
    case kUploadFinished: {
        const std::u16string location = m_uploader.GetLocation();
        if (IsWebAddress(location))
            Navigate(location);
        else if (!location.empty())
            LogWarning(u"CUploadBrowserDlg - the upload's answer leads to no web address");
        break;
    }
    case kUploadFailed:
        if (IsWebAddress(m_sErrorUrl))
            Navigate(m_sErrorUrl);
        break;
    default: break;
    }
    if (m_pParent && !m_pParent->IsDestroyed())
        m_pParent->PostMessage(WM_HTTPUPLOADFILE, wParam, lParam);
    return 0;
}

LRESULT CUploadBrowserDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        UnregisterBrowserFocusWindow(GetSafeHwnd());
    } catch (...) {
    }
    m_uploader.Close();
    return DefWindowProc(WM_DESTROY, 0, 0);
}
