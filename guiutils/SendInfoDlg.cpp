#include "guiutils/SendInfoDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"

#include <QImage>

#include <algorithm>
#include <memory>

using namespace win::ui;

namespace {

constexpr int kWidth = 380, kHeight = 39;
constexpr int kFontHeight = 11;
constexpr int kLinkStyle = 4; // underlined

} // namespace

BEGIN_MESSAGE_MAP(CSendInfoDlg, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CSendInfoDlg::CSendInfoDlg(Window* parent) : Dialog(parent) { setAttribute(Qt::WA_NoSystemBackground); }

CSendInfoDlg::~CSendInfoDlg() = default;

BOOL CSendInfoDlg::Create(Window* parent)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(IDD));
    ModifyStyle(~0u, WS_CHILD);
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

void CSendInfoDlg::StyleCaptions()
{
    for (CStaticEx* caption : {&m_HiddenCaption, &m_LeftCaption, &m_RightCaption}) {
        caption->m_bOwnBack = true;
        caption->m_crBack = kBack;
        caption->Invalidate();
    }
    m_RightCaption.m_nAlign = 2;
}

BOOL CSendInfoDlg::OnInitDialog()
{
    setGeometry(0, 0, kWidth, kHeight);
    m_LeftCaption.Create(u"", 0, RECT{0, 0, 150, 14}, this, kLeftCaptionId);
    m_RightCaption.Create(u"", 0, RECT{163, 0, 163 + 189, 14}, this, kRightCaptionId);
    m_Progress.Create(WS_VISIBLE, RECT{0, 18, 352, 18 + 15}, this, kProgressId);
    m_Result.Create(u"", RECT{2, 16, 2 + 300, 16 + 22}, this, kResultId);
    m_HiddenCaption.Create(u"", 0, RECT{343, 20, 343 + 55, 20 + 15}, this, kHiddenCaptionId);

    m_Progress.SetRange32(0, 100);
    m_Progress.SetBkColor(kBack);
    StyleCaptions();
    m_Result.m_nLeftMargin = 10;
    m_Result.m_bFrame = false;
    m_Result.m_crBack = kBack;
    ShowProgress(true);
    m_HiddenCaption.hide();

    const RECT client = GetClientRect();
    const std::u16string retry = i18n::Locale::Translate(u"Retry");
    GdiTFont font(u"Tahoma", kFontHeight, 0);
    CClientDC dc(nullptr); // the screen DC measures as the strip draws
    const SIZE extent = CDCEx(dc).MeasureText(retry.c_str(), static_cast<int>(retry.size()), font.GetSafeHandle());
    m_rcRetry = RECT{client.left + 310, client.top + 20, client.left + 310 + extent.cx, client.top + 40};
    return TRUE;
}

void CSendInfoDlg::ShowProgress(bool progress)
{
    m_LeftCaption.setVisible(progress);
    m_RightCaption.setVisible(progress);
    m_Progress.setVisible(progress);
    m_Result.setVisible(!progress);
}

void CSendInfoDlg::SetProgress(UINT total, UINT done)
{
    if (total == 0)
        return;
    try {
        // In 64 bits: a count of bytes times 100 passes 32 bits from 43 MB on. Done past the total
        // shows as complete.
        const UINT percent =
            static_cast<UINT>(std::min<ULONGLONG>(static_cast<ULONGLONG>(done) * 100 / total, 100));
        m_Progress.SetPos(static_cast<int>(percent));
        m_RightCaption.SetWindowText(win::FormatW(u"%u%%", percent));
        m_RightCaption.Invalidate();
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("guts", u"SendInfoDlg", LOG_ERROR), u"CSendInfoDlg::SetProgress(%u,%u)", total, done);
    }
}

void CSendInfoDlg::SetResult(int state)
{
    if (state < kProgress || state > kNoLogs)
        return;
    m_nState = state;
    ShowProgress(state == kProgress);
    // The link belongs to a failure alone: a later result or progress takes it away.
    m_bRetry = state == kFailed;
    switch (state) {
    case kFailed:
        m_Result.SetWindowText(i18n::Locale::Translate(u"The files could not be sent"));
        m_Result.SetIcon(LoadSkinIcon(kFailedIcon));
        break;
    case kCompleted:
        m_Result.SetWindowText(i18n::Locale::Translate(u"Sending completed"));
        m_Result.SetIcon(LoadSkinIcon(kCompletedIcon));
        m_Result.m_crText = 0x000000;
        m_Result.m_crBack = kCompletedBack;
        break;
    case kNoLogs:
        m_Result.SetWindowText(i18n::Locale::Translate(u"No log files were found."));
        m_Result.SetIcon(LoadSkinIcon(kNoLogsIcon));
        break;
    default:
        break;
    }
    if (state == kFailed || state == kNoLogs) {
        m_Result.m_crText = kFailedText;
        m_Result.m_crBack = kFailedBack;
    }
    if (state != kProgress) {
        Invalidate();
        repaint();
    }
    m_Result.Invalidate();
    m_HiddenCaption.hide();
}

LRESULT CSendInfoDlg::OnEraseBkgnd(HDC dc)
{
    CDCEx(dc).FillSolidRect(kBack, GetClientRect());
    return TRUE;
}

void CSendInfoDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    if (!m_Result.isHidden()) {
        const RECT c = GetClientRect();
        CDCEx out(dc);
        const COLORREF colour = StateColour();
        {
            GdiTPen frame(kFrame, 1);
            out.RoundFrame(frame, RECT{c.left, c.top + 15, c.left + 352, c.top + 39}, POINT{5, 5});
            GdiTPen line(colour, 1);
            out.DrawLine(line, POINT{c.left + 1, c.top + 17}, POINT{c.left + 1, c.top + 37});
        }
        out.FillRoundRectAA(RECT{c.left + 301, c.top + 16, c.left + 351, c.top + 38}, SIZE{5, 5}, colour);
        if (m_bRetry) {
            GdiTFont font(u"Tahoma", kFontHeight, kLinkStyle);
            out.DrawText(i18n::Locale::Translate(u"Retry"), font, m_rcRetry, DT_VCENTER | DT_SINGLELINE, kLink,
                         CLR_INVALID, true);
        }
    }
    EndPaint(GetSafeHwnd(), &ps);
}

void CSendInfoDlg::OnMouseMove(UINT, POINT point)
{
    if (m_bRetry && PtInRect(&m_rcRetry, point.x, point.y))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CSendInfoDlg::OnLButtonDown(UINT, POINT point)
{
    if (m_nState != kFailed || !PtInRect(&m_rcRetry, point.x, point.y))
        return;
    m_nState = kProgress;
    ShowProgress(true);
    m_Progress.SetPos(0);
    m_Progress.SetRange32(0, 100);
    m_Progress.SetBkColor(kBack);
    m_LeftCaption.SetWindowText(u"");
    m_RightCaption.SetWindowText(u"");
    StyleCaptions();
    Invalidate();
    if (Window* parent = GetParentWindow())
        parent->PostMessage(WM_TRANSFER_RETRY, 0, 0);
    m_bRetry = false;
    unsetCursor();
}
