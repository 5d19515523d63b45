// The connectivity watch: tells its observers, on the GUI thread, when the computer gains or loses
// Internet connectivity. The main window owns one, attaches itself and starts it.
#pragma once

#include "platform/net/ConnectivityWatch.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"
#include "services/TaskGui.h"
#include "services/UIMarshal.h"

#include <string>

// Internet connectivity present.
class CEvtIntDetectionConnected : public CEvtBase {
public:
    static constexpr WORD kType = EvtId::CEvtIntDetectionConnected;
    WORD GetType() const override { return kType; }
};

// No Internet connectivity.
class CEvtIntDetectionDisconnected : public CEvtBase {
public:
    static constexpr WORD kType = EvtId::CEvtIntDetectionDisconnected;
    WORD GetType() const override { return kType; }
};

// Carries an event to the GUI thread, where the subject notifies its observers with it.
class CTaskGui_Notify : public CTaskGui {
public:
    CTaskGui_Notify(CEvtBase* event, CSubject* subject) : m_event(event), m_subject(subject) {}
    void Execute() override;

private:
    CObjPtr<CEvtBase> m_event;
    CSubject* m_subject;
};

class CInternetDetection : public CSubject {
public:
    CInternetDetection();
    // Stops the watch; notifications still queued for the GUI thread are dropped.
    ~CInternetDetection() override;

    // GUI thread. Notifies the observers at once, on this thread, with the current state, then watches
    // for changes. When the system's notifications cannot be had, nothing is notified at all.
    void Start();
    // Ends the watch; nothing is notified after it returns.
    void Stop();

    // The log text of connectivity flags: "network disconnected" for 0, else the names of the flags
    // that are set joined with " | ".
    static std::u16string ConnectivityText(DWORD flags);
    // Logs the new flags and posts 8100 (with IPv4 or IPv6 Internet connectivity) or 8101 to the GUI
    // thread. Called on the watcher's thread.
    void ConnectivityChanged(DWORD flags);

private:
    static CEvtBase* MakeEvent(DWORD flags);

    win::net::ConnectivityWatcher m_watcher;
    // Alive while the watch runs: queued notifications of a stopped watch are dropped.
    ComPtr<CUIMarshal> m_token;
};
