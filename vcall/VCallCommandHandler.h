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
class CJoinSessionParams;
class CCalleeInfo;
class CClientUpDown;
class CConnectToSrv;
class CCalleeResult;
class CCallAnswer;
class CEndCall;
class CVCUser;
class CCallTo;
class CGUIUsers;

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

    // Steps the call states share.
    // The join parameters of a join result (vcConnectOK, vcConnectFail, vcAVSError) when they belong to
    // the join in progress; null for a result of an abandoned join or one without parameters, which is
    // not to be taken.
    CJoinSessionParams* CurrentJoinResult(int code, CAObject* event);
    // A failed join on the peer's embedded server tried again on its other port or its internal address;
    // true when another join started.
    bool RetryPeerJoin(CJoinSessionParams* failed);
    // Empties the peer's addresses that are this client's own (a join there would reach this machine),
    // and both ports when no address remains.
    void DropOwnAddresses(CCalleeInfo& info);
    // A participant's media client went down: it leaves the session's participants and the observers and
    // the renderers are told. The participant, or null when the remote id is unknown.
    CObjPtr<CVCUser> TakeParticipantDown(const CClientUpDown& down);
    // A local cancel of a callee whose query still waits for the server list: the callee leaves that
    // call, and a call left without callees ends. True when the cancel was carried out so.
    bool DropFromPendingCall(const std::u16string& addressee);
    // A peer's request to move the call to another server: true when it comes from a user added to the
    // call and names a known kind (the user's client-down time-out then stops); else logged.
    bool TakeMoveRequest(const CConnectToSrv& move);
    // A callee's join report logged with both sides' names of the servers.
    void LogCalleeResult(int code, const CCalleeResult& result);
    // A media-session error (vcAVSError) that does not come from an abandoned join.
    bool IsCurrentSessionError(CAObject* event);
    // A media-session error before the connection: the failure of the join in progress; one without
    // the join's parameters is not taken (the join reports its own result).
    bool JoinErrorAsFailure(CAObject* event);
    // A media-session error (vcAVSError) of a callee's state: before the connection the failure of the
    // join in progress, once connected the end of the call (the pop-up closed); an error of an abandoned
    // join is not taken.
    bool TakeSessionError(CAObject* event);
    // The call window of a callee's call came up: an accepted and connected call is announced to the
    // observers; before the connection the window shows the connecting view.
    void CallWindowCreated();
    // A call query while this call is under way: logged and answered busy (the outside-caller form for
    // vcCallQueryAlien).
    void AnswerQueryBusy(int code, CAObject* event);
    // Another invited user answered chat, reject or busy (other answers change nothing): the renderer
    // shows it and, unless the user already takes part in the session, the user leaves the call and the
    // users of the call get call information from `from` about `about`; a refusal also plays the
    // no-response sound, held until the caller's handling returns.
    // A refusal from a telephone line leaves the call even when the line has a participant where
    // `lineAlwaysLeaves` (the conference's rule: a line that refuses is hung up).
    void TakeInvitedRefusal(const CCallAnswer& answer, const std::u16string& from, const std::u16string& about,
                            bool lineAlwaysLeaves = false);
    // The caller of a waiting call cancelled it: the pop-up closes and the caller leaves the call unless
    // already connected (then only logged).
    void TakeCallerCancel(const std::u16string& caller);
    // The start of a callee's end of call: without a record the local user ended the call, which ends
    // here; a sender outside the call is logged and ends nothing. True when a user of the call left and
    // the state's own steps follow.
    bool UserOfCallLeft(const CEndCall* end);
    // The id of the own participant, empty before there is one.
    std::u16string OwnParticipantId() const;
    // The local user's full id.
    static std::u16string OwnFullJid();
    // Whether the contact of an id is a user outside the service.
    static bool IsOutsideUser(const std::u16string& id);

    // Steps of the caller and in-call states.
    // The start of an outgoing call to several or one contact: the connection state of a previous call
    // forgotten; false (logged) while an earlier call still waits for its answer.
    bool BeginOutgoingCall();
    // An invited user accepted: it is in the call, with the outside-user id its answer names.
    void TakeAcceptedUser(const std::u16string& id, bool phone, const std::u16string& outsideUserId);
    // The users a vcCallTo adds to a call that is up, those already in it left out; null when nobody is
    // left to invite (logged) or the lone user is a social-network chat contact, which is called at once.
    CGUIUsers* UsersToInvite(CCallTo& callTo);
    // A user of the call reports its join of the central server (reports of other servers and from
    // outside the call are not taken, false): one that failed leaves the call.
    bool TakeCentralCalleeResult(int code, CAObject* event);
    // An answer of a user invited into a call that is up: the rejected users forgotten; null for an
    // answer from outside the call list (logged), which changes nothing.
    CCallAnswer* InvitedAnswer(CAObject* event);
    // An invited user declined (chat, reject) or is busy while the call is up: the attempt reported
    // with its outcome, then as TakeInvitedRefusal with the local user as the caller.
    void TakeInvitedDecline(const CCallAnswer& answer, bool lineAlwaysLeaves = false);
    // The local user's bare id.
    static std::u16string OwnJid();
    // Whether the open incoming-call pop-up shows the query of `id`.
    bool PopupFrom(const std::u16string& id) const;
    // A waiting caller's query during a call, once it passed the state's checks: the pop-up asks the
    // local user, the users of the call learn of the call, the caller is listed.
    void ShowWaitingCaller(CAObject* query);
    // The local user's answer to a waiting caller: sent, and a refused caller leaves the call. True when
    // the caller was accepted and invited into the call.
    bool TakeWaitingCallerAnswer(CAObject* answer);
    // A cancel while a call is up: a local one cancels that call; a caller's one closes its own pop-up
    // and takes it out of the call unless it is connected. One from outside the call is logged and not
    // taken (false).
    bool TakeInCallCancel(CAObject* cancel);
    // A participant unknown among the session's participants went down: the active telephone line,
    // which leaves the call; else logged.
    void TakeUnknownClientDown(const CClientUpDown& down);
    // A participant that went down: a telephone line leaves the call at once, anyone else gets the
    // client-down time-out to come back.
    void AwaitReturn(CVCUser& user, const CClientUpDown& down);
    // A media-session error while a call is up: before the connection the failure of the join in
    // progress, after it the end of the call; an error of an abandoned join is not taken.
    bool TakeInCallSessionError(CAObject* event);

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
