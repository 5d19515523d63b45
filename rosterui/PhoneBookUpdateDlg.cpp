#include "rosterui/PhoneBookUpdateDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Screen.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

using namespace win::ui;

namespace {

constexpr COLORREF kPhoneBookUpdateBody = 0xF0F0F0;
constexpr UINT kPhoneBookUpdateTextFormat = DT_CENTER | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CPhoneBookUpdateDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CPhoneBookUpdateDlg::OnCreate)
ON_COMMAND(CPhoneBookUpdateDlg::IDC_RETRY, &CPhoneBookUpdateDlg::OnRetry)
END_MESSAGE_MAP()

CPhoneBookUpdateDlg::CPhoneBookUpdateDlg() : CVelmoBaseDlg(IDD, nullptr)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    m_bMinimizeAllowed = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_error.LoadPngResource(nullptr, kErrorPicture);
}

CPhoneBookUpdateDlg::~CPhoneBookUpdateDlg() { Unregister(); }

BOOL CPhoneBookUpdateDlg::CreateModeless() { return CVelmoBaseDlg::CreateModeless(); }

LRESULT CPhoneBookUpdateDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    const int width = kBodyWidth + 2 * m_nFrameWidth;
    const int height = kBodyHeight + m_nCaptionHeight + m_nFrameHeight;
    const RECT work = GetWorkArea();
    setGeometry((work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2, width, height);
    return 0;
}

POINT CPhoneBookUpdateDlg::BodyOrigin() const
{
    RECT body{};
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    return POINT{body.left + in.left(), body.top + in.top()};
}

BOOL CPhoneBookUpdateDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    const POINT at = BodyOrigin();
    m_animation.m_nResId = kAnimationGif;
    m_animation.m_crBack = kPhoneBookUpdateBody;
    m_animation.m_nFrameDelay = kAnimationPeriodMs;
    m_animation.Create(u"", RECT{at.x + kPictureLeft, at.y + kPictureTop, at.x + kPictureLeft + kPictureWidth,
                                 at.y + kPictureTop + kPictureHeight},
                       this, IDC_ANIMATION);
    m_animation.hide();
    m_btnRetry.Create(Tr(u"Retry"), kButtonStrip, this, IDC_RETRY, 0, 0, 0);
    ApplyTexts();
    Layout();
    // A state that came before the window is shown now.
    if (const CObjPtr<CPhoneBookUIState> held = m_pState)
        SetState(held.Get());
    else
        m_btnRetry.setEnabled(false);
    return TRUE;
}

void CPhoneBookUpdateDlg::ApplyTexts()
{
    SetCaption(Tr(u"Velmo phone book"));
    m_btnRetry.SetText(Tr(u"Retry"));
}

void CPhoneBookUpdateDlg::Layout()
{
    if (!m_btnRetry.GetStrip())
        return;
    const POINT at = BodyOrigin();
    m_btnRetry.MoveTo(at.x + kBodyWidth - 84, at.y + kBodyHeight - 22);
    m_animation.setGeometry(at.x + kPictureLeft, at.y + kPictureTop, kPictureWidth, kPictureHeight);
}

void CPhoneBookUpdateDlg::SetState(CPhoneBookUIState* state)
{
    m_pState = state;
    if (IsDestroyed() || !m_btnRetry.GetStrip() || !state)
        return;
    switch (state->m_nState) {
    case CPhoneBookUIState::kSent:
        m_animation.m_bRunning = true;
        m_animation.Play();
        m_animation.show();
        m_btnRetry.setEnabled(false);
        break;
    case CPhoneBookUIState::kFailed:
        m_animation.m_bRunning = false;
        m_animation.Play();
        m_animation.hide();
        m_btnRetry.setEnabled(true);
        break;
    case CPhoneBookUIState::kApplied:
        m_animation.m_bRunning = false;
        m_animation.Play();
        m_btnRetry.setEnabled(false);
        SendMessage(WM_CLOSE, 0, 0);
        return;
    default:
        break;
    }
    m_btnRetry.Invalidate();
    Invalidate();
}

void CPhoneBookUpdateDlg::OnRetry()
{
    // The action may replace the state while it runs: the record stays alive for the call.
    const CObjPtr<CPhoneBookUIState> held = m_pState;
    if (held && held->m_pRetryAction)
        held->m_pRetryAction->Retry();
}

void CPhoneBookUpdateDlg::OnDraw(HDC dc)
{
    RECT body{};
    GetBodyRect(&body);
    const int L = body.left, T = body.top, R = body.left + kBodyWidth;
    CDCEx out(dc);
    out.FillSolidRect(kPhoneBookUpdateBody, RECT{L, T, R, T + kBodyHeight});
    GdiTFont font(u"Tahoma", 11, 0);
    const int state = m_pState ? m_pState->m_nState : -1;
    if (state == CPhoneBookUIState::kSent) {
        out.DrawText(Tr(u"Updating your phone book..."), font, RECT{L, T + 80, R, T + 95}, kPhoneBookUpdateTextFormat, 0x000000,
                     CLR_INVALID, true);
    } else if (state == CPhoneBookUIState::kFailed) {
        if (!m_error.IsEmpty())
            m_error.Draw(dc, L + kPictureLeft, T + kPictureTop, kPictureWidth, kPictureHeight);
        out.DrawText(Tr(u"Velmo was not able to update your phone book.\nPlease try again."), font,
                     RECT{L, T + 80, R, T + 110}, kPhoneBookUpdateTextFormat, 0x000000, CLR_INVALID, true);
    }
    out.GradientFillV(RECT{L, T + 139, R, T + 152}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, T + 152, R, T + 165}, 0x525252, 0x6D6D6D);
}

LRESULT CPhoneBookUpdateDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        OnDestroy();
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

void CPhoneBookUpdateDlg::OnDestroy()
{
    try {
        if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr)
            host->OnModuleIsClosing(kModuleId, reinterpret_cast<LPARAM>(static_cast<Window*>(this)));
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("rstr", u"PhoneBookUpdateDlg", LOG_ERROR), u"CPhoneBookUpdateDlg::OnDestroy()");
    }
}

void CPhoneBookUpdateDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnRetry.GetStrip())
        return;
    ApplyTexts();
    m_btnRetry.Invalidate();
    Invalidate();
}
