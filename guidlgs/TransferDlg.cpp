#include "guidlgs/TransferDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "platform/ui/gdi/Gdi.h"
#include "services/MainDlg.h"

#include <QPainter>

CTransferDlg::CTransferDlg(UINT templateId, int kind, win::ui::Window* parent)
    : CVelmoBaseDlg(templateId, parent), m_nKind(kind)
{
    EnsureSkinPictures();
    m_KindPicture.LoadPngResource(nullptr, KindPicture(kind));
}

CTransferDlg::~CTransferDlg() = default;

UINT CTransferDlg::KindPicture(int kind)
{
    switch (kind) {
    case kKindFileUpload: return 6924;
    case kKindVideoMessageDownload: return 6917;
    case 51: return 9629;
    case kKindRecordingDownload: return 6860;
    case kKindLogUpload: return 6855;
    default: return 6918;
    }
}

BOOL CTransferDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    CreateControls();
    SetTexts();
    LayoutControls();
    return TRUE;
}

void CTransferDlg::CreateControls()
{
    m_btnCancel.Create(u"", kCancelStrip, this, IDC_TRANSFER_CANCEL, 0, 0, 0);
}

void CTransferDlg::SetTexts()
{
    m_btnCancel.SetText(i18n::MsgCatalog::GetText(u"Cancel"));
    m_btnCancel.Invalidate();
}

void CTransferDlg::LayoutControls()
{
    // Children sit in the window's own coordinates: the body's corner lies past the frame.
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const RECT r = m_btnCancel.GetRect();
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    m_btnCancel.MoveTo(in.left() + body.right - 5 - w, in.top() + body.bottom - 4 - h);
    m_btnCancel.ApplyRect();
}

void CTransferDlg::SetTitle(const std::u16string& title)
{
    m_sTitle = title;
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    update(in.left() + body.left, in.top() + body.top, body.right - body.left, 39);
}

void CTransferDlg::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx dc(target);
    dc.FillSolidRect(kBodyColour, body);
    if (m_KindPicture.GetWidth() > 0)
        m_KindPicture.DrawAt(target, body.right - 1 - m_KindPicture.GetWidth(), body.top);
    if (KindShowsStripIcon(m_nKind)) {
        // The main window's strip is optional: without it the face goes on without the icon.
        try {
            if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
                if (QPainter* painter = win::gdi::PreparePainter(target))
                    host->DrawIconFromStrip(*painter, body.left + 7, body.top + 10, m_nKind);
        } catch (...) {
        }
    }
    DrawTransferBand(dc, body, 29);
    DrawTransferTitle(dc, body, m_nTitleLeft, m_sTitle);
}

void DrawTransferBand(CDCEx& dc, const RECT& body, int bandTop)
{
    dc.GradientFillV(RECT{body.left, body.bottom - bandTop, body.right, body.bottom - 15}, 0xD4D4D4, 0x6E6E6E);
    dc.GradientFillV(RECT{body.left, body.bottom - 15, body.right, body.bottom}, 0x525252, 0x6D6D6D);
    GdiTPen frame(0xDBDBDB, 1);
    dc.FrameRect(frame, RECT{body.left, body.bottom - 30, body.right, body.bottom});
}

void DrawTransferTitle(CDCEx& dc, const RECT& body, int titleLeft, const std::u16string& title)
{
    if (title.empty())
        return;
    GdiTFont font(u"Tahoma", 11, 1);
    dc.DrawText(title, font, RECT{body.left + titleLeft, body.top + 17, body.right, body.top + 39},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0x666666, CLR_INVALID, true);
}
