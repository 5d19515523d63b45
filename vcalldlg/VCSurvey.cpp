#include "vcalldlg/VCSurvey.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WebAddress.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"

#include <QGuiApplication>
#include <QScreen>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

using i18n::Tr;

constexpr int kBand = 13;

} // namespace

BEGIN_MESSAGE_MAP(CVCSurvey, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CVCSurvey::OnCreate)
ON_MESSAGE(WM_DESTROY, &CVCSurvey::OnDestroyMsg)
ON_MESSAGE(WM_CLOSE, &CVCSurvey::OnCloseMsg)
ON_MESSAGE(WM_TIMER, &CVCSurvey::OnTimerMsg)
ON_MESSAGE(WM_BROWSER_PAGE_LOADED, &CVCSurvey::OnPageLoaded)
ON_MESSAGE(WM_BROWSER_NAVIGATE_ERROR, &CVCSurvey::OnPageError)
ON_MESSAGE(CVCSurvey::WM_SURVEY_SHOW, &CVCSurvey::OnShowPage)
ON_COMMAND(CVCSurvey::IDC_CLOSE, &CVCSurvey::OnCloseButton)
ON_WM_SIZE()
END_MESSAGE_MAP()

CVCSurvey::CVCSurvey(std::u16string address, win::ui::Window* owner)
    : CVelmoBaseDlg(IDD, owner), m_sAddress(std::move(address))
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CVCSurvey::~CVCSurvey()
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed())
            m_pPage->DestroyWindow();
        m_pPage.reset();
    } catch (...) {
    }
}

SIZE CVCSurvey::ContentSize(int mode, bool tipsMode)
{
    if (tipsMode)
        return SIZE{721, 436};
    switch (mode) {
    case 1:
    case -1: return SIZE{550, 395};
    case 2: return SIZE{455, 276};
    case 3: return SIZE{615, 506};
    case 4: return SIZE{556, 434};
    default: return SIZE{0, 0};
    }
}

LRESULT CVCSurvey::OnCreate(WPARAM wParam, LPARAM lParam)
{
    return CVelmoBaseDlg::OnCreate(wParam, lParam);
}

BOOL CVCSurvey::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    SetCaption(Tr(u"Velmo"));
    m_btnClose.Create(Tr(u"Close"), kCloseStrip, this, IDC_CLOSE, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_chkNoTips.m_crBack = 0xF0F0F0;
    m_chkNoTips.m_crText = 0x000000;
    m_chkNoTips.Create(Tr(u"Do not show me Velmo tips."), this, IDC_NO_TIPS, RECT{0, 0, 400, 13}, WS_CHILD);
    Navigate(m_sAddress);
    Layout();
    m_btnClose.setFocus();
    Dialog::setVisible(false);
    return FALSE;
}

void CVCSurvey::Navigate(const std::u16string& address)
{
    m_sAddress = address;
    m_bNavigationError = false;
    m_bPageShown = false;
    KillTimer(kTimerClose);
    if (!IsWebAddress(address)) {
        // The page layer loads web pages only: anything else fails as a page would.
        FailNavigation(0);
        return;
    }
    try {
        if (m_pPage) {
            m_pPage->Navigate(address);
        } else {
            // The page is made on the first web address; it loads that address as it is made.
            auto page = std::make_unique<CEventBrowser>(this, address);
            if (page->Create(this)) {
                m_pPage = std::move(page);
                Layout();
            }
        }
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CVCSurvey::Navigate");
    }
}

void CVCSurvey::WriteTipsOff()
{
    CSettingsReg::CNotifications notifications;
    notifications.Reset();
    notifications.Load();
    notifications.ShowTips = 0;
    notifications.Save();
}

void CVCSurvey::ApplyTipsChoice()
{
    if (m_chkNoTips.IsChecked())
        WriteTipsOff();
    m_bTipsMode = false;
    Layout();
}

void CVCSurvey::SizeForMode(int mode)
{
    const SIZE content = ContentSize(mode, m_bTipsMode);
    const QMargins frame = NonClientInsets();
    m_target = QSize(content.cx + frame.left() + frame.right(), content.cy + frame.top() + frame.bottom());
    resize(m_target);
    CentreInWorkArea();
    const RECT client = GetClientRect();
    PlaceCloseButton(client.right - 85, client.bottom - 23);
    Layout();
}

void CVCSurvey::PlaceCloseButton(int x, int y)
{
    if (!m_btnClose.IsDestroyed())
        m_btnClose.move(x, y);
}

void CVCSurvey::OnSize(UINT type, int cx, int cy)
{
    CVelmoBaseDlg::OnSize(type, cx, cy);
    Layout();
}

void CVCSurvey::Layout()
{
    const RECT client = GetClientRect();
    const int bottom = client.bottom - (m_bTipsMode ? kTipsBottom : kPageBottom);
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->setGeometry(client.left, client.top, RectWidth(client), std::max<LONG>(0, bottom - client.top));
    if (!m_chkNoTips.IsDestroyed()) {
        if (m_bTipsMode) {
            m_chkNoTips.setGeometry(10, client.bottom - kTipsBottom, 400, 13);
            m_chkNoTips.show();
        } else {
            m_chkNoTips.hide();
        }
    }
    Invalidate();
}

void CVCSurvey::OnDraw(HDC hdc)
{
    CDCEx dc(hdc);
    const RECT client = GetClientRect();
    dc.FillSolidRect(0xF0F0F0, client);
    const RECT lower{client.left, client.bottom - kBand, client.right, client.bottom};
    const RECT upper{client.left, lower.top - kBand, client.right, lower.top};
    dc.GradientFillV(upper, 0xB6B6B6, 0x1D1D1D);
    dc.GradientFillV(lower, 0x1D1D1D, 0x000000);
}

void CVCSurvey::setVisible(bool visible)
{
    // Nothing shows the window before its page has loaded; the last request is kept until then.
    if (visible && !m_bPageShown)
        return;
    CVelmoBaseDlg::setVisible(visible);
}

LRESULT CVCSurvey::OnPageLoaded(WPARAM, LPARAM)
{
    LogWrite(VCAL_SITE(LOG_INFO), u"CVCSurvey::OnNavigateComplete2() - OnNavigateComplete2");
    if (!m_bNavigationError)
        PostMessage(WM_SURVEY_SHOW, 0, 0);
    return 0;
}

LRESULT CVCSurvey::OnShowPage(WPARAM, LPARAM)
{
    if (m_bNavigationError || IsDestroyed())
        return 0;
    m_bPageShown = true;
    show();
    // A window shown before at another size comes back at the one its mode asks for.
    if (m_target.isValid() && size() != m_target)
        resize(m_target);
    raise();
    return 0;
}

LRESULT CVCSurvey::OnPageError(WPARAM, LPARAM)
{
    FailNavigation(0);
    return 0;
}

void CVCSurvey::FailNavigation(int code)
{
    m_bNavigationError = true;
    m_bPageShown = false;
    Dialog::setVisible(false);
    LogWrite(VCAL_SITE(LOG_ERROR), u"CVCSurvey::OnNavigateErrorWeb() - error [URL :  %s,  code : %ld]",
             m_sAddress.c_str(), static_cast<long>(code));
    SetTimer(kTimerClose, kCloseAfterErrorMs);
}

LRESULT CVCSurvey::OnTimerMsg(WPARAM id, LPARAM)
{
    if (id == kTimerClose) {
        KillTimer(kTimerClose);
        PostMessage(WM_CLOSE, 0, 0);
        return 0;
    }
    CVelmoBaseDlg::OnTimer(id);
    return 0;
}

int CVCSurvey::DoModal()
{
    m_bModal = true;
    return Dialog::DoModal();
}

void CVCSurvey::Close()
{
    if (m_bModal)
        EndDialog(win::ui::IDCANCEL);
    else if (!IsDestroyed())
        DestroyWindow();
}

LRESULT CVCSurvey::OnCloseMsg(WPARAM, LPARAM)
{
    Close();
    return 0;
}

void CVCSurvey::OnCloseButton() { Close(); }

LRESULT CVCSurvey::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed())
            m_pPage->DestroyWindow();
    } catch (...) {
    }
    if (m_bTipsMode && !m_chkNoTips.IsDestroyed() && m_chkNoTips.IsChecked())
        WriteTipsOff();
    if (!m_bModal)
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(MODULE_VC_SURVEY, 0);
    return 0;
}
