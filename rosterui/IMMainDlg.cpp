#include "rosterui/IMMainDlg.h"

#include "runtime/Log.h"
#include "runtime/RegSettings.h"

#include <algorithm>

#define IMMAIN_LOG(level) LOG_SITE_NAMED("rstr", u"IMMainDlg", level)

BEGIN_MESSAGE_MAP(CIMMainDlg, CPaneDlg)
ON_WM_SIZE()
END_MESSAGE_MAP()

CIMMainDlg::~CIMMainDlg()
{
    m_pTree = nullptr;
    m_pBuddyList.reset();
}

BOOL CIMMainDlg::OnInitDialog()
{
    CPaneDlg::OnInitDialog();
    m_controller.SetChangedHandler([this] { Invalidate(); });
    m_pBuddyList = std::make_unique<CBuddyListDlg>(this, TRUE);
    m_pBuddyList->CreateModeless();
    m_pTree = &m_pBuddyList->GetTree();
    const RECT client = GetClientRect();
    m_pBuddyList->setGeometry(0, 0, client.right, client.bottom);
    m_pBuddyList->setVisible(true);
    return TRUE;
}

void CIMMainDlg::OnSize(UINT, int, int) { Relayout(); }

void CIMMainDlg::Relayout()
{
    const RECT client = GetClientRect();
    const int cx = client.right - client.left, cy = client.bottom - client.top;
    const int side = m_bSidePanelOpen && m_pSidePanel ? std::min(kSidePanelWidth, cx) : 0;
    if (m_pSidePanel) {
        if (side > 0) {
            m_pSidePanel->setGeometry(cx - side, 0, side, cy);
            m_pSidePanel->show();
        } else {
            m_pSidePanel->setGeometry(0, 0, 0, 0);
            m_pSidePanel->hide();
        }
    }
    if (m_pBuddyList) {
        m_pBuddyList->setGeometry(0, 0, cx - side, cy);
        m_pBuddyList->Layout();
    }
}

void CIMMainDlg::OpenSidePanel(std::unique_ptr<win::ui::Window> page)
{
    m_pSidePanel = std::move(page);
    m_bSidePanelOpen = true;
    Relayout();
}

void CIMMainDlg::CloseSidePanel()
{
    m_bSidePanelOpen = false;
    Relayout();
}

void CIMMainDlg::ShowBannerParts()
{
    m_bBannerShown = true;
    Relayout();
    Invalidate();
}

void CIMMainDlg::RefreshView(BOOL view, BOOL controls)
{
    ++m_nRefreshes;
    if (m_pBuddyList && view)
        m_pBuddyList->RefreshView();
    if (controls)
        UpdateControls();
    Invalidate();
}

void CIMMainDlg::UpdateControls()
{
    if (m_pBuddyList)
        m_pBuddyList->Layout();
}


void CIMMainDlg::OnBtnParlor() {}

void CIMMainDlg::UnInitWB()
{
    m_bWebBannerInitialised = false;
    if (!m_bBannerShown)
        return;
    m_bBannerShown = false;
    if (onBannerClosed)
        onBannerClosed();
}

void CIMMainDlg::SetRegisrationCount()
{
    CUserRegKey key;
    if (!key.Open(u"Software\\Velmo\\Main", false))
        return;
    DWORD raw = static_cast<DWORD>(-1);
    key.ReadDword(u"RegistrationCount", raw, raw);
    const int32_t count = static_cast<int32_t>(raw);
    if (count <= 0)
        return;
    LogWrite(IMMAIN_LOG(LOG_INFO), u"CIMMainDlg::SetRegisrationCount() - set new registration count in registry : [%ld]",
             long(count - 1));
    if (!key.Open(u"Software\\Velmo\\Main", true))
        return;
    const DWORD lowered = static_cast<DWORD>(count - 1);
    RegSetValueExW(key.GetKey(), u"RegistrationCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lowered),
                   sizeof(lowered));
}
