// How the render windows reach the call window, which stands above them: the call window registers
// its implementation when it opens and removes it when it closes. Without one, the render windows
// relay nothing to it and open no participant menu. Most operations have a default that answers
// "nothing there", so a host supplies only what it has; those without one every host answers. GUI
// thread only.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "runtime/ObjPtr.h"

#include <string>

class BitmapCore;
class CVCUser;

namespace win::ui {
class Window;
}

namespace VelmoUI {

// What the call manager tells the participant menu about the call.
struct CallMenuState {
    // No call is active (the menu then shows as loaded).
    bool noCallActive = false;
    // The participant whose desktop is shared, or none.
    CObjPtr<CVCUser> desktopSharer;
    // The call's video quality mode: 0 standard, 1 high, 2 HD, 3 low.
    int videoMode = 0;
    // The call kind; 3 is a room call.
    int callKind = 0;
    // Remote participants connected to the call.
    DWORD connectedRemotes = 0;
    // The call is being recorded.
    bool recording = false;
};

struct ICallDlgHost {
    // The call window, to which the render windows relay the toolbar's and the engines' messages.
    virtual HWND CallWindow() = 0;
    // Posts a message to the main window (which records the watch-together panel use); false without
    // one.
    virtual bool PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Whether an item of the call window's normal toolbar is enabled.
    virtual bool IsToolbarItemEnabled(const std::u16string& id) = 0;
    // Whether the normal toolbar's watch-together button is checked (false without the toolbar).
    virtual bool IsWatchTogetherChecked() = 0;
    // A press at a screen point: the ribbon closes its open menu when the point is below the call
    // window's top band.
    virtual void OfferRibbonPress(POINT screen) = 0;
    // The pointer at a screen point: the hidden ribbon shows when the point is in the upper third of
    // the call window's body.
    virtual void OfferRibbonMove(POINT screen) = 0;
    // Whether the end-of-call banner is due now, so that the full screen ends before the call does.
    virtual bool IsEndBannerDue() = 0;
    // The watch-together player window, or null.
    virtual win::ui::Window* PlayerWindow() = 0;
    virtual bool IsSideBarOpen() = 0;
    // Whether the add-to-call panel is open.
    virtual bool IsAddToCallOpen() = 0;
    // Whether the minimized watch-together tile is offered full screen instead of restored: no tile of
    // the call's view is wide enough for the player.
    virtual bool CanShowWatchTogetherFullScreen() = 0;
    // The main window's menu picture strip, null for none.
    virtual BitmapCore* MenuImageStrip() = 0;
    // The call manager's view of the call; false when there is no call manager.
    virtual bool GetCallState(CallMenuState& out) = 0;

protected:
    ~ICallDlgHost() = default;
};

// Registers the call window's host (null removes it). Not owned.
void SetCallDlgHost(ICallDlgHost* host);
// The registered host, or null while no call window is open.
ICallDlgHost* GetCallDlgHost();

} // namespace VelmoUI
