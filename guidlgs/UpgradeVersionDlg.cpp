#include "guidlgs/UpgradeVersionDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/WindowHelpers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QTimer>

namespace {

#define UPGRADEVERSION_LOG(level) LOG_SITE("gdgs", level)

constexpr COLORREF kTitleText = 0x666666, kUpgradeVersionBoxBack = 0xF7F3EE, kUpgradeVersionBoxFrame = 0xDCD5D5, kUpgradeVersionFailedBack = 0xE8FFFF,
                   kUpgradeVersionFailedText = 0x000099, kUpgradeVersionLinkText = 0xD3983B;

using i18n::Tr;

std::u16string LinkText() { return Tr(u"Click here to download from the Velmo website."); }

} // namespace

BEGIN_MESSAGE_MAP(CUpgradeVersionDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_DESTROY, &CUpgradeVersionDlg::OnDestroyMsg)
ON_COMMAND(IDC_CANCEL_UPGRADE, &CUpgradeVersionDlg::OnCancelButton)
ON_COMMAND(IDC_UPGRADE, &CUpgradeVersionDlg::StartDownload)
END_MESSAGE_MAP()

CUpgradeVersionDlg::CUpgradeVersionDlg(win::ui::Window* parent, std::u16string version, std::u16string path)
    : CVelmoBaseDlg(IDD, parent), m_strVersion(std::move(version)), m_strPath(std::move(path)),
      m_download(CDownloadVelmo::Events{[this](DWORD received, DWORD total) { OnProgress(received, total); },
                                        [this] { PostMessage(WM_CLOSE); },
                                        [this] {
                                            m_bDownloadFailed = true;
                                            m_bDownloading = false;
                                            m_progress.hide();
                                            Invalidate();
                                        }})
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CUpgradeVersionDlg::~CUpgradeVersionDlg() { m_download.Abort(); }

RECT CUpgradeVersionDlg::BodyRect(int left, int top, int right, int bottom) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    return RECT{x + left, y + top, x + right, y + bottom};
}

BOOL CUpgradeVersionDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    m_header.LoadPngResource(nullptr, kHeaderPicture);
    m_failureIcon.LoadPngResource(nullptr, kFailureIcon);
    const RECT cancel = BodyRect(kBodyWidth - 95, kBodyHeight - 23, kBodyWidth, kBodyHeight);
    const RECT upgrade = BodyRect(kBodyWidth - 190, kBodyHeight - 23, kBodyWidth, kBodyHeight);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_CANCEL_UPGRADE, cancel.left, cancel.top,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnUpgrade.Create(u"", kButtonStrip, this, IDC_UPGRADE, upgrade.left, upgrade.top,
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_progress.Create(0, BodyRect(24, 185, 24 + 299, 185 + 16), this, IDC_PROGRESS);
    m_progress.SetRange32(0, 100);
    m_progress.hide();
    // An installer no key can verify would be fetched only to be refused: the website's download is
    // the way then, offered at once.
    m_bWebsiteOnly = !CDownloadVelmo::CanInstall();
    if (m_bWebsiteOnly)
        m_btnUpgrade.hide();
    ApplyTexts();
    QTimer::singleShot(0, this, [this] {
        if (!IsDestroyed() && windowHandle())
            BringWindowToForeground(windowHandle());
    });
    return FALSE;
}

void CUpgradeVersionDlg::ApplyTexts()
{
    SetCaption(Tr(u"New Velmo release"));
    m_btnCancel.SetWindowText(Tr(u"Cancel"));
    m_btnUpgrade.SetWindowText(Tr(u"Upgrade"));
}

void CUpgradeVersionDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    Invalidate();
}

void CUpgradeVersionDlg::OnCancelButton() { EndDialog(win::ui::IDCANCEL); }

void CUpgradeVersionDlg::StartDownload()
{
    m_btnUpgrade.setEnabled(false);
    m_progress.SetPos(0);
    m_progress.show();
    m_bDownloading = true;
    m_bDownloadFailed = false;
    Invalidate();
    m_download.Start(m_strPath);
}

void CUpgradeVersionDlg::OnProgress(DWORD received, DWORD total)
{
    // While the total is unknown the bar stays at its start.
    if (total == 0 || total == 0xFFFFFFFF) {
        m_progress.SetPos(0);
        return;
    }
    m_progress.SetPos(static_cast<int>(static_cast<uint64_t>(received) * 100 / total));
}

RECT CUpgradeVersionDlg::LinkRect()
{
    GdiTFont font(u"Tahoma", 11, 4);
    const std::u16string text = LinkText();
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    return BodyRect(49, 184, 49 + size.cx, 199);
}

LRESULT CUpgradeVersionDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // The caption's close and the end of a started installer end the dialog as Cancel does.
        if (IsModalRunning())
            EndDialog(win::ui::IDCANCEL);
        else
            DestroyWindow();
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        const RECT link = LinkRect();
        const bool over = IsLinkShown() && PtInRect(&link, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if (over)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        if (over && message == WM_LBUTTONDOWN) {
            CDownloadVelmo::OpenWebsiteDownload();
        }
        return result;
    }
    default: return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
    }
}

LRESULT CUpgradeVersionDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    m_download.Abort();
    return 0;
}

void CUpgradeVersionDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx out(dc);
    out.FillSolidRect(kBodyColour, body);
    if (!m_header.IsEmpty())
        m_header.DrawAt(dc, body.left, body.top);
    try {
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            if (QPainter* painter = win::gdi::PreparePainter(dc))
                host->DrawIconFromStrip(*painter, body.left + 12, body.top + 10, kStripCell);
    } catch (...) {
    }
    out.FillSolidRect(0xDBDBDB, at(0, 228, kBodyWidth, 229));
    out.GradientFillV(at(0, 229, kBodyWidth, 242), 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(at(0, 242, kBodyWidth, 255), 0x525252, 0x6D6D6D);
    GdiTFont title(u"Tahoma", 13, 1), text(u"Tahoma", 11, 0), underlined(u"Tahoma", 11, 4);
    out.DrawText(Tr(u"New Velmo release"), title, at(59, 19, 459, 34), DT_SINGLELINE, kTitleText);
    out.DrawText(Tr(u"A new Velmo version was recently released."), text, at(16, 67, 416, 82), DT_SINGLELINE, 0);
    WCHAR keep[260] = {};
    i18n::FormatPositional(keep, std::size(keep), Tr(u"In order to keep using Velmo, you have to upgrade to the new\nrelease.").c_str());
    out.DrawText(keep, text, at(16, 93, 416, 133), 0, 0);
    if (!m_bWebsiteOnly)
        out.DrawText(Tr(u"Click 'Upgrade' to download and install the new release."), text, at(16, 130, 416, 160),
                     DT_WORDBREAK, 0);
    const RECT box = at(16, 166, 335, 208);
    if (m_bDownloading) {
        out.FillRoundRectAA(box, SIZE{5, 5}, kUpgradeVersionBoxBack);
        out.RoundFrame(GdiTPen(kUpgradeVersionBoxFrame, 1), box, POINT{5, 5});
        out.DrawText(Tr(u"Downloading Velmo..."), text, at(26, 169, 326, 184), DT_SINGLELINE, kTitleText);
    } else if (m_bDownloadFailed) {
        out.FillRoundRectAA(box, SIZE{5, 5}, kUpgradeVersionFailedBack);
        out.RoundFrame(GdiTPen(kUpgradeVersionBoxFrame, 1), box, POINT{5, 5});
        if (!m_failureIcon.IsEmpty())
            m_failureIcon.Draw(dc, body.left + 25, body.top + 178, 16, 16);
        out.DrawText(Tr(u"Failed to download the new Velmo release."), text, at(49, 169, 349, 184), DT_SINGLELINE,
                     kUpgradeVersionFailedText);
        out.DrawText(LinkText(), underlined, at(49, 184, 349, 199), DT_SINGLELINE, kUpgradeVersionLinkText);
    } else if (m_bWebsiteOnly) {
        out.DrawText(LinkText(), underlined, at(49, 184, 349, 199), DT_SINGLELINE, kUpgradeVersionLinkText);
    }
}
