// The user search of the service's own directory: a search page of the add-friends hub that searches
// on demand by name, user id or e-mail address, shows the progress animation while the service
// answers, and lists every searchable person of the answer who is neither the user nor already a
// contact, with a count above the list. A failed request shows "Failed to connect.". Only the answer
// of the last search is applied: a new search drops the one still under way. GUI thread only.
#pragma once

#include "AddInviteDlgs/AddFriendsUser.h"
#include "AddInviteDlgs/SearchBaseDlg.h"
#include "model/BitmapCore.h"
#include "netutils/Xml.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>
#include <vector>

// The people of a directory search's answer (its "query" element, or the element that holds it), in
// order: each child element whose "searchable" is exactly "1" and whose "uid" names neither the user
// nor a contact, built as a user-search person with all details; a person without a picture address
// gets the picture store's one for its uid. At most `limit` people are read.
std::vector<CObjPtr<CAddFriendsUser>> ReadSearchFriendsReply(NETUtils::IXmlNamedNode* reply,
                                                             const std::u16string& pictureStore, size_t limit);

class CSearchVelmoFriendsDlg : public CSearchBaseDlg {
public:
    static constexpr UINT IDD = 14028;
    static constexpr UINT kStartPicture = 14047;
    static constexpr DWORD kStatSearch = 151;
    // Above this many people the count reads "+200".
    static constexpr int kCountShown = 200;
    // The most people one answer puts into the tree.
    static constexpr size_t kMaxResults = 1000;
    static constexpr COLORREF kText = RGB(69, 69, 70), kBand = RGB(226, 226, 226);
    enum State : DWORD { STATE_START = 0, STATE_SEARCHING = 1, STATE_RESULTS = 2 };

    class CSearchFriends : public SOAPUtils::CEvents {
    public:
        explicit CSearchFriends(CSearchVelmoFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CSearchVelmoFriendsDlg& m_owner;
    };

    explicit CSearchVelmoFriendsDlg(win::ui::Window* parent);
    ~CSearchVelmoFriendsDlg() override;

    // The hub shows the page: back to the start state.
    void Reset();

    void vSearchUsers() override;
    void DrawExtra(HDC dc) override;
    void GetCueText(std::u16string& text) override;
    void GetMessageText(std::u16string& text) override;

    DWORD GetState() const { return m_nState; }

protected:
    BOOL OnInitDialog() override;

private:
    void ShowStart();

    DWORD m_nState = STATE_START;
    BitmapCore m_picStart;
    CSearchFriends m_SearchFriends{*this};
    NetUsage m_SearchFriendsUsage;
};
