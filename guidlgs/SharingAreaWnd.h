// The frame around the part of the screen the user shares in a call: a topmost, never activated popup
// laid over the shared area of which only a 2-pixel red border shows; the inside shows what lies
// beneath and lets the mouse through (the window's shape is the border and the notice box). When
// sharing starts it can show a notice box in the middle for five seconds, with a close button; the end
// of the notice tells the owner (the call window) to begin capturing that monitor. GUI thread only.
#pragma once

#include "guidlgs/InCallWindows.h"
#include "guiutils/BtnEx.h"
#include "platform/ui/Window.h"
#include "platform/win/Rect.h"

#include <memory>
#include <string>

class CSharingAreaWnd : public incall::ISharingAreaWnd {
public:
    static constexpr UINT kCloseId = 12026, kCloseStrip = 12028;
    enum : UINT_PTR { IDT_SHARING_OLD = 1, IDT_SHARING_NOTICE = 2, IDT_SHARING_TOPMOST = 3 };
    static constexpr UINT kNoticeMs = 5000, kTopmostMs = 500;
    static constexpr COLORREF kFrame = 0x0000FF, kColourKey = 0xFF00FF, kBoxFill = 0x000000, kBoxText = 0xFFFFFF;
    static constexpr int kBorder = 2, kBoxMargin = 20, kCorner = 7, kFontHeight = 14;

    CSharingAreaWnd();
    ~CSharingAreaWnd() override;

    // Makes the frame's window over the monitor named `monitorName` (id 0: the primary screen, no
    // lookup): its whole area or its work area, with the notice box or without. `notifyMessage` (0
    // for none) is posted to the owner with (monitorId, 1) when the notice ends. A window made
    // before is destroyed first.
    BOOL Create(int monitorId, const std::u16string& monitorName, UINT notifyMessage, bool showNotice, bool wholeArea);
    // The shared area in screen coordinates: of the monitor found last (whole or work area), or of
    // the primary screen for monitor id 0.
    RECT GetAreaRect(bool wholeArea) const;
    // The notice box (client coordinates) around the centred text.
    RECT GetNoticeBox() const;
    POINT GetCloseButtonPos() const;

    bool IsNoticeShown() const { return m_bNotice; }
    const std::u16string& GetText() const { return m_sText; }
    RECT GetArea() const { return m_rcArea; }
    // The frame's window and its close button; null while there is no window.
    win::ui::Window* GetWindow() const;
    CBtnEx* GetCloseButton() const;
    // The window the notice's end is posted to: the one given, else the call window.
    HWND GetOwnerWindow() const;

    // incall::ISharingAreaWnd
    void SetText(const std::u16string& text) override { m_sText = text; }
    void ShowFor(int monitor, const std::u16string& name, UINT reply, bool notice, bool wholeArea) override
    {
        Create(monitor, name, reply, notice, wholeArea);
    }
    // Only names the owner to notify; the window itself is made by ShowFor.
    bool Create(win::ui::Window* owner) override;
    void Destroy() override;
    bool IsWindow() const override { return GetWindow() != nullptr; }
    void Place(const RECT& screen) override;
    RECT GetWindowRect() const override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const override;
    void SetParent(win::ui::Window* owner) override { m_hOwner = owner ? owner->GetSafeHwnd() : nullptr; }

private:
    class FrameWindow;
    friend class FrameWindow;

    void OnCreate(FrameWindow& window);
    void OnPaint(FrameWindow& window);
    void OnTimer(FrameWindow& window, UINT_PTR id);
    void EndNotice();
    // The window's shape: the border and, while it shows, the notice box.
    void ApplyShape();
    SIZE MeasureNotice() const;

    std::u16string m_sText;
    UINT m_nNotifyMessage = 0;
    int m_nMonitorId = 0;
    bool m_bNotice = false;
    bool m_bWholeArea = false;
    bool m_bHidden = false; // a Wayland session: the frame cannot lie on the area
    RECT m_rcArea{};
    std::unique_ptr<FrameWindow> m_pWnd;
    HWND m_hOwner = nullptr;
};
