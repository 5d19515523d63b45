// The drop-down list of free user ids that the sign-up dialog offers when the chosen id is taken: a
// dark list under a blue "Suggestions" header, attached by its top right corner to a point of the
// owner. A click on a suggestion makes it the chosen id; every click tells the parent with
// WM_ID_SUGGESTION_CHOSEN. Losing the focus hides it. The owner makes it with `new` and
// CreateModeless; the window deletes itself when it is destroyed. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <string>
#include <vector>

inline constexpr UINT WM_ID_SUGGESTION_CHOSEN = 0x10C5;

class CVelmoIdSuggestDlg : public win::ui::Dialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8001;
    static constexpr int kRowHeight = 23, kExtraHeight = 13, kExtraWidth = 20, kTextLeft = 10, kFontHeight = 13;
    static constexpr COLORREF kBack = RGB(52, 52, 53), kHeader = RGB(0, 158, 248), kHover = RGB(77, 79, 79);

    explicit CVelmoIdSuggestDlg(win::ui::Window* parent = nullptr);

    // Filled by the owner before ShowAt.
    std::vector<std::u16string> m_aSuggestions;

    // Shows the list sized to its suggestions, its top right corner at `anchor` (screen coordinates),
    // raised above the other windows (not kept on top).
    void ShowAt(POINT anchor);
    // Follows the owner: the same size, the top right corner at `anchor`.
    void MoveTo(POINT anchor);

    const std::u16string& GetChosenId() const { return m_strChosenId; }
    // The row under the mouse: -1 none, 0 the header, i the suggestion i - 1.
    int GetHoverRow() const { return m_nHoverRow; }

protected:
    BOOL OnInitDialog() override;
    void OnPaint();
    BOOL OnEraseBkgnd(HDC) { return TRUE; }
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    void PostNcDestroy() override;
    // Enter and Escape end nothing: the list lives as long as its owner.
    void OnOK() override {}
    void OnCancel() override {}

private:
    LRESULT OnLoseFocus(WPARAM, LPARAM);
    LRESULT OnActivate(WPARAM state, LPARAM);
    int RowHeight() const;
    void LoseFocus();

    std::u16string m_strChosenId;
    POINT m_anchor{};
    int m_nHoverRow = -1;
};
