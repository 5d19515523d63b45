#include "guidlgs/UpdateVersionDlg.h"

#include "guidlgs/IMLoginDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VersionText.h"
#include "model/XmlChildReaders.h"
#include "platform/ui/Messages.h"
#include "platform/win/Format.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <QCursor>

namespace {

#define UPDATEVERSION_LOG(level) LOG_SITE("gdgs", level)

constexpr COLORREF kFailureText = 0x0000FF, kStatusText = 0x666666, kStatusBack = 0xF7F3EE, kStatusFrame = 0xDBD5D5;
constexpr COLORREF kUpdateVersionFailedBack = 0xE8FFFF, kFailedFrame = 0xDCD5D5, kUpdateVersionFailedText = 0x000099, kUpdateVersionLinkText = 0xD3983B;
constexpr RECT kLinkRect{93, 97, 323, 112};

using i18n::Tr;

std::u16string ChildText(NETUtils::IXmlNamedNode* reply, const WCHAR* name)
{
    // The reply is the first of the answer's elements; its siblings follow it.
    NETUtils::IXmlNamedNode* child = reply ? NETUtils::FindObjectByName(reply, name) : nullptr;
    return child ? XmlElementText(child) : std::u16string();
}

} // namespace

BEGIN_MESSAGE_MAP(CUpdateVersionDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CUpdateVersionDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CUpdateVersionDlg::OnDestroyMsg)
ON_COMMAND(IDC_CLOSE, &CUpdateVersionDlg::OnCloseButton)
ON_COMMAND(IDC_UPDATE, &CUpdateVersionDlg::StartDownload)
END_MESSAGE_MAP()

CUpdateVersionDlg::CUpdateVersionDlg(int mode)
    : CVelmoBaseDlg(IDD, nullptr), m_nMode(mode),
      m_download(CDownloadVelmo::Events{[this](DWORD received, DWORD total) { SetProgress(total, received); },
                                        [this] { OnDownloadFinished(); }, [this] { OnDownloadFailed(); }}),
      m_chkDontNotify(kCheckStrip)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CUpdateVersionDlg::~CUpdateVersionDlg()
{
    AbortQuietly(m_usage);
    m_download.Abort();
}

RECT CUpdateVersionDlg::BodyRect(int left, int top, int width, int height) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left() + left, y = body.top + in.top() + top;
    return RECT{x, y, x + width, y + height};
}

RECT CUpdateVersionDlg::LinkRect() const
{
    return BodyRect(kLinkRect.left, kLinkRect.top, kLinkRect.right - kLinkRect.left, kLinkRect.bottom - kLinkRect.top);
}

DWORD CUpdateVersionDlg::ReadCheckUpdate()
{
    CRegSettings user;
    if (!user.OpenSection(u"User", false, KEY_READ))
        return 1;
    const DWORD value = user.ReadDwordRaw(u"CheckUpdate");
    return value == static_cast<DWORD>(-1) ? 1 : value;
}

void CUpdateVersionDlg::WriteCheckUpdate() const
{
    CRegSettings user;
    if (user.OpenSection(u"User", true, KEY_READ | KEY_WRITE))
        user.WriteDword(u"CheckUpdate", m_chkDontNotify.IsChecked() ? 0 : 1);
}

LRESULT CUpdateVersionDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CUpdateVersionDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_strMyVersion = OwnVersionText();
    m_nCheckUpdate = static_cast<int>(ReadCheckUpdate());
    m_header.LoadPngResource(nullptr, kHeaderPicture);
    m_failureIcon.LoadPngResource(nullptr, kFailureIcon);

    const auto at = [&](int left, int top, int w, int h) { return BodyRect(left, top, w, h); };
    const RECT close = at(259, 155, 80, 21), update = at(174, 155, 80, 21);
    m_btnClose.Create(u"", kButtonStrip, this, IDC_CLOSE, close.left, close.top, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnUpdate.Create(u"", kButtonStrip, this, IDC_UPDATE, update.left, update.top, WS_CHILD | WS_TABSTOP);
    m_lblMyVersion.Create(u"", WS_CHILD | WS_VISIBLE, at(60, 17, 280, 15), this, IDC_MY_VERSION);
    m_lblResult.Create(u"", WS_CHILD, at(60, 30, 280, 15), this, IDC_RESULT);
    m_lblClickUpdate.m_bEndEllipsis = false;
    m_lblClickUpdate.Create(u"", WS_CHILD, at(60, 56, 280, 26), this, IDC_CLICK_UPDATE);
    m_lblSpare.Create(u"", WS_CHILD, at(60, 100, 10, 10), this, IDC_SPARE);
    m_lblLinkPlace.Create(u"", WS_CHILD, at(93, 97, 230, 15), this, IDC_LINK_PLACE);
    for (CStaticEx* label : {&m_lblMyVersion, &m_lblResult, &m_lblClickUpdate})
        label->m_crBack = kBodyColour;
    m_chkDontNotify.m_crBack = kBodyColour;
    m_chkDontNotify.m_crText = 0x000000;
    m_chkDontNotify.Create(u"", this, IDC_DONT_NOTIFY, at(18, 131, 322, 13), WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_progress.Create(0, at(68, 94, 250, 15), this, IDC_PROGRESS);
    // The status box: its text starts 8 pixels in, centred from 20 pixels above the label to its bottom.
    m_status.m_nTextTop = -20;
    m_status.m_nIconTop = 0;
    m_status.m_nLeftMargin = -15;
    m_status.m_bFrame = false;
    m_status.Create(u"", at(60, 75, 280, 42), this, IDC_STATUS);
    ApplyTexts();
    InitLabels();
    CallWebService();
    return FALSE;
}

void CUpdateVersionDlg::ApplyTexts()
{
    SetCaption(Tr(u"Check for update"));
    m_chkDontNotify.m_strLabel = Tr(u"Don't notify me about version updates.");
    m_chkDontNotify.Invalidate();
    m_lblClickUpdate.SetWindowText(Tr(u"Click 'Update' to download and install the new version."));
    m_btnClose.SetWindowText(Tr(u"Close"));
    m_btnUpdate.SetWindowText(Tr(u"Update"));
}

void CUpdateVersionDlg::InitLabels()
{
    m_lblMyVersion.SetWindowText(win::FormatW(Tr(u"You are currently using version: %s").c_str(), m_strMyVersion.c_str()));
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_lblClickUpdate, &m_lblResult, &m_lblLinkPlace,
                                                                     &m_lblSpare, &m_progress, &m_status})
        w->hide();
    m_progress.SetRange32(0, 100);
    m_progress.SetBkColor(kBodyColour);
    m_progress.SetPos(0);
    m_chkDontNotify.SetState(m_nCheckUpdate != 1 ? 2 : 0);
}

void CUpdateVersionDlg::CallWebService()
{
    if (m_nMode == kModeSignInNotice) {
        try {
            m_nResult = kNewerVersion;
            if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
                if (CIMLoginDlg* pane = host->LoginDlg()) {
                    m_strVerCur = pane->m_strVerMax;
                    m_strPath = pane->m_strVersionPath;
                }
        } catch (...) {
            LogWrite(UPDATEVERSION_LOG(LOG_EXCEPTION), u"CUpdateVersionDlg::CallWebService()");
        }
        DisplayResults();
        return;
    }
    try {
        SOAPUtils::Common::CInput_GetInitialDetails2 request;
        request.Group("params")["version"] = m_strMyVersion;
        m_usage.Init(GUID{});
        request.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        LogWrite(UPDATEVERSION_LOG(LOG_EXCEPTION), u"CUpdateVersionDlg::CallWebService()");
        OnWebErr(nullptr);
    }
}

void CUpdateVersionDlg::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    const std::u16string verMin = ChildText(reply, u"verMin");
    m_strVerCur = ChildText(reply, u"verCur");
    m_strPath = ChildText(reply, u"path");
    // Part by part as numbers: a missing minimum is no minimum, a missing current version no newer one.
    const uint64_t own = ParseVersionText(m_strMyVersion);
    if (own < ParseVersionText(verMin))
        m_nResult = kBelowMinimum;
    else if (own < ParseVersionText(m_strVerCur))
        m_nResult = kNewerVersion;
    else
        m_nResult = kUpToDate;
    DisplayResults();
}

void CUpdateVersionDlg::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    // A window the user already sees keeps what it shows.
    if (isVisible())
        return;
    m_lblResult.m_crText = kFailureText;
    m_lblResult.m_crBack = kBodyColour;
    m_lblResult.SetWindowText(Tr(u"The operation has failed. please try again"));
    m_lblResult.show();
    show();
}

void CUpdateVersionDlg::DisplayResults()
{
    try {
        std::u16string text;
        switch (m_nResult) {
        case kNewerVersion:
            text = Tr(u"A new version of Velmo is available.");
            m_btnClose.SetWindowText(Tr(u"Cancel"));
            // An installer no key can verify would be fetched only to be refused: the website's
            // download is the way then, offered at once.
            m_bWebsiteOnly = !CDownloadVelmo::CanInstall();
            if (m_bWebsiteOnly) {
                m_btnUpdate.hide();
                m_lblClickUpdate.hide();
                Invalidate();
            } else {
                m_btnUpdate.show();
                m_btnUpdate.setFocus();
                m_lblClickUpdate.show();
            }
            break;
        case kUpToDate: {
            m_btnUpdate.hide();
            text = Tr(u"You are using the latest version of Velmo.");
            const RECT r = BodyRect(60, 45, 240, 15);
            m_lblResult.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            break;
        }
        case kBelowMinimum:
            // The forced upgrade takes over; this window shows nothing.
            if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
                host->RunVersionUpgrade(m_strVerCur, m_strPath);
            return;
        default: break;
        }
        m_lblResult.m_crBack = kBodyColour;
        m_lblResult.SetWindowText(text);
        m_lblResult.show();
    } catch (...) {
        LogWrite(UPDATEVERSION_LOG(LOG_EXCEPTION), u"CUpdateVersionDlg::DisplayResults()");
    }
    if (m_nMode == kModeSignInNotice) {
        if (m_nCheckUpdate == 0)
            PostMessage(WM_CLOSE);
        else
            SetTimer(IDT_UPDATE_NOTICE, kNoticeDelayMs);
    } else {
        show();
    }
}

void CUpdateVersionDlg::StartDownload()
{
    m_btnUpdate.setEnabled(false);
    m_bDownloadFailed = false;
    m_progress.SetPos(0);
    m_status.SetWindowText(Tr(u"Downloading Velmo..."));
    m_status.show();
    m_lblLinkPlace.hide();
    m_progress.show();
    Invalidate();
    m_download.Start(m_strPath);
}

void CUpdateVersionDlg::SetProgress(DWORD total, DWORD received)
{
    try {
        // An unknown total reports as 0xFFFFFFFF: the bar stays near its start until the end.
        const DWORD atLeast = total < 100 ? 100 : total;
        const DWORD step = static_cast<DWORD>(atLeast * 0.01);
        m_progress.SetPos(step > 0 ? static_cast<int>(received / step) : 0);
    } catch (...) {
        LogWrite(UPDATEVERSION_LOG(LOG_EXCEPTION), u"CUpdateVersionDlg::SetProgress(%u,%u)", total, received);
    }
}

void CUpdateVersionDlg::OnDownloadFinished()
{
    PostMessage(WM_CLOSE);
}

void CUpdateVersionDlg::OnDownloadFailed()
{
    m_progress.hide();
    m_status.hide();
    m_bDownloadFailed = true;
    m_btnUpdate.setEnabled(true);
    Invalidate();
}

void CUpdateVersionDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    InitLabels();
    Invalidate();
    DisplayResults();
}

void CUpdateVersionDlg::OnCloseButton() { SendMessage(WM_CLOSE); }

LRESULT CUpdateVersionDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == IDT_UPDATE_NOTICE) {
            KillTimer(IDT_UPDATE_NOTICE);
            show();
            raise();
            activateWindow();
        } else {
            KillTimer(static_cast<UINT_PTR>(wParam));
        }
        return 0;
    case WM_CLOSE:
        // Only a close of the window stores the box; Escape destroys it without asking.
        WriteCheckUpdate();
        DestroyWindow();
        return 0;
    case WM_MOUSEMOVE: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT link = LinkRect();
        if (IsLinkShown() && PtInRect(&link, p.x, p.y))
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        return Window::DefWindowProc(message, wParam, lParam);
    }
    case WM_LBUTTONDOWN: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT link = LinkRect();
        if (IsLinkShown() && PtInRect(&link, p.x, p.y)) {
            setCursor(Qt::PointingHandCursor);
            CDownloadVelmo::OpenWebsiteDownload();
            return 0;
        }
        break;
    }
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

LRESULT CUpdateVersionDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        AbortQuietly(m_usage);
        m_download.Abort();
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(static_cast<win::ui::Window*>(this)));
    } catch (...) {
        LogWrite(UPDATEVERSION_LOG(LOG_EXCEPTION), u"CUpdateVersionDlg::OnDestroy()");
    }
    return 0;
}

void CUpdateVersionDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx out(dc);
    out.FillSolidRect(kBodyColour, body);
    if (!m_header.IsEmpty())
        m_header.DrawAt(dc, body.left + 15, body.top + 13);
    out.FrameRect(GdiTPen(0xDBDBDB, 1), at(0, kBodyHeight - 26, kBodyWidth, kBodyHeight));
    out.GradientFillV(at(0, 152, kBodyWidth, 165), 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(at(0, 165, kBodyWidth, 178), 0x525252, 0x6D6D6D);
    if (!m_bDownloadFailed && m_status.isVisible()) {
        const RECT box = at(60, 75, 340, 117);
        out.FillRoundRectAA(box, SIZE{5, 5}, kStatusBack);
        out.RoundFrame(GdiTPen(kStatusFrame, 1), box, POINT{5, 5});
    }
    GdiTFont underlined(u"Tahoma", 11, 4);
    if (m_bWebsiteOnly && !m_bDownloadFailed)
        out.DrawText(Tr(u"Click here to download from the Velmo website."), underlined,
                     at(kLinkRect.left, kLinkRect.top, kLinkRect.right, kLinkRect.bottom),
                     DT_SINGLELINE | DT_END_ELLIPSIS, kUpdateVersionLinkText);
    if (m_bDownloadFailed) {
        const RECT box = at(60, 75, 340, 117);
        out.FillRoundRectAA(box, SIZE{5, 5}, kUpdateVersionFailedBack);
        out.RoundFrame(GdiTPen(kFailedFrame, 1), box, POINT{5, 5});
        if (!m_failureIcon.IsEmpty())
            m_failureIcon.Draw(dc, box.left + 10, box.top + 10, 16, 16);
        GdiTFont normal(u"Tahoma", 11, 0);
        out.DrawText(Tr(u"Failed to download the new Velmo release."), normal,
                     RECT{box.left + 32, box.top + 6, box.left + 332, box.top + 21}, DT_SINGLELINE | DT_END_ELLIPSIS,
                     kUpdateVersionFailedText);
        out.DrawText(Tr(u"Click here to download from the Velmo website."), underlined,
                     at(kLinkRect.left, kLinkRect.top, kLinkRect.right, kLinkRect.bottom),
                     DT_SINGLELINE | DT_END_ELLIPSIS, kUpdateVersionLinkText);
    }
}
