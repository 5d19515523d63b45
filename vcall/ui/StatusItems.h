// The status items of the in-call toolbars: the connection-quality meter with its explaining
// balloon, and the call time. GUI thread only.
#pragma once

#include "runtime/Observer.h"
#include "vcall/ui/Balloon.h"
#include "vcall/ui/Button.h"

#include "guiutils/AnimImage.h"

#include <string>

namespace VelmoUI {

inline constexpr char16_t kQualityMeterId[] = u"QUALITY_METER";
inline constexpr char16_t kTimeCounterId[] = u"TIME_COUNTER";
inline constexpr char16_t kAlertsButtonId[] = u"ALERTS_BUTTON";
inline constexpr char16_t kRecordingIndicatorId[] = u"RECORDING_INDICATOR";

// Whether the bar on `host` may open a balloon by itself: its window shows, is not minimised, and
// its top-level window is the active one.
bool BarInForeground(HWND host);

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

// Shows the alerts of the alerts manager in a paging balloon.
class AlertsButton : public ClickableButton, public CObserver, public Item::IEvents {
public:
    static constexpr WORD kPicture = 11215;

    AlertsButton(HWND host, Item::IEvents* events);
    ~AlertsButton() override;

    void SetAlertsMgr(std::shared_ptr<AlertsMgr> mgr) { m_alertsMgr = std::move(mgr); }
    // The current alert (the next one with `advance`), or the previous one; only while the bar is in
    // the foreground.
    void ShowAlert(bool advance);
    void ShowPreviousAlert();

    void OnLButtonDown(UINT flags, int x, int y) override;
    bool HandleMessage(MSG* msg) override;
    void OnNotify(CEvtBase* event) override;

    void OnClose() override;
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}
    const BalloonOwner& Balloon() const { return m_balloon; }

private:
    void Show(const std::shared_ptr<AlertInfo>& alert);
    void Post(UINT message, WPARAM wParam) const;

    std::shared_ptr<AlertsMgr> m_alertsMgr;
    BalloonOwner m_balloon;
};

// Shows that the call is recorded, by this side or a peer, with an animation stepped every second
// and a balloon (this side's with the stop link).
class RecordingIndicator : public ClickableButton, public CObserver, public Item::IEvents {
public:
    static constexpr WORD kPicture = 11245, kCompactPicture = 11246;
    static constexpr UINT kAnimation = 11213;
    static constexpr int kWidth = 38, kCompactWidth = 24;
    static constexpr UINT_PTR kRepaintTimer = 11;
    static constexpr UINT kRepaintMs = 1000;
    static constexpr UINT kBalloonTimeout = 15000;
    static constexpr int kStopLinkId = 13;

    RecordingIndicator(HWND host, Item::IEvents* events);
    ~RecordingIndicator() override;

    void SetCompact() override;
    void Paint(DCHolder& dc) override;
    void OnLButtonDown(UINT flags, int x, int y) override;
    bool HandleMessage(MSG* msg) override;
    void OnNotify(CEvtBase* event) override;

    // Shown or hidden; the balloon only while the bar is in the foreground unless forced or compact.
    // False when the balloon was held back.
    bool SetRecordingState(bool on, bool own, bool showBalloon, bool force);
    // A new extra line for the open balloon.
    void SetBalloonText(const std::u16string& text);
    bool IsOwn() const { return m_own; }

    void OnClose() override;
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int) override {}
    const BalloonOwner& Balloon() const { return m_balloon; }
    const CAnimImage& Animation() const { return m_animation; }

private:
    bool HostTimer(bool start);

    CAnimImage m_animation;
    UINT_PTR m_timerId = 0;
    BalloonOwner m_balloon;
    bool m_own = false;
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
