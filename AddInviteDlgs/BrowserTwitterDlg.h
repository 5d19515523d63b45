// The Twitter sign-in window the add-friends hub runs before it shows the Twitter friends: the
// service's Twitter page, in which the user authorises access to the account. It ends with IDOK once
// the tokens, the friend list and every announced chunk of the friend details have arrived; the Close
// buttons cancel. GUI thread only.
#pragma once

#include "AddInviteDlgs/BrowserSignInDlg.h"

class CBrowserTwitterDlg : public CBrowserSignInBaseDlg {
public:
    static constexpr UINT IDD = 14037;
    static constexpr int kWidth = 622, kHeight = 750;

    explicit CBrowserTwitterDlg(win::ui::Window* parent);

    // The "linkinvite" share address of Twitter; an empty one marks the window failed.
    std::u16string GetPageUrl();
    std::u16string GetFailureText() const override;
    std::u16string GetConnectingText() const override;
    int GetPendingChunks() const { return m_nPendingChunks; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::unique_ptr<CEventBrowser> MakePage(const std::u16string& address) override;

private:
    LRESULT OnStep(WPARAM, LPARAM);
    LRESULT OnTwitterError(WPARAM, LPARAM);
    LRESULT OnChunkCount(WPARAM, LPARAM);

    // -1 until the page tells how many chunks follow.
    int m_nPendingChunks = -1;
    BOOL m_bGotTokens = FALSE, m_bGotFriends = FALSE;
};
