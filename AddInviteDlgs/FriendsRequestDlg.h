// The friend request window: one presence-subscription request at a time (the requester's picture and
// name, Accept with the option to suggest friends to the new friend, Ignore with the option to block
// the requester, a link to the privacy settings). Requests that arrive while it is open join its queue
// and a band then tells which of how many is shown. What the user decides goes to the main window as
// events on the window's own subject; the window only keeps the queue and the contact-list recipients.
// Modeless; it deletes itself after its window is gone. GUI thread only.
#pragma once

#include "guiutils/AddFriendEvents.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoRoundBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "platform/ui/CheckBox.h"
#include "runtime/Observer.h"

#include <memory>
#include <string>

// A check box whose colours its parent gives (WM_CTLCOLOR with the box as lParam), as a dialog colours
// its standard controls.
class CParentColouredCheckBox : public win::ui::CheckBox {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CFriendsRequestDlg : public CAddFriendsBaseDlg, public CSubject, public CObserver {
public:
    static constexpr UINT IDD = 14055;
    static constexpr UINT IDC_ACCEPT = 14520, IDC_ALSO_BLOCK = 14521, IDC_DONE = 14522, IDC_NEXT = 14523,
                          IDC_IGNORE = 14524, IDC_SEND_LIST = 14525, IDC_PRIVACY = 14526;
    // The main window's message that sends the contact list to the users in lParam.
    static constexpr UINT WM_SEND_CONTACT_LIST_AFTER_ADD_USER = 0x1045;
    static constexpr int kModule = 30;           // MODULE_REQUEST_PRESENCE
    static constexpr int kWidth = 350, kHeight = 447;
    static constexpr COLORREF kBack = 0xF5F5F5, kBand = 0x8DFC, kBottomBand = 0x1B1C1A;
    // Statistics sent on OK: every answer, an acceptance, an ignored request.
    static constexpr DWORD kStatAnswered = 27, kStatAccepted = 26, kStatIgnored = 32;

    CFriendsRequestDlg();
    ~CFriendsRequestDlg() override;

    // Before the window exists: queues the user and watches it.
    void AddRequester(CGUIUser* user);
    // The modeless window (no parent: a window of the desktop), 350 x 447.
    BOOL CreateModeless();
    // While the window exists: queues a new requester and brings the buttons, texts and layout up to
    // date (`refreshButtons`: the request shown is the last one).
    void AddRequest(CGUIUser* user, bool refreshButtons);
    bool IsPending(const std::u16string& userName) const;
    // A requester no longer to be answered (the main window's call).
    void RemoveRequest(CGUIUser* user);
    // Done, Next Request and Enter: answers the request shown.
    void OnBtnOK();
    void ShowNextRequest();
    void SendContactListToRecipients();

    void InitControls() override;
    void ArrangeControls() override;
    void UpdateTexts() override;
    void OnCloseButton() override;
    void OnDraw(HDC dc) override;
    void OnLangChanged() override;
    void OnNotify(CEvtBase* event) override;

    // ---- State, for the main window and tests ----
    CObjPtr<CGUIUser> GetCurrentRequester() const;
    size_t GetCurrentIndex() const { return m_nCurrent; }
    const CGUIUsers& GetQueue() const { return *m_pQueue; }
    const CGUIUsers& GetRecipients() const { return *m_pRecipients; }
    bool AreRecipientsSent() const { return m_bRecipientsSent; }
    // The vertical offset of the options: 14, or 28 below the band of several requests.
    int GetOffset() const { return m_pQueue->GetCount() < 2 ? 14 : 28; }
    CBtnEx& GetDoneBtn() { return m_btnDone; }
    CBtnEx& GetNextBtn() { return m_btnNext; }
    win::ui::CheckBox& GetAcceptRadio() { return m_radioAccept; }
    win::ui::CheckBox& GetIgnoreRadio() { return m_radioIgnore; }
    win::ui::CheckBox& GetSendListBox() { return m_chkSendList; }
    win::ui::CheckBox& GetAlsoBlockBox() { return m_chkAlsoBlock; }
    CLinkCtrlEx& GetPrivacyLink() { return m_linkPrivacy; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnCtlColor(WPARAM dc, LPARAM control);
    LRESULT OnNotifyMsg(WPARAM, LPARAM nmhdr);
    void OnAcceptClicked();
    void OnIgnoreClicked();
    void OnRadioChanged(bool accept);
    void OnOK() override { OnBtnOK(); }
    void OnCancel() override;
    void ShowButton(CBtnEx& show, CBtnEx& hide, const char16_t* text);
    void CreateFonts();

    CObjPtr<CGUIUsers> m_pQueue;
    size_t m_nCurrent = 0;
    CObjPtr<CGUIUsers> m_pRecipients;
    bool m_bRecipientsSent = false;

    CBtnEx m_btnDone, m_btnNext;
    CParentColouredCheckBox m_radioAccept, m_radioIgnore, m_chkSendList, m_chkAlsoBlock;
    CLinkCtrlEx m_linkPrivacy;
    BitmapCore m_picAccept, m_picIgnore, m_picPrivacy, m_picDefaultContact;
    std::unique_ptr<GdiTFont> m_fontRadio, m_fontCheck;
    GdiTBrush m_brBack{kBack};
};
