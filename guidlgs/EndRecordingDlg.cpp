#include "guidlgs/EndRecordingDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"

namespace {

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CEndRecordingDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CEndRecordingDlg::OnCreate)
ON_COMMAND(IDC_OK, &CEndRecordingDlg::OnBtnOK)
END_MESSAGE_MAP()

CEndRecordingDlg::CEndRecordingDlg(win::ui::Window* parent) : CVelmoBaseDlg(IDD, parent)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_picture.LoadPngResource(nullptr, kPicture);
}

LRESULT CEndRecordingDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    CenterOnMonitor();
    return 0;
}

BOOL CEndRecordingDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_btnOK.Create(u"", kButtonStrip, this, IDC_OK, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_lblProcessed.Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, this, IDC_PROCESSED);
    m_lblWhere.Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, this, IDC_WHERE);
    for (CStaticEx* s : {&m_lblProcessed, &m_lblWhere})
        s->m_crBack = kBodyColour;
    m_chkDontShow.m_crText = 0x000000;
    m_chkDontShow.m_crBack = kBodyColour;
    m_chkDontShow.m_crDisabledText = kDisabledText;
    m_chkDontShow.Create(u"", this, IDC_DONT_SHOW, RECT{0, 0, 1, 1}, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    SetTexts();
    Layout();
    m_btnOK.setFocus();
    return FALSE;
}

void CEndRecordingDlg::SetTexts()
{
    SetCaption(Tr(u"End recording"));
    m_btnOK.SetText(Tr(u"OK"));
    m_lblProcessed.SetWindowText(Tr(u"The video conversation was recorded.\nThe recorded file is now being processed."));
    m_lblWhere.SetWindowText(Tr(u"You can view recorded files from the\n'Recorded files' window."));
    m_chkDontShow.m_strLabel = Tr(u"Don't show this window again.");
    m_chkDontShow.Invalidate();
}

void CEndRecordingDlg::Layout()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    m_btnOK.MoveTo(x + 236, y + 171);
    m_lblProcessed.setGeometry(x + 60, y + 20, 275, 40);
    m_lblWhere.setGeometry(x + 60, y + 63, 275, 30);
    m_chkDontShow.setGeometry(x + 60, y + 146, 275, 13);
}

void CEndRecordingDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx out(dc);
    out.FillSolidRect(kBodyColour, body);
    // Without the main window's strip the notice goes on without its icon.
    try {
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            if (QPainter* painter = win::gdi::PreparePainter(dc))
                host->DrawIconFromStrip(*painter, body.left + 15, body.top + 17, kStripCell);
    } catch (...) {
    }
    if (!m_picture.IsEmpty())
        m_picture.Draw(dc, body.left + 60, body.top + 95, m_picture.GetWidth(), m_picture.GetHeight());
    out.GradientFillV(RECT{body.left, body.top + 168, body.right, body.top + 181}, RGB(212, 212, 212),
                      RGB(110, 110, 110));
    out.GradientFillV(RECT{body.left, body.top + 181, body.right, body.top + 194}, RGB(82, 82, 82), RGB(109, 109, 109));
}

void CEndRecordingDlg::OnBtnOK()
{
    // Ticked, with or without the pointer over it.
    const int state = m_chkDontShow.GetState();
    if (state == 2 || state == 3) {
        CSettingsReg::CRecordedFiles files;
        files.Reset();
        files.Load();
        files.ShowMsg = 0;
        if (!files.Save())
            LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CEndRecordingDlg::OnBtnOK() - the setting was not written");
    }
    EndDialog(win::ui::IDOK);
}

void CEndRecordingDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnOK.GetStrip())
        return;
    SetTexts();
    Invalidate();
}
