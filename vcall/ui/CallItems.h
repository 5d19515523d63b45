// Two items of the in-call toolbars: the credit balance of a call to telephones (a coin and the
// amount, or the low-balance warning button with its balloon), and the watch-together toggle with
// its hover hint and its "watching alone" reminder. GUI thread only.
#pragma once

#include "vcall/ui/Balloon.h"
#include "vcall/ui/Button.h"

#include <memory>
#include <string>

namespace VelmoUI {

inline constexpr char16_t kCreditsId[] = u"CREDITS";
inline constexpr char16_t kCreditsImageId[] = u"VELMOUI_CONTROLLER_CREDITS_IMAGE";
inline constexpr char16_t kCreditsButtonId[] = u"VELMOUI_CONTROLLER_CREDITS_BUTTON";
inline constexpr char16_t kWatchTogetherId[] = u"WATCH_TOGETHER_BTN";

class Credits : public Item, public Item::IEvents {
public:
    static constexpr int kWidth = 71, kCompactWidth = 64;
    static constexpr WORD kCoin = 11214, kCompactCoin = 11248, kWarning = 11244, kCompactWarning = 11247;
    static constexpr UINT kBalloonTimeout = 15000;
    static constexpr int kAmount = 1, kWarningKind = 0;

    Credits(HWND host, const std::u16string& id, Item::IEvents* events);
    ~Credits() override;

    // The amount look (1) or the warning look (0), shown or hidden.
    void Show(int kind, bool show);
    void SetAmountText(const std::u16string& text);
    const std::u16string& GetAmountText() const { return m_amount; }
    int GetKind() const { return m_kind; }

    void SetCompact() override;
    void SetPlacement(const RECT& placement) override;
    void Paint(DCHolder& dc) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonDown(UINT flags, int x, int y) override;
    bool HandleMessage(MSG* msg) override;

    void OnClose() override { CloseBalloon(); }
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}
    const BalloonOwner& Balloon() const { return m_balloon; }
    // The amount's rectangle.
    RECT AmountRect() const;

private:
    void ShowBalloon(bool show);
    void CloseBalloon();
    std::shared_ptr<ClickableButton> WarningButton() const;

    std::u16string m_amount;
    int m_kind = kAmount;
    std::u16string m_unused;
    BalloonOwner m_balloon;
};

class WatchTogetherButton : public ClickableButton, public Item::IEvents {
public:
    static constexpr WORD kPicture = 11249;
    static constexpr UINT_PTR kHintTimer = 9;
    static constexpr UINT kHintDelayMs = 700;
    static constexpr UINT kHintTimeout = 4500, kReminderTimeout = 30000;
    static constexpr int kReminderLinkId = 16;

    WatchTogetherButton(HWND host, const std::u16string& id, Item::IEvents* events);
    ~WatchTogetherButton() override;

    void ShowHoverBalloon(bool show);
    void ShowAloneBalloon(bool show);
    void CloseHoverBalloon();
    void CloseAloneBalloon();

    void OnMouseMove(UINT flags, int x, int y) override;
    bool HandleMessage(MSG* msg) override;

    void OnClose() override;
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}

    const BalloonOwner& Hint() const { return m_hoverBalloon; }
    const BalloonOwner& Reminder() const { return m_aloneBalloon; }
    bool IsHoverPending() const { return m_hoverPending; }
    bool IsHoverArmed() const { return m_hoverArmed; }

private:
    bool HostVisible() const;
    bool HostTimer(bool start);

    BalloonOwner m_aloneBalloon;
    BalloonOwner m_hoverBalloon;
    bool m_hoverPending = false;
    bool m_hoverArmed = true;
};

} // namespace VelmoUI
