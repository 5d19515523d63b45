// The items of the in-call toolkit: a tree of rectangles that paint themselves and hear the mouse,
// owned by their parents, each knowing its window and the sink that hears its clicks. Items are found
// again among their siblings by string id (ASCII case does not matter). GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/gdi/Gdi.h"
#include "vcall/AlertsMgr.h"

#include <memory>
#include <string>
#include <vector>

class CDCEx;

namespace VelmoUI {

using StyledText = TextInfo;

// A borrowed DC for the items' painting.
using DCHolder = CDCEx;

// Whether `point` lies in `rect` (right and bottom edges outside).
bool RectContains(const RECT& rect, POINT point);
// Case-blind over ASCII letters only.
bool SameIdAscii(const std::u16string& a, const std::u16string& b);

class Item {
public:
    class IEvents {
    public:
        virtual ~IEvents() = default;
        virtual void OnClose() = 0;
        virtual void OnItemClick(const std::u16string& id, POINT point) = 0;
        virtual void OnLinkClick(int linkId) { (void)linkId; }
    };

    Item(HWND host, const std::u16string& id, IEvents* events);
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    virtual void SetPlacement(const RECT& placement);
    virtual void SetHostWindow(HWND host);
    virtual void SetCompact();
    virtual void SetParent(Item* parent);
    virtual void UpdateLayout();
    virtual Item* GetParent() const { return m_parent; }
    virtual bool HandleMessage(MSG* msg);
    virtual void Paint(DCHolder& dc);
    virtual void OnKillFocus(HWND focus);
    virtual void OnMouseMove(UINT flags, int x, int y);
    virtual void OnLButtonUp(UINT flags, int x, int y);
    virtual void OnLButtonDown(UINT flags, int x, int y);
    virtual void OnLButtonDblClk(UINT flags, int x, int y);

    // Appends `child` and makes this item its parent; its host and layout are left to the caller.
    void AddChild(const std::shared_ptr<Item>& child);
    // The first direct child of that id (ASCII case-blind); empty when none.
    std::shared_ptr<Item> FindChild(const std::u16string& id) const;
    // Depth first over the children, visible or not.
    bool HitTestChildren(POINT point) const;
    bool HitTest(POINT point) const { return Contains(point) || HitTestChildren(point); }
    bool Contains(POINT point) const { return RectContains(m_rect, point); }
    POINT LocalToRoot(POINT point) const;
    POINT ToItem(POINT point) const { return POINT{point.x - m_rect.left, point.y - m_rect.top}; }
    void SetHold(bool hold);

    bool GetHold() const { return m_hold != 0; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    const std::u16string& GetId() const { return m_id; }
    const RECT& GetPlacement() const { return m_placement; }
    const RECT& GetRect() const { return m_rect; }
    HWND GetHost() const { return m_host; }
    bool IsCompact() const { return m_compact != 0; }
    const std::vector<std::shared_ptr<Item>>& GetChildren() const { return m_children; }
    IEvents* GetEvents() const { return m_events; }
    void ClearChildren();
    // False only for a button in its disabled state.
    virtual bool IsEnabled() const { return true; }
    // Removes the last child (a pop-up's root added last).
    void RemoveLastChild();
    // Removes that child wherever it stands.
    void RemoveChild(const std::shared_ptr<Item>& child);

    // Repaints the placement on the host (erase requested).
    void InvalidatePlacement() const;

protected:
    bool m_visible = false;
    int32_t m_compact = 0;
    int32_t m_hold = 0;
    RECT m_placement{};
    RECT m_rect{};
    HWND m_host = nullptr;
    Item* m_parent = nullptr;
    std::u16string m_id;
    IEvents* m_events = nullptr;
    std::vector<std::shared_ptr<Item>> m_children;
};

// The width of an item's placement, which the window controllers lay out by.
inline int PlacedWidth(const Item& item) { return item.GetPlacement().right - item.GetPlacement().left; }

// A picture loaded by its PNG number, centred in the placement (from the left edge when wider).
class ImageItem : public Item {
public:
    ImageItem(HWND host, const std::u16string& id, IEvents* events, WORD pictureId);

    // Another picture; the placement takes its size. No layout, no repaint.
    virtual void SetImage(WORD pictureId);
    void Paint(DCHolder& dc) override;
    // Exchanges the pictures and makes the placement 80 x 30.
    void TakePicture(BitmapCore& other);
    const BitmapCore& Picture() const { return m_picture; }

protected:
    BitmapCore m_picture;
};

// A styled text, optionally a link (the hand cursor over it).
class TextItem : public Item {
public:
    static constexpr int kMaxWidth = 185;

    TextItem(HWND host, const std::u16string& id, IEvents* events);

    // Stores the link id and the style; with `autoSize` the placement takes the text's size,
    // wrapped at 185 pixels. No layout, no repaint.
    void SetText(bool autoSize, int linkId, StyledText style);
    void SetHostWindow(HWND host) override;
    void Paint(DCHolder& dc) override;
    void OnMouseMove(UINT flags, int x, int y) override;

    int GetLinkId() const { return m_linkId; }
    const StyledText& GetStyle() const { return m_style; }

private:
    StyledText m_style;
    int m_linkId = -1;
};

} // namespace VelmoUI
