#include "settings/WelcomeCenterBaseDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"

namespace {

constexpr COLORREF kHostBack = RGB(247, 248, 250);
constexpr COLORREF kPageFrame = RGB(169, 169, 169);
constexpr COLORREF kCurrentCaption = RGB(250, 161, 19);
// The tabs start 144 pixels apart.
constexpr int kTabPitch = 144;
// A caption wider than this in the 18-pixel face makes all three use 16 pixels.
constexpr int kWideCaption = 140;
// A CHECK text wider than this moves its button's text left by 10 pixels.
constexpr int kWideButtonText = 70;

// The width of a text in a font, measured on the screen's DC.
int TextWidth(const std::u16string& text, GdiTFont& font)
{
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    return size.cx;
}

} // namespace

BEGIN_MESSAGE_MAP(CWelcomeCenterBaseDlg, CPaneDlg)
ON_WM_ERASEBKGND()
ON_COMMAND(IDC_CHECK_TAB0, &CWelcomeCenterBaseDlg::OnSelectTab0)
ON_COMMAND(IDC_CHECK_TAB1, &CWelcomeCenterBaseDlg::OnSelectTab1)
ON_COMMAND(IDC_CHECK_TAB2, &CWelcomeCenterBaseDlg::OnSelectTab2)
END_MESSAGE_MAP()

CWelcomeCenterBaseDlg::CWelcomeCenterBaseDlg(QWidget* parent) : CPaneDlg(parent)
{
    EnsureSkinPictures();
    m_TabPicture.LoadPngResource(nullptr, kTabPicture);
    m_CurrentTabPicture.LoadPngResource(nullptr, kCurrentTabPicture);
}

CWelcomeCenterBaseDlg::~CWelcomeCenterBaseDlg() = default;

BOOL CWelcomeCenterBaseDlg::OnInitDialog()
{
    CPaneDlg::OnInitDialog();
    CreateTabButtons();
    LoadTexts();
    PlaceTabButtons();
    ShowCurrentPage();
    return TRUE;
}

void CWelcomeCenterBaseDlg::CreateTabButtons()
{
    static constexpr UINT kIds[kTabCount] = {IDC_CHECK_TAB0, IDC_CHECK_TAB1, IDC_CHECK_TAB2};
    for (int tab = 0; tab < kTabCount; ++tab)
        GetCheckButton(tab).Create(u"", kCheckStrip, this, kIds[tab], 2048, 2048, WS_VISIBLE);
}

void CWelcomeCenterBaseDlg::PlaceTabButtons()
{
    const RECT client = GetClientRect();
    static constexpr int kTops[kTabCount] = {34, 178, 322};
    for (int tab = 0; tab < kTabCount; ++tab) {
        CBtnEx& button = GetCheckButton(tab);
        button.MoveTo(client.left + 97, client.top + kTops[tab]);
        button.ApplyRect();
    }
}

void CWelcomeCenterBaseDlg::LoadTexts()
{
    // The first button's text is never measured.
    m_btnCheck[0].SetText(m_strBtnText[0]);
    GdiTFont measure(u"Tahoma", 11, 1);
    for (int tab = 1; tab < kTabCount; ++tab) {
        const std::u16string& text = m_strBtnText[static_cast<size_t>(tab)];
        GetCheckButton(tab).m_nTextXOffset = TextWidth(text, measure) > kWideButtonText ? -10 : 0;
        GetCheckButton(tab).SetText(text);
    }
    for (CBtnEx& button : m_btnCheck)
        if (button.GetSafeHwnd())
            button.Invalidate();
}

void CWelcomeCenterBaseDlg::ShowCurrentPage()
{
    for (int tab = 0; tab < kTabCount; ++tab) {
        CBtnEx& button = GetCheckButton(tab);
        if (button.GetSafeHwnd())
            button.setVisible(tab != m_nCurrentPage);
    }
}

void CWelcomeCenterBaseDlg::SelectTab(int tab)
{
    GetCheckButton(tab).hide();
    m_nCurrentPage = tab;
    ShowCurrentPage();
}

void CWelcomeCenterBaseDlg::OnSelectTab0() { SelectTab(0); }
void CWelcomeCenterBaseDlg::OnSelectTab1() { SelectTab(1); }
void CWelcomeCenterBaseDlg::OnSelectTab2() { SelectTab(2); }

void CWelcomeCenterBaseDlg::DrawTabMarks(HDC, const RECT&) {}

LRESULT CWelcomeCenterBaseDlg::OnEraseBkgnd(HDC dc) { return OnDraw(dc); }

BOOL CWelcomeCenterBaseDlg::OnDraw(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    const int l = client.left, t = client.top;
    dc.FillSolidRect(kHostBack, client);
    // The page area: a grey outline, white inside.
    const RECT page{l + 214, t, l + 779, t + 430};
    GdiTPen frame(kPageFrame, 1);
    dc.FrameRect(frame, page);
    dc.FillSolidRect(0xFFFFFF, RECT{page.left + 1, page.top + 1, page.right - 1, page.bottom - 1});

    for (int tab = 0; tab < kTabCount; ++tab) {
        const BitmapCore& back = tab == m_nCurrentPage ? m_CurrentTabPicture : m_TabPicture;
        back.DrawAt(mem, l + 14, t + kTabPitch * tab);
        m_TabIcon[static_cast<size_t>(tab)].DrawAt(mem, l + 32, t + 17 + kTabPitch * tab);
    }

    GdiTFont wide(u"Arial", 18, 1);
    bool narrow = false;
    for (const std::u16string& caption : m_strTabCaption)
        narrow = narrow || TextWidth(caption, wide) > kWideCaption;
    GdiTFont narrowFont(u"Arial", 16, 1);
    GdiTFont& font = narrow ? narrowFont : wide;
    const int lowered = m_nCaptionsLowered ? 20 : 0;
    for (int tab = 0; tab < kTabCount; ++tab) {
        const int top = t + 87 + kTabPitch * tab + lowered;
        dc.DrawText(m_strTabCaption[static_cast<size_t>(tab)], font, RECT{l + 28, top, l + 278, top + 30},
                    DT_WORDBREAK | DT_END_ELLIPSIS, tab == m_nCurrentPage ? kCurrentCaption : 0x000000);
    }
    DrawTabMarks(mem, client);
    return TRUE;
}

void CWelcomeCenterBaseDlg::OnLangChanged()
{
    LoadTexts();
    Invalidate();
}
