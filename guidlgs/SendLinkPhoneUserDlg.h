// Asks for the e-mail address of a phone-book contact that has none, so that the user's Call Me link
// can be sent to it: Save & send stores the address in the contact's phone-book entry (replacing an
// e-mail it had) and sends the link to that address; the dialog ends with IDOK once the service
// answered and with IDCANCEL when the request failed or the user cancelled (the stored address stays).
// Enter is Save & send while that button is enabled and nothing otherwise. Modal. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUser.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

class CSendLinkPhoneUserDlg : public CVelmoBaseDlg, public CGuiNotifier, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 6978;
    static constexpr UINT IDC_SAVE_SEND = 6979, IDC_CANCEL_SEND = 6980, IDC_EMAIL = 6981;
    static constexpr UINT kSaveStrip = 6942, kCancelStrip = 2017;
    static constexpr int kBodyWidth = 460, kBodyHeight = 160, kAddressLimit = 50, kStripCell = 56;

    CSendLinkPhoneUserDlg(win::ui::Window* parent, CGUIUser* contact);
    ~CSendLinkPhoneUserDlg() override;

    void OnBtnSaveSend();
    void OnBtnCancel();

    CEditEx& GetEdit() { return m_editEmail; }
    CBtnEx& GetSaveSendButton() { return m_btnSaveSend; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }
    bool IsWaitingForReply() const { return m_bWaiting; }

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnOK() override;

private:
    void ApplyTexts();
    void OnEmailChanged();
    // Stores the address in a copy of the contact and hands the copy to the phone book.
    void StoreAddress(const std::u16string& address);
    void SendInvitation(const std::u16string& address);

    CObjPtr<CGUIUser> m_pContact;
    NetUsage m_usage;
    bool m_bWaiting = false;
    CBtnEx m_btnSaveSend, m_btnCancel;
    CEditEx m_editEmail;
};
