#include "AddInviteDlgs/BrowserTwitterDlg.h"

#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"

#include <climits>

BEGIN_MESSAGE_MAP(CBrowserTwitterDlg, CBrowserSignInBaseDlg)
ON_MESSAGE(WM_TWITTER_STEP, &CBrowserTwitterDlg::OnStep)
ON_MESSAGE(WM_TWITTER_ERROR, &CBrowserTwitterDlg::OnTwitterError)
ON_MESSAGE(WM_TWITTER_CHUNKS, &CBrowserTwitterDlg::OnChunkCount)
END_MESSAGE_MAP()

CBrowserTwitterDlg::CBrowserTwitterDlg(win::ui::Window* parent) : CBrowserSignInBaseDlg(IDD, parent, kWidth, kHeight) {}

BOOL CBrowserTwitterDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    SetWindowText(i18n::Locale::Translate(u"ADD FRIENDS"));
    if (!CGlobalParams::PeekInstance())
        return FALSE;
    OpenPage(GetPageUrl());
    ArrangeControls();
    return TRUE;
}

std::u16string CBrowserTwitterDlg::GetPageUrl()
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    const std::u16string url = params ? params->m_Twitter.m_sLinkInvite : std::u16string();
    if (url.empty())
        m_bError = TRUE;
    return url;
}

std::unique_ptr<CEventBrowser> CBrowserTwitterDlg::MakePage(const std::u16string& address)
{
    return std::make_unique<CEventBrowserTwitter>(this, address);
}

LRESULT CBrowserTwitterDlg::OnChunkCount(WPARAM count, LPARAM)
{
    m_nPendingChunks = static_cast<int>(std::min<WPARAM>(count, INT_MAX));
    return 0;
}

LRESULT CBrowserTwitterDlg::OnStep(WPARAM step, LPARAM)
{
    if (step == 1)
        m_bGotTokens = TRUE;
    else if (step == 2)
        m_bGotFriends = TRUE;
    else if (step == 3 && m_nPendingChunks > INT_MIN)
        --m_nPendingChunks;
    if (m_bGotTokens && m_bGotFriends && m_nPendingChunks == 0)
        End(win::ui::IDOK);
    return 0;
}

LRESULT CBrowserTwitterDlg::OnTwitterError(WPARAM, LPARAM)
{
    ShowFailure();
    return 0;
}

std::u16string CBrowserTwitterDlg::GetFailureText() const
{
    return i18n::Locale::Translate(u"Failed to connect to Twitter.\nPlease try again later.");
}

std::u16string CBrowserTwitterDlg::GetConnectingText() const { return i18n::Locale::Translate(u"Connecting to Twitter..."); }
