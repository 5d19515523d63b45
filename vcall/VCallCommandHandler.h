// The call-state machine: ten call-state handlers at fixed indexes, the current one, and the common
// step that every event passes before the current state's own handling.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <memory>
#include <string>
#include <vector>

class CVideoCallMgr;
class VCallCommandHandler;

// Indexes of the call states.
enum enCallState : int {
    kIdleCall = 0,
    kCallerOneOnOne = 1,
    kCalleeOneOnOne = 2,
    kCallerToConference = 3,
    kCalleeConference = 4,
    kInCallOneOnOne = 5,
    kInCallConference = 6,
    kCallerToPhone = 7,
    kCalleeAlien = 8,
    kCallerToRoom = 9,
};

class BaseHandler {
public:
    BaseHandler(CVideoCallMgr* mgr, VCallCommandHandler* commands, std::u16string name)
        : m_pMgr(mgr), m_pCommands(commands), m_Name(std::move(name))
    {
    }
    virtual ~BaseHandler() = default;
    // The state's own handling: true when the state took the event.
    virtual bool Handle(int code, CAObject* event) = 0;

    // Runs the common step and, when it lets the event through, Handle. True when the event was taken.
    bool Process(int code, CAObject* event);
    std::u16string GetName() const { return m_Name; }

protected:
    // The handling that does not depend on the state; false stops the event.
    bool CommonStep(int code, CAObject* event);

    CVideoCallMgr* const m_pMgr;
    VCallCommandHandler* const m_pCommands;

private:
    bool AdmitCallTo(CAObject* event);
    void EndOfCall(CAObject* event);
    void CloseDlg(int code, CAObject* event);
    void AudioDeviceChanged(CAObject* event);
    void VideoDeviceChanged(CAObject* event);

    const std::u16string m_Name;
};

// The ten states. Their own handling is added state by state; until then a state takes no event.
#define VCALL_DECLARE_HANDLER(Name)                                                                          \
    class Name : public BaseHandler {                                                                        \
    public:                                                                                                  \
        Name(CVideoCallMgr* mgr, VCallCommandHandler* commands) : BaseHandler(mgr, commands, u## #Name) {}   \
        bool Handle(int code, CAObject* event) override;                                                     \
    };
VCALL_DECLARE_HANDLER(IdleCallHandler)
VCALL_DECLARE_HANDLER(CallerOneOnOneHandler)
VCALL_DECLARE_HANDLER(CalleeOneOnOneHandler)
VCALL_DECLARE_HANDLER(CallerToConferenceHandler)
VCALL_DECLARE_HANDLER(CalleeConferenceHandler)
VCALL_DECLARE_HANDLER(InCallOneOnOneHandler)
VCALL_DECLARE_HANDLER(InCallConferenceHandler)
VCALL_DECLARE_HANDLER(CallerToPhoneHandler)
VCALL_DECLARE_HANDLER(CalleeAlienHandler)
VCALL_DECLARE_HANDLER(CallerToRoomHandler)
#undef VCALL_DECLARE_HANDLER

class VCallCommandHandler {
public:
    explicit VCallCommandHandler(CVideoCallMgr* mgr);
    VCallCommandHandler(const VCallCommandHandler&) = delete;
    VCallCommandHandler& operator=(const VCallCommandHandler&) = delete;

    // Makes the state of that index (0-9) current and logs the switch. Returns 0.
    int SwitchTo(int index);
    BaseHandler* GetCurrent() const { return m_pCurrent.get(); }
    int GetCurrentIndex() const { return m_CurrentIndex; }
    // Puts `handler` in place of the state of that index (tests watch what a state is fed).
    void ReplaceHandler(int index, std::shared_ptr<BaseHandler> handler);

private:
    std::vector<std::shared_ptr<BaseHandler>> m_Handlers;
    std::shared_ptr<BaseHandler> m_pCurrent;
    int m_CurrentIndex = 0;
};
