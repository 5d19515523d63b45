#include "rosterui/IMMainDlg.h"

#include "guiutils/ShRsrc.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/WebAddress.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/MainDlg.h"

#include <QPainter>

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
    m_btnPicture.Create(u"", 0, this, IDC_OWN_PICTURE, 0, 0, 0);
    m_btnPicture.m_nMenuId = kMenuOwnPicture;
    m_btnStatus.Create(u"", 0, this, IDC_OWN_STATUS, 0, 0, 0);
    m_btnStatus.m_nMenuId = kMenuOwnStatus;
    m_btnStatus.m_crText = 0xFFFFFF;
    m_btnStatus.setEnabled(m_bStatusButtonEnabled);
    m_bHeaderMade = true;
    ShowOwnUser();
    Relayout();
    m_pBuddyList->setVisible(true);
    return TRUE;
}

namespace {

// The own presence as the header's status button names it.
std::u16string PresenceName(int presence)
{
    switch (presence) {
    case PRESENCE_BUSY: return i18n::MsgCatalog::GetText(u"Busy");
    case PRESENCE_ONLINE: return i18n::MsgCatalog::GetText(u"Online");
    case PRESENCE_INVISIBLE: return i18n::MsgCatalog::GetText(u"Invisible");
    case PRESENCE_AWAY: return i18n::MsgCatalog::GetText(u"Away");
    default: return i18n::MsgCatalog::GetText(u"Offline");
    }
}

} // namespace

void CIMMainDlg::RefreshOwnUserHeader()
{
    ++m_nHeaderRefreshes;
    ShowOwnUser();
}

void CIMMainDlg::ShowOwnUser()
{
    if (!m_bHeaderMade)
        return;
    CObjPtr<CGUIUser> own = GetSignedInUser();
    m_btnStatus.SetWindowText(PresenceName(own ? own->m_nPresence : PRESENCE_OFFLINE) + u" \u25BE");
    m_btnStatus.Invalidate();
    m_btnPicture.Invalidate();
}

void CIMMainDlg::OwnPictureBtn::DrawButton(HDC dc)
{
    CMenuBtn::DrawButton(dc);
    CObjPtr<CGUIUser> own = GetSignedInUser();
    QPainter* painter = win::gdi::PreparePainter(dc);
    if (!own || !painter)
        return;
    const RECT r = GetClientRect();
    const QRect inside(1, 1, r.right - 2, r.bottom - 2);
    if (!own->m_Picture.IsEmpty()) {
        own->m_Picture.Draw(*painter, inside);
        return;
    }
    // No picture of one's own yet: the silhouette every participant without one shows.
    painter->fillRect(inside, QColor(0x3C, 0x3C, 0x3C));
    if (CObjPtr<ShRsrc> skin = ShRsrc::Instance())
        if (const ShRsrcImage* silhouette = skin->GetDefaultUserPicture(); silhouette && !silhouette->IsEmpty())
            painter->drawImage(inside, silhouette->GetBitmap());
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
    // The header: the picture's square at the left, the presence beside it.
    const int header = std::min(kHeaderHeight, cy);
    if (m_bHeaderMade) {
        m_btnPicture.setGeometry(4, 2, header - 4, header - 4);
        m_btnPicture.setVisible(true);
        m_btnStatus.setGeometry(header + 4, (header - 24) / 2, std::max(0, std::min(160, cx - side - header - 8)), 24);
        m_btnStatus.setVisible(true);
    }
    if (m_pBuddyList) {
        m_pBuddyList->setGeometry(0, header, cx - side, cy - header);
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
    ShowOwnUser();
    if (m_pBuddyList)
        m_pBuddyList->Layout();
}


void CIMMainDlg::OnBtnParlor()
{
    // The user's own room is the page at the user's own profile address (the address the "your
    // Parlor" notices open); it is entered only over the main connection, and only a web page is opened.
    IMainDlgHost* main = GetMainDlg() ? GetMainDlgHost() : nullptr;
    const CObjPtr<CGUIUser> own = GetSignedInUser();
    if (!main || !own || !main->IsXmppConnected() || !IsWebAddress(own->m_sProfileUrl))
        return;
    main->OpenUrl(own->m_sProfileUrl);
}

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
