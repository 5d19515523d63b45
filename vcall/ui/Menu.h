// The pop-up menus of the device buttons, the button that owns and opens one, and the volume slider
// of the audio controller. A menu is a top-level window whose root hangs under its button, so its
// entries' rectangles are in the toolbar's coordinates. GUI thread only.
#pragma once

#include "vcall/ui/Button.h"
#include "vcall/ui/Window.h"

#include <memory>
#include <string>

class DeviceMgr;

namespace VelmoUI {

inline constexpr char16_t kMenuClass[] = u"VELMO_UI_MENU";

// The menu marks (PNG 11223, two frames 20 pixels wide), shared by every menu; the toolbar loads it
// on first use and frees it with itself. Drawing without it draws no mark.
BitmapCore& MenuMarkPicture();
void LoadMenuMarks();
void FreeMenuMarks();

class MenuItem : public Item {
public:
    static constexpr int kMarkOne = 1;   // mark frame 1
    static constexpr int kMarkZero = 2;  // mark frame 0 (over kMarkOne)
    static constexpr int kDisabled = 4;  // grey, no highlight, no click
    static constexpr COLORREF kHighlightFrame = 0x00A6FF;
    static constexpr COLORREF kHighlightFill = 0x343434;
    static constexpr COLORREF kDisabledText = 0x666666;

    MenuItem(HWND host, const std::u16string& id, const std::u16string& text, int flags, IEvents* events);

    void Paint(DCHolder& dc) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonUp(UINT flags, int x, int y) override;

    // The text's width in Tahoma 11 plus 45.
    int MeasureWidth() const;
    bool IsHover() const { return m_hover != 0; }
    int GetFlags() const { return m_flags; }
    const std::u16string& GetText() const { return m_text; }

private:
    int m_flags;
    int m_hover = 0;
    std::u16string m_text;
};

struct MenuItemInfo {
    std::u16string id;
    std::u16string text;
    int flags = 0;
    Item::IEvents* events = nullptr;
};

class Menu : public WindowItem {
public:
    static constexpr int kRowHeight = 24;
    static constexpr int kMinWidth = 240;
    static constexpr COLORREF kFrameColour = 0x989898;

    explicit Menu(const std::u16string& id);

    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;

    void AddItem(MenuItemInfo info);
    // Opens above `anchor` (screen coordinates), left-aligned with it, shifted left to end 15 pixels
    // short of the virtual screen's width when it would pass it. False without a root or a window.
    bool Show(const RECT& anchor, HANDLE instance);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    int m_width = 0;
    int m_height = 0;
};

// A button that opens a menu (picture strip 11212) on release and closes it when an entry is chosen,
// the focus goes, the pointer leaves it pressed (unless held) or the toolbar asks.
class MenuButton : public Button, public Item::IEvents {
public:
    static constexpr WORD kPicture = 11212;

    MenuButton(HWND host, const std::u16string& id, Item::IEvents* events);
    ~MenuButton() override;

    bool HandleMessage(MSG* msg) override;
    void OnKillFocus(HWND focus) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonUp(UINT flags, int x, int y) override;

    virtual bool IsMenuOpen() const;
    virtual void ShowMenu(bool show);
    virtual void FillMenu() = 0;
    virtual std::shared_ptr<Menu> CreateMenu() = 0;

    // Asks the toolbar to show or hide the tip of a device button ("CAMERA", "MIC", "SPK").
    void RequestTooltip(const std::u16string& device, bool show);

    void OnClose() override {}
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}

    const std::shared_ptr<Menu>& GetMenu() const { return m_menu; }

protected:
    // The menu closed and the button back to normal (unless disabled).
    void CloseAndReset();

    std::shared_ptr<Menu> m_menu;
};

// Paints a pop-up of the toolbars double-buffered: black, a 1-pixel 0x989898 frame, then the tree.
void PaintFramedPopup(HDC dc, const RECT& client, Item* root);

// Whether the microphone is adjusted automatically ("MxAutoConfig"; missing counts as on).
bool ReadMicAutoConfig();

// The volume slider of the microphone or the speaker: a track, its fill up to the thumb, and the
// thumb "AUDIO_CONTROLLER_SLIDER" (3 pixels wide).
class Slider : public Item {
public:
    static constexpr char16_t kThumbId[] = u"AUDIO_CONTROLLER_SLIDER";

    Slider(HWND host, const std::u16string& id, IEvents* events, bool isMic);

    void SetPlacement(const RECT& placement) override;
    void Paint(DCHolder& dc) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonUp(UINT flags, int x, int y) override;
    void OnLButtonDown(UINT flags, int x, int y) override;

    void SetValue(int value);
    int GetValue() const { return m_value; }
    void SetDeviceManager(std::shared_ptr<DeviceMgr> mgr) { m_deviceMgr = std::move(mgr); }
    void DragTo(POINT point);
    bool IsThumbVisible() const;
    bool IsDragging() const { return m_dragging; }
    const std::shared_ptr<Button>& Thumb() const { return m_thumb; }

private:
    void PlaceThumb(int x);

    int m_value = 0;
    RECT m_track{};
    bool m_isMic;
    bool m_dragging = false;
    BitmapCore m_fillPicture;
    BitmapCore m_trackPicture;
    std::shared_ptr<Button> m_thumb;
    std::shared_ptr<DeviceMgr> m_deviceMgr;
};

} // namespace VelmoUI
