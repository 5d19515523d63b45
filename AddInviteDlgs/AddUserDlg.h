// The add-a-contact dialog: confirms that the user wants to add one user of the service, then, on OK,
// keeps the service's two limits on the contact list (contacts in all, contacts not confirmed yet),
// asks for the presence subscription (allowing the contact's own waiting request at the same time),
// counts the addition and sends the invitation e-mail request; it ends with IDOK when that request
// returned, whatever the answer. It tells the main window through events on its notification target
// and reads the numbers it needs from the answers to query events. Modal. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/VelmoRoundBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUserPic.h"
#include "runtime/Observer.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CAddUserDlg : public CAddFriendsBaseDlg, public CSubject, public CObserver {
public:
    static constexpr UINT IDD = 14054;
    static constexpr UINT IDC_ADD_OK = 14517, IDC_ADD_CANCEL = 14518;
    static constexpr int kWidth = 362, kHeight = 227;
    static constexpr UINT kButtonStrip = 17002, kHeaderBand = 14519, kBottomBand = 17000;
    static constexpr COLORREF kBack = 0xFAF8F7;
    // The invitation source a 0 counts as in the usage metric ("Search").
    static constexpr int32_t kSourceSearch = 3;

    // The reply sink of the invitation request: either answer ends the dialog with IDOK.
    class CSendEmail : public SOAPUtils::CEvents {
    public:
        explicit CSendEmail(CAddUserDlg& owner) : m_owner(owner) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    private:
        CAddUserDlg& m_owner;
    };

    // `target` receives the events; without one the dialog's own subject does (its opener attaches
    // the main window there).
    CAddUserDlg(win::ui::Window* parent, CGUIUser* contact, CSubject* target = nullptr);
    ~CAddUserDlg() override;

    // OK and Enter.
    void OnBtnAdd();

    void InitControls() override;
    void ArrangeControls() override;
    void UpdateTexts() override;
    void OnDraw(HDC dc) override;
    void OnLangChanged() override;
    void OnNotify(CEvtBase* event) override;

    CGUIUser* GetContact() const { return m_pContact.Get(); }
    const CGUIUserPic& GetPicture() const { return m_Picture; }
    CBtnEx& GetOkBtn() { return m_btnOK; }
    CBtnEx& GetCancelBtn() { return m_btnCancel; }
    bool IsQuiet() const { return m_bQuiet; }
    bool IsWaitingForReply() const { return m_bWaiting; }

    // Set by the opener before DoModal.
    std::u16string m_strEmail;     // the address to invite, when it is a valid one
    std::u16string m_strEmailLang; // the e-mail's language
    int32_t m_nInviteSource = 0;   // the usage metric's invitation source (0: "Search")
    bool m_bStartHidden = false;   // the main window's hidden start: no usage metric

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnBtnAdd(); }

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnCancelClicked() { EndDialog(win::ui::IDCANCEL); }
    void EndWait();
    CSubject& Target() { return m_pTarget ? *m_pTarget : *this; }

    CObjPtr<CGUIUser> m_pContact;
    CGUIUserPic m_Picture;
    CSubject* m_pTarget;
    bool m_bQuiet = false;
    bool m_bWaiting = false;
    CSendEmail m_SendEmail{*this};
    NetUsage m_usage;
    CBtnEx m_btnOK, m_btnCancel;
    BitmapCore m_picHeader, m_picBottom;
};
