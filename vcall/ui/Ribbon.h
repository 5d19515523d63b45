// The call window's ribbon: a pinned strip of top buttons ("Add to call", "View", "Actions",
// "Resolution", "Admin") whose menus open as a second strip of icon entries right under it. An entry
// press reaches the call window as WM_CALLUI_RIBBON_ITEM with the text "RIBBON_ITEM_" + entry id.
// Each top button keeps which of its entries are disabled or checked, so states set while its menu is
// closed show at the next opening. GUI thread only.
#pragma once

#include "vcall/ui/PinnedWindow.h"

#include <memory>
#include <string>
#include <vector>

namespace VelmoUI {

inline constexpr char16_t kRibbonId[] = u"VELMO_UI_RIBBON";
inline constexpr char16_t kRibbonAddToCall[] = u"VELMO_UI_RIBBON_BTN_ITEM_ADD_TO_CALL";
inline constexpr char16_t kRibbonView[] = u"VELMO_UI_RIBBON_BTN_ITEM_VIEW";
inline constexpr char16_t kRibbonActions[] = u"VELMO_UI_RIBBON_BTN_ITEM_ACTIONS";
inline constexpr char16_t kRibbonVideoSettings[] = u"VELMO_UI_RIBBON_BTN_ITEM_VIDEO_SETTINGS";
inline constexpr char16_t kRibbonModeration[] = u"VELMO_UI_RIBBON_BTN_ITEM_MODERATION";
// The id of an entry's button (and the text the call window gets) is this prefix and the entry id.
inline constexpr char16_t kRibbonItemPrefix[] = u"RIBBON_ITEM_";

// One top button; `checked` means its menu is open. Entry ids compare exactly.
class RibbonBtn : public ClickableButton {
public:
    static constexpr WORD kPicture = 11239;

    RibbonBtn(HWND host, const std::u16string& id, IEvents* events, const std::u16string& caption);

    bool IsItemChecked(const std::u16string& entryId) const;
    bool IsItemEnabled(const std::u16string& entryId) const;
    void SetItemEnabled(const std::u16string& entryId, bool enabled);
    void SetItemChecked(const std::u16string& entryId, bool checked);

private:
    std::vector<std::u16string> m_disabledIds;
    std::vector<std::u16string> m_checkedIds;
};

class Ribbon;

// The open menu strip: a child of the ribbon's parent window, 36 pixels high under the ribbon.
class RibbonItem : public WindowItem, public Item::IEvents {
public:
    static constexpr WORD kEntryPicture = 11241;
    static constexpr COLORREF kDisabledText = 0x6D6D6D;
    static constexpr COLORREF kLineColour = 0x989898;
    static constexpr int kIconSize = 24;

    struct RibbonItemInfo {
        int32_t Image = 0;
        int32_t ImageDisabled = 0;
        bool Checked = false;
        bool Enabled = true;
        RECT Rect{};
        std::u16string Caption;
        std::u16string Id;
    };
    using Entries = std::vector<std::shared_ptr<RibbonItemInfo>>;

    RibbonItem(Ribbon* owner, const Entries& entries, Item::IEvents* events, std::shared_ptr<BitmapCore> icons);

    void SetEntries(const Entries& entries);
    std::shared_ptr<RibbonItemInfo> FindEntry(const std::u16string& entryId) const;
    void SetEntryEnabled(const std::u16string& entryId, bool enabled);
    void SetEntryChecked(const std::u16string& entryId, bool checked);
    void RedrawEntry(const std::u16string& entryId);
    bool Create(const RECT& rect, HWND parent, HANDLE instance);
    const Entries& GetEntries() const { return m_entries; }
    std::shared_ptr<ClickableButton> EntryButton(const std::u16string& entryId) const;

    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;

    void OnClose() override {}
    void OnItemClick(const std::u16string& id, POINT point) override;

private:
    void CreateEntryButtons();
    void LayoutEntries();
    void OnMouseMove(int x, int y);

    Ribbon* m_owner;
    std::shared_ptr<BitmapCore> m_icons;
    Entries m_entries;
};

class Ribbon : public PinnedWindow {
public:
    static constexpr WORD kBackground = 11240;
    static constexpr WORD kIconStrip = 11242;
    static constexpr COLORREF kOpenLine = 0x989898;
    static constexpr COLORREF kLine = 0x737373;
    static constexpr int kStripTop = 54;
    static constexpr int kStripHeight = 36;

    Ribbon(const std::u16string& id, bool pinned);
    ~Ribbon() override;

    // Over `rect` of the parent's client area (the call window passes the body's top 29 pixels).
    bool Create(const RECT* rect, DWORD style, HWND parent, HANDLE instance);
    void SetItemEnabled(const std::u16string& buttonId, const std::u16string& entryId, bool enabled);
    void SetItemChecked(const std::u16string& buttonId, const std::u16string& entryId, bool checked);
    void SetRecording(bool recording);
    void SetBroadcasting(bool broadcasting);
    bool IsBroadcasting() const { return m_broadcasting; }
    void OpenMenu(const std::u16string& buttonId);
    // Every top button back to unpressed (the call window, before it runs a chosen entry).
    void ResetButtons();

    void CloseMenu() override;
    bool IsMenuOpen() override;
    bool HitTest(POINT point) override;

    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;
    void RefreshTexts() override;
    void OnMouseMove(UINT flags, int x, int y) override;

    void OnItemClick(const std::u16string& id, POINT point) override;

    const std::shared_ptr<RibbonItem>& GetMenu() const { return m_menu; }
    std::shared_ptr<RibbonBtn> FindButton(const std::u16string& id) const;
    // The icon strip every ribbon and open strip of the process shares; null when none is alive.
    static std::shared_ptr<BitmapCore> SharedIconStrip();

private:
    void CreateButtons();
    RibbonItem::Entries BuildEntries(const RibbonBtn& button) const;
    void ApplyToggleEntry(const std::u16string& entryId, bool on);
    // The button's list and the open strip: the disabled state (`enabledState`) or the checked one.
    void SetItemState(const std::u16string& buttonId, const std::u16string& entryId, bool enabledState, bool on);

    BitmapCore m_background;
    std::shared_ptr<RibbonItem> m_menu;
    bool m_recording = false;
    bool m_broadcasting = false;
    std::shared_ptr<BitmapCore> m_icons;
    // The top button whose entries the strip shows.
    std::u16string m_openButton;
};

} // namespace VelmoUI
