#include "AddInviteDlgs/BrowserMailDlg.h"

#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"

namespace {

const char16_t* ServiceName(int kind) { return kind == CBrowserMailDlg::MAIL_YAHOO ? u"Yahoo" : kind == CBrowserMailDlg::MAIL_AOL ? u"AOL" : u"Gmail"; }

} // namespace

BEGIN_MESSAGE_MAP(CBrowserMailDlg, CBrowserSignInBaseDlg)
ON_MESSAGE(WM_MAIL_STEP, &CBrowserMailDlg::OnStep)
ON_MESSAGE(WM_MAIL_ERROR, &CBrowserMailDlg::OnMailError)
ON_MESSAGE(WM_MAIL_CLOSED, &CBrowserMailDlg::OnMailClosed)
END_MESSAGE_MAP()

CBrowserMailDlg::CBrowserMailDlg(win::ui::Window* parent, std::u16string startUrl, int mailKind)
    : CBrowserSignInBaseDlg(IDD, parent, kWidth, kHeight), m_sStartUrl(std::move(startUrl)),
      m_nMailKind(mailKind >= MAIL_GMAIL && mailKind <= MAIL_AOL ? mailKind : MAIL_GMAIL)
{
}

BOOL CBrowserMailDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    SetWindowText(i18n::Locale::Translate(u"ADD FRIENDS"));
    if (!CGlobalParams::PeekInstance())
        return FALSE;
    OpenPage(GetPageUrl());
    // The mail services' pages are longer than the window.
    if (m_pPage)
        m_pPage->SetScrollBars(true);
    ArrangeControls();
    return TRUE;
}

std::u16string CBrowserMailDlg::GetPageUrl()
{
    if (m_sStartUrl.empty())
        m_bError = TRUE;
    return m_sStartUrl;
}

std::unique_ptr<CEventBrowser> CBrowserMailDlg::MakePage(const std::u16string& address)
{
    return std::make_unique<CEventBrowserMail>(this, m_nMailKind != MAIL_GMAIL, address);
}

LRESULT CBrowserMailDlg::OnStep(WPARAM step, LPARAM)
{
    if (step == 1)
        m_bGotOwnId = TRUE;
    else if (step == 2)
        m_bGotContacts = TRUE;
    else if (step == 3)
        m_bGotToken = TRUE;
    if (m_bGotOwnId && m_bGotContacts && (m_nMailKind != MAIL_GMAIL || m_bGotToken))
        End(win::ui::IDOK);
    return 0;
}

LRESULT CBrowserMailDlg::OnMailError(WPARAM, LPARAM)
{
    ShowFailure();
    return 0;
}

LRESULT CBrowserMailDlg::OnMailClosed(WPARAM, LPARAM)
{
    End(win::ui::IDOK);
    return 0;
}

std::u16string CBrowserMailDlg::GetFailureText() const
{
    static const char16_t* const texts[] = {u"Failed to connect to Gmail.\nPlease try again later.",
                                            u"Failed to connect to Yahoo.\nPlease try again later.",
                                            u"Failed to connect to AOL.\nPlease try again later."};
    return i18n::Locale::Translate(texts[m_nMailKind]);
}

std::u16string CBrowserMailDlg::GetConnectingText() const
{
    return i18n::Locale::Translate(u"Connecting to ") + ServiceName(m_nMailKind) + u"...";
}
