#include "guidlgs/EventBrowserDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"

BEGIN_MESSAGE_MAP(CEventBrowserDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_EVENTBROWSER_LOADED, &CEventBrowserDlg::OnLoaded)
ON_MESSAGE(WM_EVENTBROWSER_NAVERROR, &CEventBrowserDlg::OnNavError)
ON_MESSAGE(WM_DESTROY, &CEventBrowserDlg::OnDestroyMsg)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CEventBrowserDlg::CEventBrowserDlg(win::ui::Window* parent, std::u16string address)
    : CVelmoBaseDlg(IDD, parent), m_sAddress(std::move(address))
{
}

CEventBrowserDlg::~CEventBrowserDlg()
{
    try {
        DestroyPage();
    } catch (...) {
    }
}

BOOL CEventBrowserDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    CreatePage();
    return TRUE;
}

void CEventBrowserDlg::CreatePage()
{
    try {
        auto page = std::make_unique<CEventBrowser>(this, m_sAddress);
        if (!page->Create(this))
            return;
        page->setGeometry(0, 0, 0, 0);
        m_pPage = std::move(page);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CEventBrowserDlg::CreatePage");
        m_pPage.reset();
    }
}

void CEventBrowserDlg::DestroyPage()
{
    if (!m_pPage)
        return;
    if (!m_pPage->IsDestroyed())
        m_pPage->DestroyWindow();
    m_pPage.reset();
}

LRESULT CEventBrowserDlg::OnNavError(WPARAM, LPARAM)
{
    try {
        DestroyPage();
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CEventBrowserDlg::OnNavError");
    }
    Invalidate();
    return 0;
}

LRESULT CEventBrowserDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    try {
        DestroyPage();
    } catch (...) {
    }
    return CVelmoBaseDlg::DefWindowProc(WM_DESTROY, wParam, lParam);
}

BOOL CEventBrowserDlg::OnEraseBkgnd(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    CMemDcAuto dc(target, &body);
    CDCEx(dc).FillSolidRect(RGB(0, 0, 0), body);
    return TRUE;
}
