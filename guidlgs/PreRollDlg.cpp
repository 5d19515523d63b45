#include "guidlgs/PreRollDlg.h"

#include "guidlgs/EventBrowserPages.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"

BEGIN_MESSAGE_MAP(CPreRollDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CPreRollDlg::OnCreate)
ON_WM_SIZE()
ON_MESSAGE(WM_DESTROY, &CPreRollDlg::OnDestroyMsg)
END_MESSAGE_MAP()

CPreRollDlg::CPreRollDlg(win::ui::Window* parent, std::u16string address)
    : CVelmoBaseDlg(IDD, parent), m_sAddress(std::move(address))
{
}

CPreRollDlg::~CPreRollDlg()
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed())
            m_pPage->DestroyWindow();
        m_pPage.reset();
    } catch (...) {
    }
}

LRESULT CPreRollDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    const QMargins frame = NonClientInsets();
    resize(kBodyWidth + frame.left() + frame.right(), kBodyHeight + 26 + frame.top() + frame.bottom());
    // Over the middle of the parent, else of the screen.
    if (QWidget* over = parentWidget(); over && over->isVisible()) {
        const QRect area = over->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    } else {
        ::CentreInWorkArea(*this);
    }
    return 0;
}

BOOL CPreRollDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    CreatePage();
    return TRUE;
}

void CPreRollDlg::CreatePage()
{
    try {
        auto page = std::make_unique<CEventBrowserPreRoll>(this, m_sAddress);
        if (!page->Create(this))
            return;
        m_pPage = std::move(page);
        PlacePage();
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CPreRollDlg::CreatePage");
        m_pPage.reset();
    }
}

void CPreRollDlg::Navigate(const std::u16string& address)
{
    m_sAddress = address;
    if (!m_pPage) {
        if (GetSafeHwnd())
            CreatePage();
        return;
    }
    m_pPage->Navigate(address);
}

void CPreRollDlg::PlacePage()
{
    if (!m_pPage)
        return;
    RECT body;
    GetBodyRect(&body);
    m_pPage->setGeometry(body.left, body.top, body.right - body.left, body.bottom - body.top);
}

void CPreRollDlg::OnSize(UINT type, int cx, int cy)
{
    CVelmoBaseDlg::OnSize(type, cx, cy);
    PlacePage();
}

LRESULT CPreRollDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed())
            m_pPage->DestroyWindow();
        m_pPage.reset();
    } catch (...) {
    }
    return CVelmoBaseDlg::DefWindowProc(WM_DESTROY, wParam, lParam);
}
