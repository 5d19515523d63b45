// The windows the call window shows over a running call that are made by other parts of the program:
// the desktop viewer, the sharing-area frame and the dial pad, and the two boxes run modally (the
// sharing notice and the change-display-picture box). Each has a maker slot that the windows' own
// code fills at start-up; an empty slot means the window is absent, and the call window skips every
// step that would use it. GUI thread only.
#pragma once

#include "platform/win/Rect.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BitmapCore;
class CVCUser;

namespace win::ui {
class Window;
}

namespace incall {

// What the call window does with one of its in-call windows. Rectangles are in screen coordinates.
class IInCallWindow {
public:
    virtual ~IInCallWindow() = default;
    // Makes the window as a child of `parent`, hidden; false when it cannot be made.
    virtual bool Create(win::ui::Window* parent) = 0;
    virtual void Destroy() = 0;
    // Whether the window exists (visible or not).
    virtual bool IsWindow() const = 0;
    virtual void Place(const RECT& screen) = 0;
    virtual RECT GetWindowRect() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // Makes the window a child of another window (the call window or the side bar's video).
    virtual void SetParent(win::ui::Window* parent) = 0;
};

// The desktop viewer (CDesktopViewDlg).
class IDesktopViewWnd : public virtual IInCallWindow {
public:
    // The name of the participant whose desktop it shows.
    virtual void SetSharerName(const std::u16string& name) = 0;
};

// The frame around the shared area (CSharingAreaWnd).
class ISharingAreaWnd : public virtual IInCallWindow {
public:
    virtual void SetText(const std::u16string& text) = 0;
    // Shows the frame over a monitor with a caption; the reply message (or 0) is posted to the owner
    // when the user confirms.
    virtual void ShowFor(int monitor, const std::u16string& caption, UINT reply, bool flag1, bool flag2) = 0;
};

// The dial pad with the call's participants (CDialerExtDlg).
class IDialerPanel : public virtual IInCallWindow {
public:
    // The participants to offer and the numeric id of the one shown (-1 for none); clears the number.
    virtual void SetUser(const std::vector<CObjPtr<CVCUser>>& participants, int32_t chosen) = 0;
    // The compact (number only) form is 24 pixels high, the full one 164.
    virtual bool IsCompact() const = 0;
};

struct InCallWindowMakers {
    std::function<std::unique_ptr<IDesktopViewWnd>()> desktopView;
    std::function<std::unique_ptr<ISharingAreaWnd>()> sharingArea;
    std::function<std::unique_ptr<IDialerPanel>()> dialer;
    // The sharing notice (owner, recording, watch-together tile, the fourth flag): 1 when the user goes on.
    std::function<int(win::ui::Window* owner, bool recording, bool watchTile, bool fourth)> runSharingNotice;
    // The change-display-picture box over `owner` with a picture taken from the frame of the participant
    // whose id is `userId` (the signed-in user's id for the own video).
    std::function<void(win::ui::Window* owner, const BitmapCore& picture, const std::u16string& userId)>
        runChangeDisplayPicture;
};

// Replaces the makers (empty members: those windows are absent).
void SetInCallWindowMakers(InCallWindowMakers makers);
const InCallWindowMakers& GetInCallWindowMakers();

} // namespace incall
