// The sounds page's list: one row per configurable sound with its check box (the sound plays), its
// text and, for a row that plays a file of the user's own, the mark "Customized". Each row owns the
// record of what it showed when it was filled and what it shows now. A right click selects the row
// under the pointer and asks the parent for the row menu. GUI thread only.
#pragma once

#include "guiutils/CheckedListCtrl.h"

#include <memory>
#include <string>
#include <vector>

// Sent by the list to its parent after a right click: show the row menu (wParam 0, lParam 0).
inline constexpr UINT WM_SOUNDS_LIST_MENU = 6029;

class CSoundsListCtrl : public CCheckedListCtrl {
public:
    static constexpr int kRowHeight = 32;
    static constexpr COLORREF kText = RGB(0x44, 0x4B, 0x57), kCustomized = RGB(0xFC, 0x79, 0x0F);

    struct SoundItem {
        bool loadedOn = false;
        int index = 0;
        std::u16string loadedPath; // empty: the built-in sound
        std::u16string currentPath;
        bool IsCustomized() const { return !currentPath.empty(); }
    };

    CSoundsListCtrl();
    ~CSoundsListCtrl() override;

    // A child of `parent` with the id, set up as a single-selection checked list (the page lifts that).
    void Make(win::ui::Window* parent, UINT id);
    // Appends a row and its record; the row, or -1 when it could not be made.
    int AddSound(int index, const std::u16string& text, bool plays, const std::u16string& path);
    // The record of a row, null for none.
    SoundItem* ItemAt(int row) const;
    void RedrawItem(int row);
    // Lets more than one row be selected.
    void AllowMultipleSelection();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void DrawRowContent(HDC dc, int row, const RECT& content) override;
    void ReleaseRow(int row) override;

private:
    std::vector<std::unique_ptr<SoundItem>> m_items;
};
