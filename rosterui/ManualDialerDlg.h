// The compact telephone dialer at the foot of the contact-list pane: one line with a country picker,
// the number edit, the dialled-numbers history button, Dial and Phone, under a dark band with the
// calling credit ("Credits:"), the remaining talk time ("Minutes:", shown only when there is some) and
// the "Buy credits" link. A typed "+" number selects its country; Dial (or Enter) names the number from
// the entry picked in the history, else from the contact list or the phone book, and places the call
// through DialNumberFromEdit. Phone opens the full dialer: the contact picker in its telephone mode.
// The main window keeps it on the country and number text every dialer shows. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "model/ExtendedRosterItems.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/CountriesSelectionDlg.h"
#include "rosterui/DialerPages.h"
#include "runtime/ObjPtr.h"

#include <QPointer>

#include <memory>
#include <string>

class CManualDialerDlg final : public win::ui::Dialog,
                               public CGuiNotifier,
                               public IContactListDialer,
                               public IHistoryDlgOwner {
public:
    enum : int { IDC_DIAL = 2228, IDC_PHONE = 2369, IDC_NUMBER = 2230, IDC_HISTORY = 2231, IDC_PICKER = 3 };
    static constexpr COLORREF kBackground = 0x191919;
    static constexpr const char16_t* kNumberCue = u"  Enter a phone number";

    CManualDialerDlg();
    ~CManualDialerDlg() override;

    // IContactListDialer
    BOOL Create(win::ui::Window* parent) override;
    win::ui::Window* GetWindow() override { return this; }
    void ReselectCountry() override { RefreshCountry(); }
    void ClosePopup() override;
    void UpdateTexts() override { OnLangChanged(); }
    void SetCredits(DWORD seconds, LONG cents) override;
    void SelectCountry(int index) override;
    void SetNumberText(const std::u16string& text) override;

    // The cue in an empty number edit.
    void ResetNumberEdit();
    // The picker's country chosen again with notice (its name translated anew), then a repaint.
    void RefreshCountry();
    // The dialled-numbers pop-up closed: the entry picked (one reference handed over) or null.
    void OnHistoryDlgClosed(CLastDialedNumber* picked) override;
    // Opens the buy-credits page the main window's credit names.
    void BuyCredits();

    CCountriesCtrl* GetPicker() const { return m_picker.get(); }
    CEditDial& GetNumberEdit() { return m_edit; }
    CBtnEx* GetButton(int id);
    CAddContactsDlg* GetPhonePicker() const { return m_phonePicker.data(); }
    CCountriesHistoryDlg* GetHistoryPopup() const { return m_historyPopup.data(); }
    CLastDialedNumber* GetPickedEntry() const { return m_picked.Get(); }
    const std::u16string& GetMinutesText() const { return m_strMinutes; }
    std::u16string GetBalanceText() const;
    const RECT& GetLinkRect() const { return m_rcLink; }
    const RECT& GetLabelRect() const { return m_rcLabel; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);
    void OnNumberChange();
    void OnEdtKillFocus();
    void OnDial();
    void OnPhone();
    void OnHistory();
    LRESULT OnPhonePickerClosed(WPARAM, LPARAM);
    LRESULT OnCountrySelected(WPARAM index, LPARAM);
    LRESULT OnNumberEnter(WPARAM, LPARAM);

private:
    void InitButtons();
    void LayoutControls();
    void LayoutCreditLine();
    void Paint(HDC dc, const RECT& client);
    // Refreshes the credit line of the phone picker's dialer panel, when it is open.
    void LayoutPickerCredits();

    std::unique_ptr<CCountriesCtrl> m_picker;
    RECT m_rcLink{}, m_rcLabel{};
    CBtnEx m_btnDial, m_btnPhone;
    CEditDial m_edit;
    CCountryBtn m_btnHistory;
    QPointer<CCountriesHistoryDlg> m_historyPopup; // deletes itself
    CObjPtr<CLastDialedNumber> m_picked;
    QPointer<CAddContactsDlg> m_phonePicker; // deletes itself
    bool m_bHandCursor = false;
    bool m_bInNumberChange = false;
    bool m_bReselecting = false;
    DWORD m_nTalkSeconds = 0;
    LONG m_nBalance = 0;
    BitmapCore m_minutesIcon, m_creditsIcon, m_editBack;
    std::u16string m_strMinutes;
};

// Makes the contact-list pane's manual dialer this window (called once at start-up).
void RegisterManualDialer();
