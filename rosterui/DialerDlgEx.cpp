#include "rosterui/DialerDlgEx.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "rosterui/CountriesCtrl.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CDialerDlgEx, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CDialerDlgEx::OnCreate)
ON_MESSAGE(WM_SIZE, &CDialerDlgEx::OnSize)
ON_MESSAGE(WM_SHOWWINDOW, &CDialerDlgEx::OnShowWindow)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDialerDlgEx::CDialerDlgEx() : Dialog(nullptr)
{
    setWindowFlags(Qt::Widget);
    setCursor(Qt::ArrowCursor);
}

CDialerDlgEx::~CDialerDlgEx() { Unregister(); }

BOOL CDialerDlgEx::Create(Window* parent) { return CreateChildDialog(*this, parent, kTemplateId); }

LRESULT CDialerDlgEx::OnCreate(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_CREATE, wParam, lParam);
    m_panel.SetContainer(this);
    if (!m_panel.Create(this))
        return -1;
    m_panel.show();
    Layout();
    return 0;
}

void CDialerDlgEx::Layout()
{
    if (m_panel.IsDestroyed())
        return;
    const RECT c = GetClientRect();
    const int width = c.right - c.left, height = c.bottom - c.top;
    const int mode = m_panel.GetUtilsMode();
    const bool tall = m_panel.IsUtilsVisible() &&
                      (mode == IDialerUtilsPanel::kPhoneBook || mode == IDialerUtilsPanel::kDialedNumbers) &&
                      height > kTallFrom;
    const int bottom = tall ? c.bottom : kShortBottom;
    m_panel.setGeometry((width - CDialerDlg::kWidth) / 2, 1, CDialerDlg::kWidth, std::max(bottom - 1, 0));
    m_panel.Invalidate();
}

LRESULT CDialerDlgEx::OnSize(WPARAM, LPARAM)
{
    Layout();
    return 0;
}

LRESULT CDialerDlgEx::OnShowWindow(WPARAM show, LPARAM)
{
    if (m_panel.IsDestroyed())
        return 0;
    m_panel.setVisible(show != 0);
    if (show)
        Layout();
    return 0;
}

LRESULT CDialerDlgEx::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx(mem).FillSolidRect(0x000000, c);
    return TRUE;
}

void CDialerDlgEx::SetCountry(int index)
{
    if (CCountriesCtrl* picker = m_panel.GetPicker())
        picker->SetCountry(index, false);
}

void CDialerDlgEx::LayoutCredits() { m_panel.LayoutCredits(); }

void CDialerDlgEx::OnLangChanged()
{
    if (IsDestroyed())
        return;
    Layout();
    Invalidate();
}

void RegisterDialerPhonePage()
{
    RegisterPickerPhonePageMaker([] { return std::make_unique<CDialerDlgEx>(); });
}
