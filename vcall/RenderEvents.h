// The render manager's callbacks to the application: the renderer's tiles and menus ask for a call to
// be cancelled or dropped, for sharing to stop, for a tile to be minimised or shown full screen. The
// interface sits here, below the renderer, so that call control can implement it; the render manager
// holds the one sink it is given and calls it on the GUI thread only.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <string>

class CVCUser;

namespace RenderEngine {

class RenderEvents : public CAObject {
public:
    // The user cancelled calling a participant (or a telephone number) from its tile.
    virtual void CancelCallTo(const std::u16string& id, bool phone) = 0;
    // A render-mode switch ended: the mode, whether its engine was made, and false after a fall-back.
    virtual void OnRenderChanged(BYTE mode, bool created, bool flag) = 0;
    // The user hung up a telephone participant (its relay id) from its tile.
    virtual void DropCall(LONG remoteId) = 0;
    virtual void SetSharingState(LONG start, LONG withTimeout, LONG keepCamera) = 0;
    virtual void StopSharing() = 0;
    // A participant's tile is to be minimised (true) or restored.
    virtual void Minimize(CVCUser* user, bool minimize) = 0;
    // The view enters or leaves full screen on a participant.
    virtual void SetFullscreen(CVCUser* user, bool on, bool value) = 0;
    // The participant shown changed.
    virtual void UserChanged() = 0;
};

} // namespace RenderEngine
