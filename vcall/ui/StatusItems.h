// The status items of the in-call toolbars: the connection-quality meter with its explaining
// balloon, and the call time. GUI thread only.
#pragma once

#include "vcall/ui/Balloon.h"
#include "vcall/ui/Button.h"

#include <string>

namespace VelmoUI {

inline constexpr char16_t kQualityMeterId[] = u"QUALITY_METER";
inline constexpr char16_t kTimeCounterId[] = u"TIME_COUNTER";

// The closing side of a status item's balloon: the balloon goes, the item is unchecked and back to
// normal unless disabled.
void CloseItemBalloon(BalloonOwner& balloon, ClickableButton& item);

class QualityMeter : public ClickableButton, public Item::IEvents {
public:
    static constexpr WORD kPicture = 11243;
    static constexpr UINT kBalloonTimeout = 10000;
    static constexpr int kLinkId = 5;
    static constexpr COLORREF kGood = 0x00FF00, kFair = 0x00FFFF, kPoor = 0x0000FF, kUnlit = 0x666666;

    QualityMeter(HWND host, Item::IEvents* events);
    ~QualityMeter() override;

    void Paint(DCHolder& dc) override;
    void OnLButtonDown(UINT flags, int x, int y) override;
    bool HandleMessage(MSG* msg) override;

    // -1 while unknown; repaints on a change.
    void SetLevel(int level);
    int GetLevel() const { return m_level; }
    // The lit bars (0-6) and their colour for a level and enabled state.
    static int LitBars(int level, bool enabled);
    static COLORREF ClassColour(int level);

    void OnClose() override;
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}
    const BalloonOwner& Balloon() const { return m_balloon; }

private:
    void OpenBalloon();

    int m_level = -1;
    BalloonOwner m_balloon;
};

class TimeCounter : public Item {
public:
    static constexpr int kWidth = 66;

    TimeCounter(HWND host, Item::IEvents* events);

    void SetText(const std::u16string& text);
    const std::u16string& GetText() const { return m_text; }
    void Paint(DCHolder& dc) override;

private:
    std::u16string m_text = u"00:00:00";
};

} // namespace VelmoUI
