// The e-mail recipients dialog. Recipients mode (1): the video-message window's e-mail recipients,
// subject and language, edited and handed back on OK. Call Me link mode (2): the user's Call Me link
// mailed to every address of the list in one invitations request; the dialog closes with IDOK once
// the service answered and stays open, saying so, when the request failed. Typed addresses become
// e-mail contacts keyed by their lower-cased address; malformed and repeated ones are reported in the
// notice strip. Modal. GUI thread only.
#pragma once

#include "guidlgs/ItemsListCtrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxCtrl.h"
#include "guiutils/EditEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "runtime/ObjPtr.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <functional>
#include <string>
#include <vector>

// The typed text of the address box cut at ',', ' ' and ';'; runs of separators make no empty tokens.
std::vector<std::u16string> SplitEMailAddresses(const std::u16string& text);

// The address box: Enter in it adds what it holds, as the Add button does.
class CAddressEdit : public CEditEx {
public:
    explicit CAddressEdit(std::function<void()> onEnter) : m_onEnter(std::move(onEnter)) {}

protected:
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    std::function<void()> m_onEnter;
};

class CAddEMailDlg : public CVelmoBaseDlg, public CGuiNotifier, public SOAPUtils::CEvents {
public:
    enum Mode { kModeRecipients = 1, kModeCallMeLink = 2 };
    enum Notice { kNoticeBadFormat = 1, kNoticeDuplicate = 2, kNoticeSendFailed = 3 };
    static constexpr UINT IDD = 6380;
    static constexpr UINT IDC_OK = 6375, IDC_CANCEL = 6374, IDC_ADD = 6376, IDC_REMOVE = 6377, IDC_ADDRESS = 6379,
                          IDC_ADDRESS_LABEL = 6381, IDC_NOTICE = 6383, IDC_LIST = 6384, IDC_CAPTION_STRIP = 6385,
                          IDC_SUBJECT_TITLE = 6463, IDC_SUBJECT_LABEL = 6443, IDC_SUBJECT = 6444, IDC_TEXT_TITLE = 6464,
                          IDC_TEXT = 6465, IDC_LANGUAGE_TITLE = 6570, IDC_LANGUAGE_LABEL = 6571, IDC_LANGUAGE = 6572;
    static constexpr UINT kOkStrip = 2017, kAddStrip = 6389, kRemoveStrip = 6386, kNoticeIcon = 6945, kRowIcon = 6602,
                          kTopPicture = 6390, kRecipientsPicture = 6388, kCallMeLinkPicture = 6743, kListBand = 6402,
                          kBandEnd = 6196, kBullet = 6442, kLanguageBox = 14052, kLanguageArrow = 14053;
    static constexpr int kBodyWidth = 447, kRecipientsBodyHeight = 507, kCallMeLinkBodyHeight = 531;
    static constexpr int kAddressLimit = 200, kTextLimit = 500, kTextIndent = 13;
    static constexpr int kRecipientsHelpTopic = 58, kCallMeLinkHelpTopic = 76;
    // The invitations' statistics: one per recipient sent to, and the count once answered.
    static constexpr DWORD kStatRecipientSent = 255, kStatInvitationAnswered = 79;

    // `users` null: an empty collection is made. The caller may set the subject and language before
    // DoModal and reads them, and the collection, after IDOK.
    CAddEMailDlg(win::ui::Window* parent, CObjPtr<CGUIUsers> users, int mode);
    ~CAddEMailDlg() override;

    CGUIUsers* GetUsers() const { return m_pUsers.Get(); }
    int GetMode() const { return m_nMode; }
    bool WasSent() const { return m_bSent; }

    std::u16string m_strLanguage;
    std::u16string m_strSubject;

    void OnBtnAdd();
    void OnBtnRemove();
    void OnBtnOK();
    void OnBtnCancel();
    // The notice strip's text now (empty while hidden).
    std::u16string NoticeText() const;

    CAddressEdit& AddressEdit() { return m_editAddress; }
    CEditEx& SubjectEdit() { return m_editSubject; }
    CEditEx& TextEdit() { return m_editText; }
    CComboBoxCtrl& LanguageBox() { return m_cmbLanguage; }
    CBtnEx& AddButton() { return m_btnAdd; }
    CBtnEx& RemoveButton() { return m_btnRemove; }
    CBtnEx& OkButton() { return m_btnOK; }
    CBtnEx& CancelButton() { return m_btnCancel; }
    CStateStatic& NoticeStrip() { return m_notice; }
    CItemsListCtrl& List() { return m_list; }
    // The locale code of the chosen language row; the preset language when no row is chosen.
    std::u16string GetSelectedLanguage() const;

    int GetHelpTopic() const override { return m_nMode == kModeCallMeLink ? kCallMeLinkHelpTopic : kRecipientsHelpTopic; }
    void OnLangChanged() override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    // Enter outside the address box ends nothing.
    void OnOK() override {}
    void OnDraw(HDC dc) override;

private:
    RECT At(int left, int top, int width, int height) const;
    int BodyHeight() const { return m_nMode == kModeRecipients ? kRecipientsBodyHeight : kCallMeLinkBodyHeight; }
    void PlaceButtons();
    void SetupList();
    void SetupStatics();
    void SetTexts(bool withSubject);
    void SetupNotice();
    void FillLanguages();
    void LayoutControls();
    bool IsRecipient(const std::u16string& address) const;
    void AddRecipient(CGUIUser* contact);
    void ShowNotice(int kind);
    void SendInvitations();

    void OnAddressChange();
    void OnOptionsChange();
    LRESULT OnListKey(WPARAM, LPARAM);
    LRESULT OnNotify(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);

    const int m_nMode;
    CObjPtr<CGUIUsers> m_pUsers;
    bool m_bSent = false;
    NetUsage m_usage;
    CStaticEx m_lblAddress, m_lblSubjectTitle, m_lblSubject, m_lblTextTitle, m_lblLanguageTitle, m_lblLanguage;
    CAddressEdit m_editAddress{[this] { OnBtnAdd(); }};
    CEditEx m_editSubject, m_editText;
    CBtnEx m_btnAdd, m_btnRemove, m_btnOK, m_btnCancel;
    CStateStatic m_notice;
    CPanelCaption m_caption;
    CItemsListCtrl m_list{CItemsListCtrl::Entries::kContacts};
    CComboBoxCtrl m_cmbLanguage;
    BitmapCore m_top, m_modePicture, m_listBand, m_bandEnd, m_bullet;
};
