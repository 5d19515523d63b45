// The base of the settings pages: a child dialog of the settings window that fixes a page's life
// (create, fill, track changes, validate, save, follow sign-in and language), paints the common page
// frame with the page's icon and title, hands the page's error text to the window and sends the
// page's settings events to the main window through the window's subject. GUI thread only.
#pragma once

#include "guiutils/GdiWrappers.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "runtime/Observer.h"

#include <string>
#include <string_view>

class CSettingsDlg;

// Sent by a page to itself: show m_sErrorText through the settings window.
inline constexpr UINT WM_SETTINGS_PAGE_ERROR = 6027;

class CSettingsPageBase : public win::ui::Dialog, public CGuiNotifier {
public:
    // The page of `owner` (its parent; null: a page without a settings window, which sends nothing).
    // The title is translated by the caller, once; the icon is a PNG resource (0: none).
    CSettingsPageBase(UINT templateId, CSettingsDlg* owner, int pageId, std::u16string title, UINT iconId);
    ~CSettingsPageBase() override;

    // Makes the page's window (a child of the owner, hidden) and runs OnInitDialog; false when it
    // could not be made.
    bool Create();

    // ---- the page's operations, in slot order ----
    // Window: on leaving the page and on Save for the current page. Pages set m_bModified, then clear
    // it only when every control equals its loaded value.
    virtual void UpdateModifiedFlag() {}
    // Window: before the page is left, and first in Save for the current page. A page that refuses
    // sets m_sErrorText, posts WM_SETTINGS_PAGE_ERROR to itself and answers false.
    virtual bool CanLeavePage() { return true; }
    // Window's Save, for every modified page, before any page is saved; the same protocol.
    virtual bool ValidateChanges() { return true; }
    // Window's Save, for every modified page: writes the settings and sends the events.
    virtual void PageSaveChanges() = 0;
    // OnInitDialog: fills the controls and remembers the loaded values.
    virtual void LoadSettings() = 0;
    // CSettingsDlg::SetSignedIn: the per-user controls on (OnSignedIn) or off (OnSignedOut).
    virtual void OnSignedIn() = 0;
    virtual void OnSignedOut() = 0;
    // OnInitDialog: fonts, limits, images.
    virtual void InitControls() = 0;
    // OnInitDialog and every language change.
    virtual void SetTexts() = 0;
    // OnInitDialog and every WM_SIZE once initialised.
    virtual void LayoutControls() = 0;
    // WM_ERASEBKGND: the common frame (client area, framed box, title icon and title).
    virtual void DrawPage(HDC dc);

    // Notifies the event through the owner's subject, synchronously: when this returns the main window
    // has handled it and a question's answers are in it. The reference taken for the call is released
    // afterwards, so an event that nobody holds is freed here. Without an owner nothing is sent.
    void SendSettingsEvent(CEvtBase* event);

    int GetPageId() const { return m_nPageId; }
    UINT GetTemplateId() const { return m_nTemplateId; }
    const std::u16string& GetTitle() const { return m_strTitle; }
    CSettingsDlg* GetOwner() const { return m_pOwner; }
    bool IsModified() const { return m_bModified; }
    bool IsInitialised() const { return m_bInitialised; }
    const std::u16string& GetErrorText() const { return m_sErrorText; }

    // The layout columns of the client area: the left margin, the indented column, the right edge.
    int LeftColumn() const { return m_nLeft; }
    int IndentColumn() const { return m_nIndent; }
    int RightEdge() const { return m_nRight; }

    // The page frame's colours (COLORREF), and the pages' separator lines.
    static constexpr COLORREF kBackground = RGB(0xF7, 0xF8, 0xF9), kOutline = RGB(0x9C, 0xAA, 0xB9),
                              kTitleText = RGB(0x44, 0x4B, 0x57), kDisabledEdit = RGB(0xF0, 0xF1, 0xF3),
                              kSeparator = RGB(0xDF, 0xE3, 0xE8);
    // The framed box starts this far below the top of the client area.
    static constexpr int kFrameTop = 47;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    // Enter does nothing; Escape closes the whole settings window without saving.
    void OnOK() override {}
    void OnCancel() override;
    // The language changed: the texts again (the title keeps the language it was built in).
    void OnLangChanged() override;

    // What the pages draw over the frame: a heading (bold) or a text of "Arial" 11 in the title colour,
    // the message id translated, in `box`; a separator line from the left column to the right edge.
    void DrawPageText(HDC dc, std::u16string_view english, const RECT& box, bool bold,
                      UINT format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX) const;
    void DrawSeparator(HDC dc, int y) const;
    // A setting group as a page reads it: its defaults, then what is stored.
    template <class Group>
    static Group LoadedGroup()
    {
        Group group;
        group.Reset();
        group.Load();
        return group;
    }
    // Puts a control of the page at the client rectangle (left, top)-(right, bottom).
    static void PlaceControl(win::ui::Window& control, int left, int top, int right, int bottom);

    bool m_bModified = false;
    std::u16string m_sErrorText;

private:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnSize();
    LRESULT OnCtlColor(HDC dc, HWND control);
    // WM_SETTINGS_PAGE_ERROR: m_sErrorText and the page to CSettingsDlg::ShowPageError.
    void OnShowError();

    CSettingsDlg* const m_pOwner;
    const int m_nPageId;
    const UINT m_nTemplateId;
    const std::u16string m_strTitle;
    BitmapCore m_TitleIcon;
    bool m_bInitialised = false;
    int m_nLeft = 12, m_nIndent = 47, m_nRight = 0;
    GdiTBrush m_WhiteBrush{RGB(0xFF, 0xFF, 0xFF)};
    GdiTBrush m_DisabledEditBrush{kDisabledEdit};
};
