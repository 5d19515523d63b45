// The proposal, after a chat or a call with contacts of the social network's chat, to invite them to
// Velmo itself: one contact is shown with its picture and a question, several in a check-box list.
// "Yes" sends the invitations (SendFacebookInviteMail) and, whatever the answer, records the contacts
// as invited in the extended roster, so that they are not proposed again; "Not now" with "Don't show
// again" ticked records the checked ones as declined. Modeless, owned by the desktop; it tells the
// main window when it goes (module 58) and deletes itself once destroyed. GUI thread only.
#pragma once

#include "guidlgs/ListGroupContacts.h"
#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CInviteFacebookUsersDlg : public CVelmoBaseDlg, public CGuiNotifier, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 7083;
    static constexpr UINT IDC_YES = 7084, IDC_NOT_NOW = 7085, IDC_LIST = 7086, IDC_DONT_SHOW = 7087;
    static constexpr UINT kButtonStrip = 2017, kCheckStrip = 2154, kDefaultPicture = 17011;
    static constexpr int kModuleId = 58;
    static constexpr int kBodyWidth = 396, kBodyHeightOne = 224, kBodyHeightMany = 385;
    static constexpr int kButtonsLeft = 223, kButtonsTopOne = 202, kButtonsTopMany = 363;

    // `contacts`: the contacts to propose, keyed by user name; the dialog keeps (and changes) them.
    explicit CInviteFacebookUsersDlg(CGUIUsers* contacts);
    ~CInviteFacebookUsersDlg() override;

    BOOL CreateModeless();

    // The main window added contacts to the collection: a single contact's layout becomes the list's,
    // and the list is filled again, every contact checked.
    void AddUsers(CGUIUsers* contacts);

    // "Yes" and "Not now", as their buttons give them.
    void OnBtnYes();
    void OnBtnNotNow();

    CGUIUsers* GetUsers() const { return m_pUsers.Get(); }
    bool ShowsList() const { return m_bList; }
    bool IsWaiting() const { return m_bWaiting; }
    CBtnEx& GetYesButton() { return m_btnYes; }
    CBtnEx& GetNotNowButton() { return m_btnNotNow; }
    CListGroupContacts& GetList() { return m_list; }
    CCheckBoxMulti& GetDontShowBox() { return m_chkDontShow; }
    // The pixel height of the font "Not now" is drawn in.
    int NotNowFontHeight() const { return m_btnNotNow.m_nFontHeight; }

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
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
    void UpdateTexts();
    void PlaceButtons();
    void FillList();
    void FillRows();
    void PlaceList();
    void SizeWindow();
    LRESULT OnCheckStateChanged(WPARAM, LPARAM sender);
    // Takes the contacts whose box is not ticked out of the collection (the list's layout only).
    void DropUnchecked();
    void MarkInvited();
    void Close();
    std::u16string FirstName() const;

    CObjPtr<CGUIUsers> m_pUsers;
    bool m_bList = false;
    bool m_bWaiting = false;
    BitmapCore m_defaultPicture;
    CBtnEx m_btnYes, m_btnNotNow;
    CListGroupContacts m_list;
    CCheckBoxMulti m_chkDontShow{kCheckStrip};
    NetUsage m_usage;
};
