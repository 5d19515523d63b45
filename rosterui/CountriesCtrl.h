// The country picker that sits beside every number edit of the dialers and the phone book: a flag
// button that drops out the country pop-up, the chosen country's name and its dialing code. The
// picker tells its parent the country chosen (WM_COUNTRY_SELECTED, wParam the index, lParam the
// picker's control id); the free helpers below join a number edit and a picker into a number in
// international form and dial it. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

#include <string>

// The flag button of the picker: a press opens (BN_CLICKED to the parent) or closes (the focus back
// to the button; WM_COUNTRY_SELECTED -1 to the parent when it tells its parent) the pop-up; it draws
// the flag of its country over its state image.
class CCountryBtn : public CBtnEx {
public:
    CCountryBtn();

    void SetCountry(int index) { m_nCountry = index; }
    int GetCountry() const { return m_nCountry; }
    bool IsOpen() const { return m_bOpen; }
    // Back to the closed state and the normal look (the pop-up ended).
    void ResetClosed();

    bool m_bTellParent = false; // WM_COUNTRY_SELECTED -1 to the parent when a press closes
    bool m_bDrawFlag = false;

    DECLARE_MESSAGE_MAP()

protected:
    void DrawButton(HDC dc) override;
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);

    int m_nCountry = 0;
    bool m_bOpen = false;
};

class CCountriesCtrl : public win::ui::Dialog, public CGuiNotifier {
public:
    static constexpr int kButtonId = 2219, kNameId = 2220, kCodeId = 2241;
    static constexpr COLORREF kNoLabelsBack = 0x191919;

    // `parent` hears the choices; `unused` is kept for the owners' call form.
    CCountriesCtrl(COLORREF back, win::ui::Window* parent, bool openBelow, int ctrlId, UINT buttonImage,
                   COLORREF textColour, bool acceptAnyRow, bool markAllRows, bool hideCodeLabel, DWORD unused,
                   bool showLabels);
    ~CCountriesCtrl() override;

    // The picker as a child of the parent given at construction, at `rect`, and shown.
    BOOL Create(const RECT& rect);

    // Selects a country (-1 none) and, with `notify`, tells the parent at once.
    void SetCountry(int index, bool notify);
    int GetSelectedIndex() const { return m_nSelected; }
    std::u16string GetCountryNameText() const { return m_name.GetWindowText(); }
    std::u16string GetDialCodeText() const { return m_code.GetWindowText(); }
    int GetCtrlId() const { return m_nCtrlId; }
    bool IsPopupOpen() const { return m_hPopup != nullptr; }
    HWND GetPopup() const { return m_hPopup; }
    CCountryBtn& GetButton() { return m_button; }
    win::ui::Window& GetNameLabel() { return m_name; }
    win::ui::Window& GetCodeLabel() { return m_code; }
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    LRESULT OnEraseBkgnd(HDC dc);
    void OnMouseMove(UINT flags, POINT pt);
    LRESULT OnSize(WPARAM, LPARAM);
    void OnFlagClicked();
    LRESULT OnCountrySelected(WPARAM, LPARAM);

private:
    void Layout();
    void OpenPopup();
    std::u16string ToolTipText() const;

    COLORREF m_crBack;
    win::ui::Window* m_pParent;
    bool m_bOpenBelow;
    int m_nCtrlId;
    UINT m_nButtonImage;
    COLORREF m_crText;
    bool m_bAcceptAnyRow;
    bool m_bMarkAllRows;
    bool m_bHideCodeLabel;
    bool m_bShowLabels;
    int m_nSelected = -1;
    HWND m_hPopup = nullptr; // by id: the pop-up deletes itself
    CCountryBtn m_button;
    CStaticEx m_name;
    CStaticEx m_code;
    win::ui::ToolTipCtrl m_ToolTip;
};

// Clears the hover and pressed looks of the main contact tree and refreshes the main window's contact
// pane (before a pop-up or a message box takes the pointer); never throws.
void ResetContactListHover();

// The number in international form: a "+" number as it is; a national one behind "+" and the dialing
// code of the picker's country, its leading "0" dropped except for Italy. With `report`, a missing
// country is told in a message box. False when no number was made.
bool MakeInternationalNumber(const std::u16string& number, const CCountriesCtrl& picker, bool report,
                             std::u16string& full);
// The same for a country index (-1 none).
bool MakeInternationalNumber(const std::u16string& number, int countryIndex, bool report, std::u16string& full);
bool MakeInternationalNumberFromEdit(const win::ui::Window& edit, const CCountriesCtrl& picker, bool report,
                                     std::u16string& full);
// Completes the edit's number and dials it (`kind` a PhoneKind); a refused number dials nothing.
void DialNumberFromEdit(const win::ui::Window& edit, const CCountriesCtrl& picker, const std::u16string& name,
                        int kind, bool askToJoin);
// After a country was picked: an empty edit shows its cue; a "+" number gets the country's dialing
// code in place of its own (none known: the cue); other text stays. Then `focus` takes the focus.
void ApplyCountryToNumberEdit(int countryIndex, const std::u16string& cue, win::ui::Window* focus, CEditDial* edit);
