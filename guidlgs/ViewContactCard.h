// The read-only profile of one contact: the picture and nine rows (name, ID, gender, birthday,
// language, the three phone numbers, location). The rows other than the name come from one profile
// request to the service per showing; the profile's owner decides whether the gender and birthday may
// be shown to the viewer, and phone numbers only show for a contact whose presence is known and who
// allows it. The main window keeps one card and switches it to another contact (SetUser, UpdateGUI).
// Modeless, owned by the desktop; it tells the main window when it goes (module 27). GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUserPic.h"
#include "model/GUIUsers.h"
#include "model/MyCardInfo.h"
#include "runtime/Observer.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <array>
#include <optional>
#include <string>

class CViewContactCard : public CVelmoBaseDlg, public CGuiNotifier, public SOAPUtils::CEvents, public CObserver {
public:
    static constexpr UINT IDD = 6215;
    static constexpr UINT IDC_CLOSE_CARD = 6218;
    static constexpr UINT kButtonStrip = 17002, kHeaderBand = 17004, kFooterBand = 17000;
    static constexpr int kModuleId = 27, kHelpTopic = 47;
    static constexpr int kBodyWidth = 484, kBodyHeight = 378;
    // Where the card's contact was chosen, for the main window's contact commands.
    static constexpr int kTargetSource = 8;
    // The rows after the name, in their order on the card.
    enum Row { kId, kGender, kBirthday, kLanguage, kMobile, kHome, kOffice, kLocation, kRowCount };

    CViewContactCard();
    ~CViewContactCard() override;

    BOOL CreateModeless();

    // Shows `contact` from now on: its rows read "Not available" until its details arrive.
    void SetUser(CGUIUser* contact);
    // Places the picture, repaints and asks for the details.
    void UpdateGUI();
    void RequestDetails();
    void InitBtns();
    // The rows from the profile that arrived.
    void ShowDetails();
    // Whether the shown contact is one of `users` (by user name).
    bool ShowsAnyOf(CGUIUsers* users) const;

    // The text of a birthday value ("%I64u" file time) as the card shows it; nothing for a value that
    // is no such number or lies outside the file-time range.
    static std::optional<std::u16string> BirthdayText(const std::u16string& value);

    CGUIUser* GetContact() const { return m_pContact.Get(); }
    const std::u16string& RowText(Row row) const { return m_rows[row]; }
    bool DetailsArrived() const { return m_bDetailsArrived; }
    CBtnEx& GetCloseButton() { return m_btnClose; }
    const CGUIUserPic& GetPicture() const { return m_Picture; }

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnNotify(CEvtBase* event) override;
    void OnLangChanged() override;
    int GetHelpTopic() const override { return kHelpTopic; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter never closes the card.
    void OnOK() override {}
    void OnBtnClose() { OnCancel(); }

private:
    // The vCard of someone who is not in the contact list, not a phone-book entry and not a
    // social-network chat contact is asked for.
    void RequestVCardOfStranger();
    void UpdateCursor();
    // Whether the profile's owner (by the reply's id and domain) is a mutual contact of the viewer.
    bool IsMutualContactOfViewer() const;
    // Whether the gender or birthday may be shown under its visibility value.
    bool MayShow(const std::u16string& visibility) const;
    bool MayShowPhones() const;

    CObjPtr<CGUIUser> m_pContact;
    CMyCardInfo m_profile;
    std::array<std::u16string, kRowCount> m_rows;
    CGUIUserPic m_Picture;
    bool m_bDetailsArrived = false;
    NetUsage m_usage;
    BitmapCore m_header, m_footer;
    CBtnEx m_btnClose;
};
