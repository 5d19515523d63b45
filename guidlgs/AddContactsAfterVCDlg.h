// The offer, right after a call or a chat, to add its participants who are not contacts: one
// participant is shown with the picture and a question, several in a check-box list in which the user
// picks whom to add. "Add" sends a contact request to each one chosen, within the main window's two
// limits (contacts in all, contacts not confirmed yet), counts it and reports the invitation; a
// participant the user accepts as a contact elsewhere leaves the offer, which closes with the last
// one. Modeless, owned by the desktop; it tells the main window when it goes (module 56) and deletes
// itself once destroyed. GUI thread only.
#pragma once

#include "guidlgs/ListGroupContacts.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUserPic.h"
#include "model/GUIUsers.h"

#include <string>

class CAddContactsAfterVCDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6754;
    static constexpr UINT IDC_ADD = 6756, IDC_CANCEL_ADD = 6757, IDC_LIST = 6758;
    static constexpr UINT kButtonStrip = 2017, kHeaderImage = 6755;
    static constexpr int kModuleId = 56;
    static constexpr int kBodyWidth = 396, kBodyHeightOne = 224, kBodyHeightMany = 385;
    // The invitation sources the usage metric counts the requests under.
    static constexpr int32_t kSourceAfterVideo = 8, kSourceAfterChat = 10;
    // The statistics of the requests: per request, and per offer after a chat or a call.
    static constexpr DWORD kStatisticContactAdded = 26, kStatisticAddedAfterChat = 149, kStatisticAddedAfterCall = 150;

    // `participants`: the people to offer (the dialog keeps a reference); `afterChat` non-zero after
    // a chat, 0 after a call.
    CAddContactsAfterVCDlg(CGUIUsers* participants, int afterChat);
    ~CAddContactsAfterVCDlg() override;

    BOOL CreateModeless();

    // "Add": see the class comment.
    void OnBtnAdd();
    // A participant became a contact elsewhere: it leaves the offer; the last one closes it.
    void RemoveUser(const std::u16string& userName);

    CGUIUsers* GetParticipants() const { return m_pParticipants.Get(); }
    bool HasSeveral() const { return m_bSeveral; }
    CBtnEx& GetAddButton() { return m_btnAdd; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }
    CListGroupContacts& GetList() { return m_list; }
    // The line over the body as markup: for one participant its name in bold.
    std::u16string Headline() const;
    const CGUIUserPic& GetPicture() const { return m_Picture; }

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter acts only through a focused button.
    void OnOK() override {}

private:
    void SetTexts();
    void LayoutButtons();
    void FillList();
    void OnBtnCancel();
    LRESULT OnCheckChanged(WPARAM, LPARAM);
    void Close();
    std::u16string FirstName() const;

    CObjPtr<CGUIUsers> m_pParticipants;
    const bool m_bAfterChat;
    const bool m_bSeveral;
    CGUIUserPic m_Picture;
    BitmapCore m_header;
    CBtnEx m_btnAdd, m_btnCancel;
    CListGroupContacts m_list;
};
