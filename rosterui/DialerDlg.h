// The telephone dialer panel of the add-contacts picker's phone page: a 233-pixel-wide child dialog
// in which a number is typed or keyed beside its country picker, with the calling-credit strip and
// its "Buy credits" and "Rates" links, the save, clear, phone-book, dial and history buttons, and
// below them the keypad or the utilities panel (phone book, dialled numbers, save pane). A call goes
// out through DialNumberFromEdit, which completes the number, places it through the main window and
// records it. The panel lives in its container, CDialerDlgEx. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "model/ExtendedRosterItems.h"
#include "model/GUIUser.h"
#include "rosterui/DialerKeypadDlg.h"
#include "rosterui/DialerPages.h"
#include "runtime/ObjPtr.h"

#include <array>
#include <memory>
#include <string>

class CCountriesCtrl;
class CDialerDlgEx;

class CDialerDlg : public win::ui::Dialog, public CGuiNotifier {
public:
    static constexpr UINT kTemplateId = 16007;
    static constexpr int kWidth = 233;
    enum : int {
        IDC_SAVE_NUMBER = 16014,
        IDC_CLEAR = 16015,
        IDC_PHONE_BOOK = 16016,
        IDC_DIAL = 16017,
        IDC_HISTORY = 16018,
        IDC_NUMBER = 16053,
        IDC_PICKER = 3,
    };
    static constexpr const char16_t* kNumberCue = u"  Enter a phone number";

    CDialerDlg();
    ~CDialerDlg() override;

    // The panel as a child of `parent`, not shown; FALSE when the keypad or the utilities panel could
    // not be made.
    BOOL Create(win::ui::Window* parent);
    void SetContainer(CDialerDlgEx* container) { m_pContainer = container; }

    // Recomputes the balance text and the link rectangles and repaints the credit strip.
    void LayoutCredits();
    // A keypad key: its text replaces the remembered selection or goes in at the remembered insert
    // position, which then moves on by one; the focus goes to the country picker.
    void InsertKeyText(const std::u16string& text);
    // CheckTarget, then an empty edit when no phone item is the target any more.
    virtual void RecheckTarget();
    // Forgets the target when the number on screen is no longer its number.
    void CheckTarget();
    // The cue in an empty number edit, the insert position and selection back to 0.
    void ResetNumberEdit();
    void EnableNumberButtons(bool on);
    // The name and kind (a PhoneKind) the number on screen is dialled with: its target's, or "" and 3.
    std::u16string GetTargetName(int& kind) const;
    bool HasTarget() const { return m_target.contact || m_target.record; }

    // The number's utilities pane: its mode (kNone without a panel) and whether the panel shows.
    int GetUtilsMode() const;
    bool IsUtilsVisible() const;

    CCountriesCtrl* GetPicker() const { return m_picker.get(); }
    CEditDial& GetNumberEdit() { return m_edit; }
    CDialerKeypadDlg& GetKeypad() { return m_keypad; }
    IDialerUtilsPanel* GetUtils() const { return m_utils.get(); }
    CBtnEx* GetButton(int id);
    const std::u16string& GetBalanceText() const { return m_strBalance; }
    const RECT& GetBalanceRect() const { return m_rcBalance; }
    const RECT& GetBuyCreditsRect() const { return m_rcBuyCredits; }
    const RECT& GetRatesRect() const { return m_rcRates; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnShowWindow(WPARAM show, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnLButtonUp(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);

    void OnSaveNumber();
    void OnClear();
    void OnPhoneBookToggle();
    void OnDial();
    void OnHistoryToggle();
    void OnNumberChanged();
    void OnEdtKillFocus();
    LRESULT OnCountrySelectionClosed(WPARAM index, LPARAM);
    LRESULT OnUtilsClosed(WPARAM, LPARAM);
    LRESULT OnNumberEnter(WPARAM, LPARAM);
    LRESULT OnLButtonDownDialerList(WPARAM, LPARAM record);
    LRESULT OnLButtonDownPhoneBookList(WPARAM contact, LPARAM dialNow);

private:
    // What the number on screen belongs to: a contact with one of its phone items, or a dialled-number
    // record, or nothing.
    struct Target {
        CObjPtr<CGUIUser> contact;
        CObjPtr<CGUIUser::CUserExtraData> item;
        CObjPtr<CLastDialedNumber> record;
    };

    void InitButtons();
    void Layout();
    void LayoutContainer();
    // A toggle was clicked: open its pane (mode) or close the utilities panel.
    void ToggleUtils(CBtnEx& toggle, CBtnEx& other, int mode);
    void ShowUtils(bool show);
    void SetNumberText(const std::u16string& text);
    void InvalidateDialCode();
    // The number on screen in international form without messages; empty when it cannot be made.
    std::u16string QuietInternationalNumber() const;
    void DrawFace(HDC dc, const RECT& client);
    void DrawCredits(HDC dc);

    CBtnEx m_btnSave, m_btnClear, m_btnPhoneBook, m_btnDial, m_btnHistory;
    CEditDial m_edit;
    CDialerKeypadDlg m_keypad;
    std::unique_ptr<IDialerUtilsPanel> m_utils;
    CDialerDlgEx* m_pContainer = nullptr;
    std::unique_ptr<CCountriesCtrl> m_picker;
    Target m_target;
    std::u16string m_strBalance;
    bool m_bLowCredit = false;
    RECT m_rcBalance{}, m_rcBuyCredits{}, m_rcRates{};
    int m_nInsertPos = 0, m_nSelStart = 0, m_nSelEnd = 0;
    BitmapCore m_top, m_band, m_bottom, m_numberArea, m_paneIcons, m_kindIcons;
    std::unique_ptr<BitmapCore> m_creditIcon, m_lowCreditIcon;
};
