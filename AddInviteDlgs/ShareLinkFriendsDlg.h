// The friend pages of the social networks (Facebook, Twitter): a search page with a share link above
// its search row ("Post to your wall", "Tweet about it") that opens the network's share page in the
// share browser. The link is drawn blue and underlined beside its picture, hidden in the message state;
// the pointer becomes a hand over it. GUI thread only.
#pragma once

#include "AddInviteDlgs/SearchBaseDlg.h"
#include "model/BitmapCore.h"

#include <string>

class CShareLinkFriendsDlg : public CSearchBaseDlg {
public:
    static constexpr int kLinkLeft = 38, kLinkTop = 57, kPictureLeft = 15;
    static constexpr COLORREF kLinkColour = RGB(0, 0, 255);

    CShareLinkFriendsDlg(UINT templateId, const char16_t* linkText, UINT picture);
    ~CShareLinkFriendsDlg() override;

    void Layout() override;
    void DrawExtra(HDC dc) override;
    const RECT& GetLinkRect() const { return m_rcLink; }
    // Opens the network's share page (modally).
    virtual void OpenSharePage() = 0;

    DECLARE_MESSAGE_MAP()

protected:
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);

private:
    const char16_t* m_sLinkText;
    BitmapCore m_picLink;
    RECT m_rcLink{};
};
