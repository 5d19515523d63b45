// The contact picker of the phone-entry dialogs: an editable combo box of the user's account contacts
// with a roster subscription. Empty, it lists them all and its field reads the cue "Enter/Select a
// name"; typing lists the contacts whose shown name begins with the typed text (case-blind) and drops
// the list down; typing over the cue replaces it. A contact reads "name (user)" unless its shown name is
// its user name. Each item's data is an owned copy of its contact's user name (GetItemUserName). The
// parent hears WM_CONTACTS_CHANGED when the list was refilled or searched and WM_COMBO_CLOSEUP when
// the list closes and for the Up and Down keys. Contacts are looked up through the main window
// (IMainDlgHost). GUI thread only.
#pragma once

#include "guiutils/ComboBoxExt.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CComboBoxContacts : public CComboBoxExt {
    DECLARE_MESSAGE_MAP()
public:
    // To the parent (wParam 0, lParam 0): the list was refilled or searched.
    static constexpr UINT WM_CONTACTS_CHANGED = 0x107F;

    CComboBoxContacts();
    ~CComboBoxContacts() override;

    // Every subscribed account contact of the contact list, from its last to its first; the field shows
    // the cue.
    void FillContacts();
    // No items and no filter.
    void Clear();
    // Adds the contact's text, the list widened to show it; answers the item's index.
    int AddContact(const std::u16string& userName);
    // "name (user)", or the user name when the contact is unknown or its shown name is the user name.
    std::u16string GetDisplayText(const std::u16string& userName);
    // Whether the contact's shown name begins with `typed`, case-blind; an unknown contact never does.
    bool Matches(const std::u16string& userName, const std::u16string& typed);
    // The user name an item stands for ("" for no item).
    std::u16string GetItemUserName(int index) const;
    const std::u16string& GetFilter() const { return m_strFilter; }
    // The cue in the UI language.
    static std::u16string CueText();

    BOOL PreTranslateMessage(MSG* msg) override;

private:
    LRESULT OnReflectedCommand(WPARAM wParam, LPARAM);
    void Search();
    void OnCloseUp();
    void NotifyChanged();

    std::map<std::u16string, std::u16string> m_mapDisplayTexts; // user name -> text shown
    std::map<std::u16string, int> m_mapKnownContacts;           // offered at the last fill
    std::u16string m_strFilter;
    std::vector<std::unique_ptr<std::u16string>> m_userNames; // the items' data
};
