// The push-to-talk strip under a watch-together video: a talk button held while talking, a lock that
// keeps talking on, the status line of the watch-together manager, a link to more clips, and for a
// while after a post on Facebook a notice with a "Remove" link. It reports to its parent window with
// WM_CALLUI_PUSH_TO_TALK, WM_CALLUI_WATCH_TOGETHER and WM_CALLUI_PLAYER_TEXT. GUI thread only.
#pragma once

#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/Button.h"
#include "vcall/ui/Window.h"

#include <memory>
#include <string>

namespace VelmoUI {

inline constexpr char16_t kPttId[] = u"VELMO_UI_PTT";
inline constexpr char16_t kPttLockId[] = u"VELMO_UI_PTT_LOCK_BTN";
inline constexpr char16_t kPttTalkId[] = u"VELMO_UI_PTT_BTN";
inline constexpr char16_t kPttImage[] = u"PTT_IMAGE";
inline constexpr char16_t kPttImageClips[] = u"PTT_IMAGE_2";
inline constexpr char16_t kPttImageNotice[] = u"PTT_IMAGE_3";

// The talk button: held while talking; while locked it shows pressed and ignores the mouse. Its
// `pressed` flag is the talking state.
class PushToTalkButtonClick : public Button {
public:
    static constexpr WORD kPicture = 11250;

    PushToTalkButtonClick(HWND host, const std::u16string& id, IEvents* events);

    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonDown(UINT flags, int x, int y) override;
    void OnLButtonUp(UINT flags, int x, int y) override;
    void SetLocked(bool locked);
    void SetEnabled(bool enabled);
    bool IsLocked() const { return m_locked; }

private:
    bool m_locked = false;
};

// The lock: a toggle whose `checked` flag is the lock.
class PushToTalkButton : public ClickableButton {
public:
    static constexpr WORD kPicture = 11253;

    PushToTalkButton(HWND host, const std::u16string& id, IEvents* events);

    void OnLButtonUp(UINT flags, int x, int y) override;
    void SetEnabled(bool enabled);
};

class PushToTalk : public WindowItem, public Item::IEvents {
public:
    static constexpr WORD kBackground = 11255;
    static constexpr WORD kBackgroundCompact = 11256;
    static constexpr WORD kMarker = 11251;
    static constexpr UINT_PTR kNoticeTimer = 101;
    static constexpr UINT kNoticeMs = 200000;
    static constexpr UINT kLockTip = 1;
    static constexpr COLORREF kLabelColour = 0x737373;
    static constexpr COLORREF kRemoveColour = 0x8C8C8C;
    static constexpr COLORREF kCompactLine = 0x6E6E6E;

    PushToTalk(const std::u16string& id, bool compact, std::shared_ptr<IWatchTogetherMgr> manager);
    ~PushToTalk() override;

    bool Create(const RECT* rect, HWND parent, HANDLE instance);
    void SetActive(bool active);
    void SetMessage(const std::u16string& text);
    void SetEnabled(bool enabled);
    void SetLocked(bool locked);
    void ShowFacebookNotice(const std::u16string& postText);
    void HideFacebookNotice();
    bool HitTest(POINT point) const;
    void RefreshTexts();

    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;

    void OnClose() override {}
    void OnItemClick(const std::u16string& id, POINT point) override;

    bool IsNoticeShown() const { return m_noticeShown; }
    // Watch together runs: the strip lies over the call's picture.
    bool IsActive() const { return m_active; }
    const RECT& ClipsLinkRect() const { return m_clipsRect; }
    const RECT& RemoveLinkRect() const { return m_removeRect; }
    const std::shared_ptr<ToolTip>& GetToolTip() const { return m_toolTip; }
    std::shared_ptr<PushToTalkButtonClick> TalkButton() const;
    std::shared_ptr<PushToTalkButton> LockButton() const;

private:
    void Layout();
    void OnMouseMove(int x, int y);
    void OnLButtonDown(int x, int y);
    void ShowLockTip(bool show);
    void SetChildVisible(const char16_t* id, bool visible);
    RECT ClientRect() const;

    bool m_noticeShown = false;
    bool m_active = false;
    bool m_compact;
    std::u16string m_message;
    std::u16string m_postText;
    RECT m_clipsRect{};
    RECT m_removeRect{};
    std::shared_ptr<IWatchTogetherMgr> m_manager;
    std::shared_ptr<ToolTip> m_toolTip;
    BitmapCore m_background;
    BitmapCore m_backgroundCompact;
};

} // namespace VelmoUI
