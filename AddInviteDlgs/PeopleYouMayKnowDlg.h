// The people-you-may-know page of the add-friends hub: it asks the service once, when it opens, for
// people the user may know and lists them without groups under the heading "PEOPLE YOU MAY KNOW",
// each with its Add or Invite button always shown. People who are contacts already, or the user, are
// left out. When the answer lists nobody, or the service cannot be reached, the hub changes to its
// user search. GUI thread only.
#pragma once

#include "AddInviteDlgs/AddFriendsTree.h"
#include "guiutils/AnimGifCntrl.h"
#include "netutils/Xml.h"
#include "platform/ui/Window.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>
#include <vector>

// The people of an answer's "query" element, in order, up to its first child that is no element: each
// one read as a suggestion; those whose uid names the user or a contact are left out (`skipped` gets
// their uids). A person without a picture address gets the picture store's one for its uid. No "query":
// nobody.
std::vector<CObjPtr<CAddFriendsUser>> ReadPeopleYouMayKnowReply(NETUtils::IXmlNamedNode* reply,
                                                                const std::u16string& pictureStore,
                                                                std::vector<std::u16string>* skipped = nullptr);

class CPeopleYouMayKnowDlg : public win::ui::Dialog {
public:
    static constexpr UINT IDD = 14002;
    static constexpr UINT IDC_PYMK_TREE = 14506, IDC_PYMK_SPINNER = 14511, kSpinnerGif = 17034;
    static constexpr int kBandHeight = 40, kSpinnerSize = 43;
    static constexpr COLORREF kBack = RGB(245, 245, 245), kBand = RGB(226, 226, 226), kTitle = RGB(69, 69, 70);

    class CFindPeopleYouMayKnow : public SOAPUtils::CEvents {
    public:
        explicit CFindPeopleYouMayKnow(CPeopleYouMayKnowDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CPeopleYouMayKnowDlg& m_owner;
    };

    CPeopleYouMayKnowDlg();
    ~CPeopleYouMayKnowDlg() override;

    void CallPeopleYouMayKnow();

    CAddFriendsTree& GetTree() { return m_Tree; }
    CAnimGifCntrl& GetSpinner() { return m_Spinner; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape close no page.
    void OnOK() override {}
    void OnCancel() override {}

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    void Layout();
    void StopSpinner();
    // The request is over: the list in place of the spinner; the user search when nobody was listed.
    void ShowAnswer(size_t listed);
    void HandOverToSearch();

    CAddFriendsTree m_Tree;
    CAnimGifCntrl m_Spinner;
    CFindPeopleYouMayKnow m_FindPeopleYouMayKnow{*this};
    NetUsage m_FindPeopleYouMayKnowUsage;
};
