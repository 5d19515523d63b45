// Balloons: small borderless pop-ups with a rounded body and an arrow pointing down at the toolbar
// item that owns them, holding an icon, a message, a link line, an extra line and a close button.
// The timed balloon closes itself after a while (later, while the pointer rests on it); the alert
// balloon pages through the alerts. The owner keeps the balloon, hangs its root under itself and
// destroys it when asked to close it. GUI thread only.
#pragma once

#include "vcall/AlertsMgr.h"
#include "vcall/ui/Button.h"
#include "vcall/ui/Window.h"

#include <QRegion>

#include <memory>

namespace VelmoUI {

inline constexpr char16_t kBalloonClass[] = u"VELMO_UI_BALLOON";
inline constexpr char16_t kBalloonCloseBtn[] = u"BALLOON_CLOSE_BTN";
inline constexpr char16_t kBalloonText[] = u"BALLOON_TEXT";
inline constexpr char16_t kBalloonTextExtra[] = u"BALLOON_TEXT_EXTRA";
inline constexpr char16_t kBalloonImage[] = u"BALLOON_IMAGE";
inline constexpr char16_t kBalloonLink[] = u"BALLOON_LINK";
inline constexpr char16_t kAlertPrevBtn[] = u"ALERT_PREV_BTN";
inline constexpr char16_t kAlertNextBtn[] = u"ALERT_NEXT_BTN";
inline constexpr char16_t kAlertNum[] = u"ALERT_NUM";

class BalloonWindow : public WindowItem, public Item::IEvents {
public:
    static constexpr COLORREF kFrameColour = 0x00A6FF;
    static constexpr int kArrowHeight = 10;

    // `owner` hears the close requests and the clicks of the content.
    explicit BalloonWindow(Item::IEvents* owner);

    bool NoActivate() override { return true; }
    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;
    virtual void SetContent(std::shared_ptr<AlertInfo> content, bool startTimer) = 0;
    virtual SIZE GetSize() const { return SIZE{250, 110}; }
    virtual void RequestClose();
    virtual bool BuildContent();

    // Opens pointing at `anchor` (screen), to the right unless that passes the screen or `bounds`
    // (the owner's window, screen coordinates). False when either is missing or the window cannot
    // be made.
    bool Show(const POINT* anchor, const RECT* bounds, HANDLE instance);
    int GetLinkId() const;
    const RECT& GetWindowRect() const { return m_windowRect; }
    const QRegion& GetRegion() const { return m_region; }
    const AlertInfo& GetContent() const { return m_content; }

    void OnClose() override {}
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}

protected:
    void PaintBalloon(HDC dc);

    int m_closeTop = 11;
    RECT m_windowRect{};
    QRegion m_region;
    AlertInfo m_content;
};

class BalloonTimer : public BalloonWindow {
public:
    BalloonTimer(Item::IEvents* owner, UINT timeout);
    ~BalloonTimer() override;

    bool HandleMessage(MSG* msg) override;
    void OnSize(UINT type, int width, int height) override;
    void SetContent(std::shared_ptr<AlertInfo> content, bool startTimer) override;
    SIZE GetSize() const override { return SIZE{250, 110}; }
    bool BuildContent() override;
    virtual void Layout() { Layout(0); }

    UINT_PTR GetTimerId() const { return m_timerId; }
    bool IsExpired() const { return m_expired; }
    bool IsHovered() const { return m_hovered; }

protected:
    void Layout(int shift);
    // The time is up: closes unless the pointer rests on the balloon.
    void TimerProc();
    // Hangs a new item of the content under the root.
    template <typename T> std::shared_ptr<T> AddContent(std::shared_ptr<T> item, bool visible)
    {
        item->SetVisible(visible);
        m_root->AddChild(item);
        return item;
    }

    UINT m_timeout;
    UINT_PTR m_timerId = 0;
    bool m_shown = false;
    bool m_expired = false;
    bool m_hovered = false;
};

class BalloonAlertWindow : public BalloonTimer {
public:
    static constexpr UINT kTimeout = 30000;

    explicit BalloonAlertWindow(Item::IEvents* owner);

    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void SetContent(std::shared_ptr<AlertInfo> content, bool startTimer) override;
    SIZE GetSize() const override { return SIZE{250, 110}; }
    bool BuildContent() override;
    void Layout() override;
    // Alert `position` (from 1) of `count`: the number and the paging buttons show for more than one.
    void SetPage(int position, int count);
};

// The owner's side of a balloon, for a toolbar item that shows one: it opens the balloon hung under
// the item, turns a click on the balloon's link into WM_CALLUI_BALLOON_LINK on the item's window,
// reports the link to the item's sink and closes the balloon when asked.
class BalloonOwner {
public:
    explicit BalloonOwner(Item& item) : m_item(item) {}
    ~BalloonOwner() { Close(); }
    BalloonOwner(const BalloonOwner&) = delete;
    BalloonOwner& operator=(const BalloonOwner&) = delete;

    // Only while the item's window shows: `balloon` (made with the item as its owner) is hung under
    // the item, shown pointing at the item's top centre within the item's window, and filled.
    // `anchor` (client coordinates of the item's window) in place of the item's top centre.
    bool Open(std::shared_ptr<BalloonWindow> balloon, std::shared_ptr<AlertInfo> content,
              const POINT* anchor = nullptr);
    // Destroys the window and lets go of the balloon.
    void Close();
    bool IsOpen() const { return m_balloon != nullptr; }
    const std::shared_ptr<BalloonWindow>& Get() const { return m_balloon; }

    // The item's OnItemClick: true when it was the balloon's link (then posted to the item's window).
    bool OnItemClick(const std::u16string& id);
    // The item's HandleMessage: WM_CALLUI_BALLOON_LINK reports the link to `sink` and closes;
    // WM_CALLUI_CLOSE_POPUPS closes. Never takes the message from the other items.
    void HandleMessage(const MSG& msg, Item::IEvents* sink);

private:
    Item& m_item;
    std::shared_ptr<BalloonWindow> m_balloon;
};

} // namespace VelmoUI
