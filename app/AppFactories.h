// The windows and jobs that the application object creates at start-up and destroys at exit but
// that other parts of the program implement: each is made through a factory registered here before
// start-up. A missing factory leaves the command window without an interpreter, the main window's
// stand-in, or nothing.
#pragma once

#include "platform/ipc/Datagram.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/GuiLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CJabberCtxVelmo;
class CSubject;
class CJabberCtxFacebook;

// The main window object as the application object drives it.
class IAppMainDlg {
public:
    virtual ~IAppMainDlg() = default;
    // The "preregister" start option, handed over before the window is created.
    virtual void SetPreregister(bool /*preregister*/) {}
    // Creates the modeless main dialog without a parent; false when it could not be made.
    virtual bool Create() = 0;
    // Whether the dialog's window exists.
    virtual bool IsWindow() const = 0;
    // The main window's keyboard accelerators for a message taken from the queue: true when the
    // message became a command.
    virtual bool TranslateAccelerator(MSG& /*msg*/) { return false; }
};

// The desktop command window: the window of class "7BAF7EDF-EF94-397d-4563-BFA202CC1E41" that other
// programs and a second instance send commands to.
class IAppCmdWnd {
public:
    virtual ~IAppCmdWnd() = default;
    // Creates its window on the GUI loop; false when it could not be made.
    virtual bool Create(win::ui::IGuiLoop& loop) = 0;
    // A message of this process to the window (the own command line): handled at once.
    virtual int64_t SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size) = 0;
    // Removes and frees every client record.
    virtual void RemoveAllClients() {}
    // Sign-out: every attached client is told it was detached and forgotten.
    virtual void DetachAllClients() {}
    // A chat window opened (true) or closed (false): every client's chat observer follows its session.
    virtual void ObserveChatSession(CSubject* /*chatSession*/, bool /*attach*/) {}
    virtual void Destroy() = 0;
};

struct AppFactories {
    std::function<std::unique_ptr<IAppCmdWnd>()> makeCmdWnd;
    std::function<std::unique_ptr<IAppMainDlg>(CJabberCtxVelmo* main, CJabberCtxFacebook* social)> makeMainDlg;
    // Shows the video-message window modally as the stand-alone player of `file`; returns when it
    // closes.
    std::function<void(const std::u16string& file)> runVideoMessageViewer;
    // Stops and deletes the running recording conversion, if any.
    std::function<void()> stopRecordingConversion;
    // Starts converting the next recorded call that waits, unless conversion is paused.
    std::function<void()> startNextRecordingConversion;
    // Waits until the machine's Direct3D probe, started when the program was put together, has ended
    // its thread (nothing when none was started).
    std::function<void()> endDirect3DProbe;
};

// Registered once before start-up (the program's main, or a test).
void SetAppFactories(AppFactories factories);
const AppFactories& GetAppFactories();
