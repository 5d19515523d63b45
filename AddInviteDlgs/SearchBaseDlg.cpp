#include "AddInviteDlgs/SearchBaseDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Edit.h"
#include "platform/win/Rect.h"

BEGIN_MESSAGE_MAP(CSearchBaseDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CSearchBaseDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_COMMAND(CSearchBaseDlg::IDC_SEARCH_BUTTON, &CSearchBaseDlg::OnSearchClicked)
ON_CONTROL(EN_CHANGE, CSearchBaseDlg::IDC_SEARCH_EDIT, &CSearchBaseDlg::OnEditChange)
ON_MESSAGE(WM_EDIT_ENTER, &CSearchBaseDlg::OnEditEnter)
END_MESSAGE_MAP()

CSearchBaseDlg::CSearchBaseDlg(UINT, win::ui::Window* parent) : win::ui::Dialog(parent)
{
    // A page of the hub's body, not a window of its own.
    setWindowFlags(Qt::Widget);
    ModifyStyle(0, WS_CHILD);
    m_picFrameLeft.LoadPngResource(nullptr, kFrameLeft);
    m_picFrameMiddle.LoadPngResource(nullptr, kFrameMiddle);
    m_picFrameRightSearch.LoadPngResource(nullptr, kFrameRightSearch);
    m_picFrameRightFilter.LoadPngResource(nullptr, kFrameRightFilter);
    m_picMessageIcon.LoadPngResource(nullptr, kMessageIcon);
}

CSearchBaseDlg::~CSearchBaseDlg()
{
    KillTimer(IDT_SEARCH_TYPING);
    m_Progress.m_bRunning = false;
    m_Progress.DestroyWindow();
    m_editSearch.DestroyWindow();
    m_btnSearch.DestroyWindow();
    m_Tree.DestroyWindow();
    for (BitmapCore* b : {&m_picFrameLeft, &m_picFrameMiddle, &m_picFrameRightSearch, &m_picFrameRightFilter,
                          &m_picMessageIcon})
        b->Destroy();
}

LRESULT CSearchBaseDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (DefWindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    m_Tree.setParent(this);
    m_Tree.SetDlgCtrlID(IDC_SEARCH_TREE);
    m_Tree.ModifyStyle(0, kTreeStyle);
    m_Tree.setGeometry(0, 0, 100, 100);
    m_Tree.show();
    m_btnSearch.Create(u"", kSearchStrip, this, IDC_SEARCH_BUTTON, 0, 0, WS_CHILD | WS_VISIBLE);
    m_editSearch.m_nTextLimit = kEditLimit;
    // Bound as the page's own single-line edit: Enter searches, it never starts a second line.
    m_editSearch.CreateSubclassed(kEditStyle & ~(WS_CHILD | WS_VISIBLE), RECT{20, 10, 50, 20}, this, IDC_SEARCH_EDIT);
    return 0;
}

BOOL CSearchBaseDlg::OnInitDialog()
{
    if (!win::ui::Dialog::OnInitDialog())
        return FALSE;
    m_Tree.Init(FALSE);
    SetupControls();
    CreateProgress();
    Layout();
    OnControlsCreated();
    return TRUE;
}

void CSearchBaseDlg::SetupControls()
{
    m_btnSearch.setFocus();
    m_btnSearch.SetText(i18n::Locale::Translate(u"Search"));
    m_btnSearch.m_crText = 0xFFFFFF;
    m_btnSearch.m_strFontFace = u"Arial";
    m_btnSearch.m_nFontHeight = 12;
    m_btnSearch.m_bUseBackColour = true;
    m_btnSearch.m_crBack = kBack;
    m_btnSearch.setEnabled(false);
    if (m_nSearchMode == FILTER_WHILE_TYPING)
        m_btnSearch.hide();

    m_editSearch.m_crFrame = m_editSearch.m_crInnerFrame = m_editSearch.m_crDisabledInnerFrame = kEditBack;
    m_editSearch.m_crBack = m_editSearch.m_crDisabledBack = kEditBack;
    m_editSearch.RecreateBrushes();
    m_editSearch.m_crText = m_editSearch.m_crDisabledText = m_editSearch.m_crCueText = kEditText;
    m_editSearch.m_strCueFontFace = u"Arial";
    m_editSearch.m_nCueFontHeight = 15;
    m_editSearch.m_nCueFontStyle = 0;
    m_editSearch.SetFontFace(u"Arial");
    m_editSearch.SetFontWeight(400);
    m_editSearch.SetFontHeight(-15);
    m_editSearch.m_nTextLimit = kEditLimit;
    m_editSearch.SetLimitText(kEditLimit);
    std::u16string cue;
    GetCueText(cue);
    m_editSearch.SetCueText(cue);
    m_editSearch.Invalidate();
}

void CSearchBaseDlg::CreateProgress()
{
    m_Progress.m_nResId = kProgressGif;
    m_Progress.m_crBack = kBack;
    m_Progress.m_nFrameDelay = kFrameDelay;
    m_Progress.m_bRunning = false;
    if (m_Progress.parentWidget() != this)
        m_Progress.Create(u"", RECT{0, 0, kProgressSize, kProgressSize}, this, IDC_SEARCH_PROGRESS);
    m_Progress.hide();
}

void CSearchBaseDlg::Layout()
{
    const RECT c = GetClientRect();
    const int w = RectWidth(c), h = RectHeight(c);
    const int buttonWidth = m_btnSearch.IsDestroyed() ? 0 : m_btnSearch.width();
    if (!m_Tree.IsDestroyed() && m_Tree.parentWidget() == this)
        m_Tree.setGeometry(0, kTreeTop, w, std::max(0, h - kTreeTop));
    if (!m_editSearch.IsDestroyed())
        m_editSearch.setGeometry(15, 17, std::max(0, m_nSearchMode == SEARCH_ON_DEMAND ? w - buttonWidth - 62 : w - 62), 24);
    if (!m_btnSearch.IsDestroyed() && m_btnSearch.GetStrip())
        m_btnSearch.MoveTo(w - buttonWidth - 8, 13);
    if (!m_Progress.IsDestroyed() && m_Progress.parentWidget() == this)
        m_Progress.setGeometry((w - kProgressSize) / 2, (h - 129) / 2, kProgressSize, kProgressSize);
}

void CSearchBaseDlg::OnSize(UINT kind, int cx, int cy)
{
    DefWindowProc(WM_SIZE, kind, MAKELPARAM(cx, cy));
    Layout();
}

LRESULT CSearchBaseDlg::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    CDCEx out(mem);
    out.FillSolidRect(kBack, client);
    const int w = RectWidth(client), h = RectHeight(client);
    if (m_bMessageState) {
        std::u16string text;
        GetMessageText(text);
        GdiTFont font(u"Arial", 14, 1);
        const SIZE size = out.MeasureText(text.c_str(), static_cast<int>(text.size()), font);
        const int iconWidth = m_picMessageIcon.IsEmpty() ? 0 : m_picMessageIcon.GetWidth();
        const int iconHeight = m_picMessageIcon.IsEmpty() ? 0 : m_picMessageIcon.GetHeight();
        const int y = (h - iconHeight - size.cy) / 2;
        if (!m_picMessageIcon.IsEmpty())
            m_picMessageIcon.DrawAt(mem, (w - iconWidth) / 2, y);
        const int top = y + iconHeight + 10;
        out.DrawText(text, font, RECT{0, top, w, top + size.cy}, DT_CENTER | DT_END_ELLIPSIS | DT_SINGLELINE | DT_NOPREFIX,
                     0x000000);
    } else if (!m_editSearch.IsDestroyed()) {
        const QRect g = m_editSearch.geometry();
        const RECT r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        const int top = r.top - 4;
        if (!m_picFrameMiddle.IsEmpty())
            out.TilePattern(m_picFrameMiddle.GetHBitmap(), RECT{r.left, top, r.right + 1, top + m_picFrameMiddle.GetHeight()},
                            POINT{r.left, top});
        if (!m_picFrameLeft.IsEmpty())
            m_picFrameLeft.DrawAt(mem, r.left - m_picFrameLeft.GetWidth(), top);
        const BitmapCore& right = m_nSearchMode == SEARCH_ON_DEMAND ? m_picFrameRightSearch : m_picFrameRightFilter;
        if (!right.IsEmpty())
            right.DrawAt(mem, r.right + 1, top);
    }
    DrawExtra(mem);
    return TRUE;
}

void CSearchBaseDlg::OnTimer(UINT_PTR id)
{
    if (id != IDT_SEARCH_TYPING)
        return;
    KillTimer(IDT_SEARCH_TYPING);
    vSearchUsers();
}

void CSearchBaseDlg::OnEditChange()
{
    if (m_editSearch.IsDestroyed())
        return;
    if (m_nSearchMode == FILTER_WHILE_TYPING) {
        KillTimer(IDT_SEARCH_TYPING);
        SetTimer(IDT_SEARCH_TYPING, kTypingDelay);
    } else {
        m_btnSearch.setEnabled(m_editSearch.GetWindowText().size() > 2);
    }
}

LRESULT CSearchBaseDlg::OnEditEnter(WPARAM, LPARAM)
{
    if (m_nSearchMode == SEARCH_ON_DEMAND)
        vSearchUsers();
    return 0;
}

void CSearchBaseDlg::vSearchUsers() { m_Tree.Filter(m_editSearch.GetWindowText()); }

void CSearchBaseDlg::StopProgress()
{
    m_Progress.m_nFrameDelay = kFrameDelay;
    m_Progress.m_bRunning = false;
    m_Progress.Play();
}

void CSearchBaseDlg::RunProgress()
{
    m_Progress.m_nFrameDelay = kFrameDelay;
    m_Progress.m_bRunning = true;
    m_Progress.Play();
}

void CSearchBaseDlg::ShowSearch()
{
    if (m_nSearchMode == SEARCH_ON_DEMAND)
        m_btnSearch.show();
    m_bMessageState = 0;
    m_editSearch.show();
    m_editSearch.SetWindowText(u"");
    m_Tree.Clear();
    m_Tree.show();
    m_btnSearch.setFocus();
    Invalidate();
}

void CSearchBaseDlg::ShowMessage()
{
    StopProgress();
    m_Progress.hide();
    m_Tree.hide();
    m_btnSearch.hide();
    m_editSearch.hide();
    m_bMessageState = 1;
    Invalidate();
}

void CSearchBaseDlg::ShowProgress(bool on)
{
    if (on) {
        m_Progress.show();
        m_Tree.hide();
        RunProgress();
    } else {
        m_Progress.hide();
        m_Tree.show();
        StopProgress();
    }
    Invalidate();
}

void CSearchBaseDlg::SetSearchMode(DWORD mode)
{
    m_nSearchMode = mode;
    if (IsDestroyed() || !m_btnSearch.GetStrip())
        return;
    if (mode == SEARCH_ON_DEMAND)
        m_btnSearch.show();
    else
        m_btnSearch.hide();
    Layout();
}
