// The country drop-down list (`CComboBoxFlags`: each item's data is a country table index, drawn as its
// translated name with its flag) and the language list built on it (`CComboBoxLang`: item data a
// position among the selectable languages). With its skin picture the closed box is drawn on the
// skin's cell (the pressed cell while the button is held) with the selection's name and flag; without
// it the box draws the selection through DrawItem. Typing a character selects the next item whose
// shown name begins with it, wrapping round, and clears the selection when none does; the parent hears
// WM_COMBO_CLOSEUP when the list closes. GUI thread only.
#pragma once

#include "guiutils/ComboBoxSkin.h"

#include <string>

class CComboBoxFlags : public CComboBoxSkin {
    DECLARE_MESSAGE_MAP()
public:
    // Item data of no country: drawn as "<All countries>" when show all is set.
    static constexpr int kAllCountries = 300;
    // The closed box's skin: five cells, the third while the button is held.
    static constexpr UINT kSkinPicture = 2344;
    static constexpr int kSkinCells = 5;

    CComboBoxFlags();

    // Selects the first item whose data is `country`; with none, -1 clears the selection and any other
    // value leaves it.
    void SetSelByIndex(int country);
    void SetShowAll(bool showAll) { m_bShowAll = showAll; }
    // The text an item of this data shows.
    virtual std::u16string ShownName(LPARAM data) const;
    bool IsSkinned() const { return m_bSkinned; }

    BOOL PreTranslateMessage(MSG* msg) override;

    // List item colours (COLORREF): normal, disabled, focused (skinned).
    static constexpr COLORREF kBack = 0xFFFFFF, kText = 0x000000, kDisabledBack = 0xD8E9EC,
                              kDisabledText = 0x99A8AC, kFocusBack = 0xF99837, kFocusText = 0xFFFFFF;

protected:
    virtual bool HasFlags() const { return true; }
    // The name given in the method's exception log.
    virtual const char16_t* DrawItemName() const { return u"CComboBoxFlags::DrawItem"; }
    virtual const char16_t* TypeAheadName() const { return u"CComboBoxFlags::PreTranslateMessage"; }
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw) override;
    void OnCloseUp() override;
    // The skinned look (the skin picture loaded) or the plain one.
    void UseSkin(bool skinned);

    bool m_bShowAll = false;
    bool m_bSkinned = false;
    BitmapCore m_Skin;

private:
    void OnPaint();
    void TypeAhead(char16_t typed);
};

class CComboBoxLang : public CComboBoxFlags {
public:
    // Adds the language's shown name, its item 15 pixels high, and answers the new item's index; the
    // first translated "English" is stored as "<English" so that the sorted list puts it first.
    int AddLanguage(const std::u16string& name);
    std::u16string ShownName(LPARAM data) const override;

protected:
    bool HasFlags() const override { return false; }
    const char16_t* DrawItemName() const override { return u"CComboBoxLang::DrawItem"; }
    const char16_t* TypeAheadName() const override { return u"CComboBoxLang::PreTranslateMessage"; }

private:
    bool m_bEnglishAdded = false;
};
