// What desktop capture needs of call control and the call window, which sit above devices: call
// control implements this face and registers it at start-up.
#pragma once

class CDskViewFrame;

class IDesktopShareHost {
public:
    // Worker thread: hands one chunk on to the media-session client (the frame's reference is the
    // callee's to take).
    virtual void SendDesktopViewFrame(CDskViewFrame* frame) = 0;
    // GUI thread: the shared monitor's geometry changed; start the sharing again, whole monitor when
    // `wholeMonitor` is 1, else the area.
    virtual void RestartDesktopSharing(int wholeMonitor) = 0;
    // GUI thread: sharing stalled (1) or the stall is over (0); the call window shows its notice 10
    // either way, and nothing happens without a call window.
    virtual void ShowSharingNotice(int stalled) = 0;

protected:
    ~IDesktopShareHost() = default;
};

// The registered host (null: none); set on the GUI thread at start-up and cleared at exit.
void SetDesktopShareHost(IDesktopShareHost* host);
IDesktopShareHost* GetDesktopShareHost();
