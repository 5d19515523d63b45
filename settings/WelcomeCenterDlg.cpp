#include "settings/WelcomeCenterDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/GuiEvents.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Screen.h"
#include "settings/CheckAudioVideoDlg.h"
#include "settings/WelcomeEvents.h"

namespace {

using i18n::Tr;

constexpr int kSideMargin = 8, kBottomMargin = 8;
// The body the window is made for, and the wizard's height within it.
constexpr int kBodyWidth = 792, kBodyHeight = 527, kWizardHeight = 430;
constexpr COLORREF kBodyColour = RGB(247, 248, 250), kTitleColour = RGB(126, 133, 145);

} // namespace

BEGIN_MESSAGE_MAP(CWelcomeCenterDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CWelcomeCenterDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CWelcomeCenterDlg::OnDestroy)
ON_COMMAND(IDC_WELCOME_CENTER_BUTTON, &CWelcomeCenterDlg::OnCloseButton)
END_MESSAGE_MAP()

CWelcomeCenterDlg::CWelcomeCenterDlg(win::ui::Window* parent) : CVelmoBaseDlg(IDD_WELCOME_CENTER, parent)
{
    m_nFrameWidth = kSideMargin;
    m_nFrameHeight = kBottomMargin;
}

CWelcomeCenterDlg::~CWelcomeCenterDlg()
{
    // No user change may reach the window while its parts go.
    DetachAll();
}

LRESULT CWelcomeCenterDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    m_pWizard = std::make_unique<CCheckAudioVideoDlg>(this);
    m_pWizard->SetOwner(this);
    if (!m_pWizard->CreateModeless())
        m_pWizard.reset();
    // Centred in the desktop's work area.
    const int width = 2 * m_nFrameWidth + kBodyWidth;
    const int height = m_nCaptionHeight + m_nFrameHeight + kBodyHeight;
    const RECT area = win::ui::GetWorkArea();
    resize(width, height);
    move((area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2);
    return 0;
}

BOOL CWelcomeCenterDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_pSignedInUser = GetSignedInUser();
    if (m_pSignedInUser)
        m_pSignedInUser->Attach(this);
    CreateCloseButton();
    LoadTexts();
    ShowWizard();
    Layout();
    return TRUE;
}

void CWelcomeCenterDlg::CreateCloseButton()
{
    m_btnClose.Create(u"", kButtonStrip, this, IDC_WELCOME_CENTER_BUTTON, 2048, 2048, 0);
    m_btnClose.SetImage(kButtonStrip, 2048, 2048, false);
    m_btnClose.m_strFontFace = u"Arial";
    m_btnClose.m_nFontStyle = 1;
    m_btnClose.m_crText = 0xFFFFFF;
    m_btnClose.m_crDisabledText = RGB(137, 145, 156);
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    m_btnClose.MoveTo(in.left() + body.right - 127, in.top() + body.bottom - 36);
    m_btnClose.ApplyRect();
}

void CWelcomeCenterDlg::LoadTexts()
{
    SetCaption(Tr(u"Check your audio and video"));
    SetButtonText(Tr(u"Close"));
    Invalidate();
}

void CWelcomeCenterDlg::ShowWizard()
{
    if (m_pWizard)
        m_pWizard->show();
    CObjPtr<CEvWelcome_SetCameraInUse> event(new CEvWelcome_SetCameraInUse(kCameraInUseBit, 0));
    Notify(event.Get());
}

void CWelcomeCenterDlg::Layout()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    if (m_btnClose.GetSafeHwnd())
        m_btnClose.ApplyRect();
    if (m_pWizard)
        m_pWizard->setGeometry(in.left() + body.left, in.top() + body.top + 47, body.right - body.left, kWizardHeight);
}

void CWelcomeCenterDlg::SetButtonText(const std::u16string& text)
{
    m_btnClose.SetText(text);
    if (m_btnClose.GetSafeHwnd())
        m_btnClose.Invalidate();
}

void CWelcomeCenterDlg::OnCloseButton()
{
    if (m_pWizard && m_pWizard->AllChecked() && m_pWizard->GetCurrentPage() != CWelcomeCenterBaseDlg::kPageSummary) {
        m_pWizard->SetCurrentPage(CWelcomeCenterBaseDlg::kPageSummary);
        m_pWizard->ShowCurrentPage();
        SetButtonText(Tr(u"Close"));
        return;
    }
    PostMessage(WM_CLOSE, 0, 0);
}

RECT CWelcomeCenterDlg::TitleRect() const
{
    RECT body;
    GetBodyRect(&body);
    return RECT{body.left + 20, body.top + 7, body.left + 570, body.top + 57};
}

void CWelcomeCenterDlg::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx dc(target);
    dc.FillSolidRect(kBodyColour, body);
    GdiTFont font(u"Arial", 20, 1);
    dc.DrawText(Tr(u"Check your audio and video"), font, TitleRect(), DT_SINGLELINE | DT_END_ELLIPSIS, kTitleColour);
}

void CWelcomeCenterDlg::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == EvtId::CEvtUserChange && m_pSignedInUser) {
        auto* user = dynamic_cast<CGUIUser*>(event->GetSubject());
        if (user && (static_cast<CEvtUserChange*>(event)->GetKinds() & USER_CHANGE_NAME) &&
            user->GetJid() == m_pSignedInUser->GetJid()) {
            RECT title = TitleRect();
            InvalidateRect(&title);
        }
    }
    CObserver::OnNotify(event);
}

void CWelcomeCenterDlg::OnLangChanged()
{
    LoadTexts();
    Invalidate();
}

LRESULT CWelcomeCenterDlg::OnDestroy(WPARAM, LPARAM)
{
    if (m_pSignedInUser)
        m_pSignedInUser->Detach(this);
    CObjPtr<CEvGEN_ModuleIsClosing> event(new CEvGEN_ModuleIsClosing(kModuleId, this));
    Notify(event.Get());
    // The wizard goes after the window, as a child does.
    if (m_pWizard)
        m_pWizard->DestroyWindow();
    return 0;
}
