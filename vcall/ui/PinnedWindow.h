// Auto-hiding tool windows (the call window's ribbon): shown when the pointer comes near, hidden a
// few seconds after it has gone, unless pinned with the pin button in the window's corner. GUI
// thread only; the hide check runs on the window's own timer.
#pragma once

#include "vcall/ui/Button.h"
#include "vcall/ui/Window.h"

#include <limits>
#include <memory>
#include <string>

namespace VelmoUI {

inline constexpr char16_t kPinButtonId[] = u"VELMO_UI_PINNED_WINDOW_BTN_PIN";

// The pin: strip 11237 while pinned, 11238 otherwise; a press flips it.
class PinButton : public Button, public Item::IEvents {
public:
    static constexpr WORD kPinnedPicture = 11237;
    static constexpr WORD kUnpinnedPicture = 11238;

    PinButton(HWND host, const std::u16string& id, Item::IEvents* events);

    void Paint(DCHolder& dc) override;
    void OnLButtonDown(UINT flags, int x, int y) override;
    void OnMouseMove(UINT flags, int x, int y) override;

    bool IsPinned() const { return m_pinned; }
    void SetPinned() { m_pinned = true; }

    void OnClose() override {}
    void OnItemClick(const std::u16string&, POINT) override {}
    void OnLinkClick(int) override {}

private:
    bool m_pinned = false;
    BitmapCore m_unpinnedPicture;
};

class PinnedWindow : public WindowItem, public Item::IEvents {
public:
    static constexpr UINT_PTR kHideTimer = 6;
    static constexpr UINT kHideCheckMs = 3000;
    static constexpr UINT kPinTip = 12;

    PinnedWindow(const std::u16string& rootId, bool pinnedAtStart);
    ~PinnedWindow() override;

    bool NoActivate() override { return false; }
    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;
    virtual void RefreshTexts();
    virtual void OnMouseMove(UINT flags, int x, int y);
    virtual void CloseMenu() = 0;
    virtual bool HitTest(POINT point) = 0;
    virtual bool IsMenuOpen() = 0;

    bool IsPinned() const;
    // Shows the window and starts the hide check, unless the pointer has not moved since it hid.
    void Reveal();
    // Hides it unless pinned.
    void Hide();
    // Kind 12 only: the pin button's tip.
    void ShowTooltip(UINT kind, bool show);

    void OnClose() override {}
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}

    const std::shared_ptr<ToolTip>& GetToolTip() const { return m_toolTip; }
    POINT GetLastCursor() const { return m_lastCursor; }

protected:
    // The timer's check: hides the window when the pointer is away from it and no menu is open.
    void CheckHide();
    std::shared_ptr<PinButton> FindPin() const;
    static std::u16string PinText(bool pinned);

    // Where the pointer rested when the window last hid; no point before the first hide, so the first
    // reveal is never taken for one under a resting pointer (a pointer that never moved sits at 0,0).
    POINT m_lastCursor{std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::min()};
    int m_hitOffset = 0;
    bool m_pinnedAtStart;
    std::shared_ptr<ToolTip> m_toolTip;
};

} // namespace VelmoUI
