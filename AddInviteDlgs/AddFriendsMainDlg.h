// The add-friends hub: the modal "ADD FRIENDS" window. A dark column on the left lists the sources
// of new contacts (Facebook, Twitter, Gmail, Yahoo!, AOL, Outlook, the service's own user search and
// e-mail invitations); the area to its right shows the page of the chosen source, made on its first
// choice and kept until the hub goes. Opened without a start source it shows the people the user may
// know. Each choice of a source is counted with a usage metric first; the social-network and web-mail
// sources run their sign-in page before their friends page. Nothing of the hub outlives one opening.
// GUI thread only.
#pragma once

#include "AddInviteDlgs/AddFriendsSignIn.h"
#include "guiutils/VelmoRoundBaseDlg.h"
#include "model/BitmapCore.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <array>
#include <memory>
#include <string>

class CAddFriendsUser;
class CPeopleYouMayKnowDlg;

// One person of the people-you-may-know answer (its values are the element's named attributes), as a
// person of that source; null for no element.
CObjPtr<CAddFriendsUser> ReadPeopleYouMayKnowUser(IUnknown* element);
// The registry form of the GUID with its braces (38 characters).
std::u16string guid_to_string(const GUID& guid);

class CAddFriendsMainDlg : public CAddFriendsBaseDlg {
public:
    static constexpr UINT IDD = 14001;
    static constexpr int kRows = 8;
    // No row is current.
    static constexpr int kNoSource = 8;
    enum Row : int {
        ROW_FACEBOOK = 0,
        ROW_TWITTER = 1,
        ROW_GMAIL = 2,
        ROW_YAHOO = 3,
        ROW_AOL = 4,
        ROW_OUTLOOK = 5,
        ROW_SEARCH = 6,
        ROW_INVITE = 7,
    };
    // Start sources: none (people you may know), Facebook, Twitter, Gmail, Outlook, the user search.
    enum StartSource : int { START_NONE = 0, START_FACEBOOK = 1, START_TWITTER = 2, START_GMAIL = 3, START_OUTLOOK = 4,
                             START_SEARCH = 5 };
    static constexpr int kWidth = 604, kHeight = 630;
    static constexpr int kColumnWidth = 208, kRowHeight = 52, kRowGap = 2, kBottomRowsFromBottom = 190, kBand = 45;
    static constexpr UINT kColumnPicture = 14019, kSelectedRowPicture = 14020;
    static constexpr UINT kRowIcons[kRows] = {14008, 14009, 14010, 14012, 14011, 14013, 14014, 14015};
    // The InviteFrom code each row's metric carries.
    static constexpr int32_t kRowCodes[kRows] = {11, 0, 12, 14, 15, 13, 3, 2};
    static constexpr COLORREF kBack = RGB(245, 245, 245), kLineAbove = RGB(20, 20, 20), kLineBelow = RGB(39, 39, 39),
                              kBandColour = RGB(26, 28, 27), kRowText = RGB(255, 255, 255);

    CAddFriendsMainDlg(win::ui::Window* parent, int startSource);
    ~CAddFriendsMainDlg() override;

    void ArrangeControls() override;
    void OnDraw(HDC dc) override;

    // A click on a row: its page, after the sign-in check for the social and web-mail rows.
    void SelectSource(int row);
    // The row's page without the checks; the people-you-may-know page hidden.
    void SwitchToSource(int row);
    void HideSourcePanel();
    // The page in the area right of the column, shown.
    void PlaceSourcePanel(win::ui::Window& page);

    BOOL OpenFacebook() { return OpenRow(ROW_FACEBOOK); }
    BOOL OpenTwitter() { return OpenRow(ROW_TWITTER); }
    BOOL OpenGmail() { return OpenRow(ROW_GMAIL); }
    BOOL OpenYahoo() { return OpenRow(ROW_YAHOO); }
    BOOL OpenAOL() { return OpenRow(ROW_AOL); }
    BOOL OpenOutlook() { return OpenRow(ROW_OUTLOOK); }
    BOOL OpenSearch() { return OpenRow(ROW_SEARCH); }
    BOOL OpenInvite() { return OpenRow(ROW_INVITE); }

    int GetCurrentSource() const { return m_nCurSource; }
    int GetStartSource() const { return m_nStartSource; }
    bool IsRowShown(int row) const { return row >= 0 && row < kRows && m_bRowShown[row]; }
    const RECT& GetRowRect(int row) const { return m_rcRow[row]; }
    const std::u16string& GetRowText(int row) const { return m_sRowText[row]; }
    bool IsOutlookAvailable() const { return m_bOutlookAvailable != 0; }
    // The page of a row, null while it has not been made.
    win::ui::Dialog* GetSourceDlg(int row) const { return row >= 0 && row < kRows ? m_pSourceDlg[row].get() : nullptr; }
    CPeopleYouMayKnowDlg* GetPeopleYouMayKnow() const { return m_pPeopleYouMayKnow.get(); }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnLButtonDown(UINT flags, POINT pt);
    // The open operation of a row: its metric, its sign-in, its page made or brought back.
    BOOL OpenRow(int row);
    void SendRowMetric(int row);
    // The share "show" value of a social or web-mail row, read from the parameters now.
    static bool RowShareShown(int row);
    std::unique_ptr<win::ui::Dialog> MakeSourceDialog(int row);
    void ResetSourceDialog(int row);

    std::array<BOOL, kRows> m_bRowShown{};
    std::array<RECT, kRows> m_rcRow{};
    std::array<BitmapCore, kRows> m_imgRowIcon;
    std::array<std::u16string, kRows> m_sRowText;
    BitmapCore m_imgColumn;
    BitmapCore m_imgSelRow;
    int m_nCurSource = kNoSource;
    std::unique_ptr<CPeopleYouMayKnowDlg> m_pPeopleYouMayKnow;
    std::array<std::unique_ptr<win::ui::Dialog>, kRows> m_pSourceDlg;
    int m_nStartSource = START_NONE;
    BOOL m_bOutlookAvailable = FALSE;
};
