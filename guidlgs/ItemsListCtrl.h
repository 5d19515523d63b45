// The recipient list of the add-mobile and e-mail recipients dialogs: a report list without header,
// fixed rows 18 pixels high and the selection always shown, painted whole on erase-background
// (alternating row colours, a framed selection, a row icon the owner loads, then a name and a second
// value). A row is either a contact (the e-mail dialog) or an entry text "name;number" (the mobile
// dialog); the list holds a reference to each contact and owns each entry text until its row goes.
// Ctrl+A, Enter and Delete are posted to the parent as WM_LISTCTRL_KEY 0, 1 and 2. GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "model/GUIUser.h"
#include "platform/ui/ListCtrl.h"

#include <list>
#include <string>

class CItemsListCtrl : public win::ui::ListCtrl {
public:
    enum class Entries { kContacts, kTexts };
    enum Key : WPARAM { kKeySelectAll = 0, kKeyEnter = 1, kKeyDelete = 2 };
    static constexpr int kRowHeight = 18;
    static constexpr COLORREF kOddRow = 0xF5F5F5, kSelectedRow = 0xF7F1E4, kSelectedFrame = 0xEDDAAA;

    explicit CItemsListCtrl(Entries kind);
    ~CItemsListCtrl() override;

    // A child of `parent` at `rect`, shown.
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id);
    // The 16 x 16 icon drawn at the start of every row; false when the picture did not load.
    bool LoadRowIcon(UINT pngId);
    const BitmapCore& RowIcon() const { return m_icon; }

    // Appends a row at the end; its index, or -1 for a list of the other kind.
    int AppendText(const std::u16string& entry);
    int AppendContact(CGUIUser* contact);
    // The row's entry text / contact; empty / null for no such row or the other kind.
    std::u16string TextAt(int row) const;
    CGUIUser* ContactAt(int row) const;
    // The two values a row shows: a contact's display name and user name, an entry text's first two
    // ';'-separated tokens.
    void RowValues(int row, std::u16string& name, std::u16string& second) const;
    // Every row selected (redrawing off meanwhile).
    void SelectAll();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void PaintAll(HDC dc);
    void DrawRow(HDC dc, int row);
    void Forget(LPARAM data);

    Entries m_kind;
    BitmapCore m_icon;
    std::list<std::u16string> m_texts; // the entry texts the rows point at
};
