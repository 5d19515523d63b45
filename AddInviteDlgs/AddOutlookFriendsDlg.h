// The Outlook page of the add-friends hub: it reads the e-mail addresses of the user's Outlook address
// books on a search thread of its own, asks the service which of them have an account (GetFriends with
// source "7") and lists them in two groups, those with an account and those without, under their
// address-book names. The tree is filtered while the user types. The addresses read stay known to the
// page for its life; a new visit reads again only when no search runs.
//
// The search thread shares only a small state with the page (the stop event, the page's window id and
// its end mark), which it holds itself, and reaches the page only by messages posted to that id. When
// the page goes, it signals the stop event and waits at most two seconds; a search still running then
// is handed to the friend finder's finishing threads, which the process joins at its end.
#pragma once

#include "AddInviteDlgs/AddFriendsUser.h"
#include "AddInviteDlgs/SearchBaseDlg.h"
#include "netutils/Xml.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The GetFriends request of an address map: "iq" (no rv) holding "data" with source "7" and one "item"
// with the address as its value per entry, in the map's order.
std::u16string BuildOutlookFriendsRequest(const std::map<std::u16string, std::u16string>& addresses);

class CAddOutlookFriendsDlg : public CSearchBaseDlg {
public:
    static constexpr UINT IDD = 14027;
    static constexpr UINT WM_OUTLOOK_SEARCH_DONE = 7037, WM_OUTLOOK_SEARCH_FAILED = 7038;
    static constexpr DWORD kStatSearch = 257;
    // How long the page's end waits for a running search.
    static constexpr DWORD kStopWait = 2000;

    class CFindOutlookFriends : public SOAPUtils::CEvents {
    public:
        explicit CFindOutlookFriends(CAddOutlookFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CAddOutlookFriendsDlg& m_owner;
    };

    // What the page and its search thread share.
    struct SearchShare {
        SearchShare();
        ~SearchShare();
        SearchShare(const SearchShare&) = delete;
        SearchShare& operator=(const SearchShare&) = delete;
        HANDLE stopEvent = nullptr; // manual reset; closed with the last holder
        HANDLE endedEvent = nullptr; // set by the thread as its last step
        std::atomic<HWND> window{nullptr};
        // A search runs: set by the page when it starts one, cleared by the thread as it ends.
        std::atomic<bool> running{false};
    };

    CAddOutlookFriendsDlg();
    ~CAddOutlookFriendsDlg() override;

    void StartSearchThread();
    void SendOutlookResults();
    bool IsSearchRunning() const { return m_pShare && m_pShare->running.load(); }

    void DrawExtra(HDC) override {}
    void GetCueText(std::u16string& text) override;
    void GetMessageText(std::u16string& text) override;

    const std::map<std::u16string, std::u16string>& GetAddressMap() const { return m_mapAddresses; }
    HANDLE GetStopEvent() const { return m_pShare ? m_pShare->stopEvent : nullptr; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;

private:
    static void _SearchOutlookThread(std::shared_ptr<SearchShare> share);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnSearchDone(WPARAM, LPARAM);
    LRESULT OnSearchFailed(WPARAM, LPARAM);
    // Signals a running search to stop and waits for it (at most kStopWait); one that does not end in
    // time is handed over to the finishing threads.
    void StopSearch();

    std::map<std::u16string, std::u16string> m_mapAddresses;
    std::shared_ptr<SearchShare> m_pShare;
    std::thread m_SearchThread;
    CFindOutlookFriends m_FindOutlookFriends{*this};
    NetUsage m_FindOutlookFriendsUsage;
};
