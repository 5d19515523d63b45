// The country drop-down list (`CComboBoxFlags`: each item's data is a country table index, drawn as its
// translated name with its flag) and the language list built on it (`CComboBoxLang`: item data a
// position among the selectable languages). Typing a character selects the next item whose shown name
// begins with it, wrapping round, and clears the selection when none does; the parent hears
// WM_COMBO_CLOSEUP when the list closes. GUI thread only.
#pragma once

#include "platform/ui/ComboBox.h"

#include <string>

class CComboBoxFlags : public win::ui::ComboBox {
    DECLARE_MESSAGE_MAP()
public:
    // Item data of no country: drawn as "<All countries>" when show all is set.
    static constexpr int kAllCountries = 300;

    CComboBoxFlags();

    // Selects the first item whose data is `country`; with none, -1 clears the selection and any other
    // value leaves it.
    void SetSelByIndex(int country);
    void SetShowAll(bool showAll) { m_bShowAll = showAll; }
    // The text an item of this data shows.
    virtual std::u16string ShownName(LPARAM data) const;

    BOOL PreTranslateMessage(MSG* msg) override;

    // List item colours (COLORREF): normal, disabled, focused.
    static constexpr COLORREF kBack = 0xFFFFFF, kText = 0x000000, kDisabledBack = 0xD8E9EC,
                              kDisabledText = 0x99A8AC, kFocusBack = 0xF99837, kFocusText = 0xFFFFFF;

protected:
    virtual bool HasFlags() const { return true; }
    LRESULT OnDrawItem(WPARAM, LPARAM lParam);
    LRESULT OnCloseUp(WPARAM, LPARAM);

    bool m_bShowAll = false;
};

class CComboBoxLang : public CComboBoxFlags {
public:
    // Adds the language's shown name and answers the new item's index; the first translated "English"
    // is stored as "<English" so that the sorted list puts it first.
    int AddLanguage(const std::u16string& name);
    std::u16string ShownName(LPARAM data) const override;

protected:
    bool HasFlags() const override { return false; }

private:
    bool m_bEnglishAdded = false;
};
