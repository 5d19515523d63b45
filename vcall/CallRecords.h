// The records that travel with call events, the call manager's per-user records, the observer events
// of a call and the video-ended usage metric.
#pragma once

#include "avsctrl/AvsParams.h"
#include "avsctrl/ObjVariant.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"
#include "runtime/SysUtils.h"
#include "services/TimerNode.h"

#include <atomic>
#include <string>
#include <utility>

class CVCUser;
class CVideoCallMgr;

// The record of an event as the class its code expects, or null when the event has none or carries
// another class.
template <class T>
T* RecordAs(CAObject* record)
{
    return dynamic_cast<T*>(record);
}

class CCallTo : public CAObject {
public:
    CObjPtr<CGUIUsers> m_pUsers;
    BYTE m_bPhone = 0;
    // Whose observer part the idle state attaches to the call manager when the call starts; not counted.
    CObserver* m_pOwner = nullptr;
};

class CCalleeInfo : public CAObject {
public:
    // "<sender> <external>;<local>:<port1>:<port2>".
    std::u16string ToString() const;

    std::u16string m_SenderId;
    std::u16string m_LocalHost;
    std::u16string m_ExternalHost;
    WORD m_Port1 = 0;
    WORD m_Port2 = 0;
};

class CCalleeResult : public CAObject {
public:
    BYTE m_ServerKind = 0;
    WORD m_Result = 0;
    std::u16string m_SenderId;
    DWORD m_Value = 0;
};

class CCallAnswer : public CAObject {
public:
    WORD m_Answer = 0;
    std::u16string m_SenderId;
    BYTE m_bTimeout = 0;
    BYTE m_bPhone = 0;
    std::u16string m_OutsideUserId;
    BYTE m_bOutside = 0;
};

class CCallQuery : public CAObject {
public:
    // "<external>;<local>:<port1>:<port2> <server> <session> <conference> <applet>".
    std::u16string ToString() const;

    std::u16string m_ExternalAddress;
    std::u16string m_LocalAddress;
    WORD m_Port1 = 0;
    WORD m_Port2 = 0;
    std::u16string m_Server;
    std::u16string m_SessionId;
    std::u16string m_CallerId;
    BYTE m_bConference = 0;
    BYTE m_bJoin = 0;
    std::u16string m_OutsideUserId;
    BYTE m_bVideo = 0;
    BYTE m_bApplet = 0;
    // The user type the caller claims for itself; kept, never taken as the contact's type.
    BYTE m_CallerUserType = 0;
};

class CCancelCall : public CAObject {
public:
    std::u16string m_SenderId;
    std::u16string m_AddresseeId;
    BYTE m_bPhone = 0;
    BYTE m_bTimeout = 0;
};

class CConnectToSrv : public CAObject {
public:
    std::u16string m_SenderId;
    BYTE m_ServerKind = 0;
};

class CClientUpDown : public CAObject {
public:
    std::u16string m_Id;
    DWORD m_RemoteId = 0;
    BYTE m_bFlag = 0;
};

class CLongParam : public CAObject {
public:
    explicit CLongParam(LONG value) : m_Value(value) {}
    const LONG m_Value;
};

// The outgoing video's result: 0 accepted, and the video format the capture runs in (-1: it did not
// start).
class CVideoOutOnRes : public CAObject {
public:
    LONG m_Result = 0;
    LONG m_FormatIndex = -1;
};

// An in-call custom message and the relay id of the participant that sent it, as the relay session
// named it or as the IM sender's place in the call gives it; the text's own sender field must match.
class CCustomMsg : public CAObject {
public:
    std::u16string m_Text;
    DWORD m_Sender = 0;
};

class CQOSProblem : public CAObject {
public:
    BYTE m_Value1 = 0;
    BYTE m_Value2 = 0;
};

// An error of the media-session client (vcAVSError): its error object and code.
class CAvsError : public CAObject {
public:
    CAvsError(SYSUtils::IErrorInfoEx* error, LONG code) : m_pError(error), m_Code(code) {}
    ComPtr<SYSUtils::IErrorInfoEx> m_pError;
    const LONG m_Code;
};

class CEndCall : public CAObject {
public:
    std::u16string m_SenderId;
};

// A call placed inside the running call, from one user to another: the record of a call-info
// notification (with its answer code) and the entry of the call manager's call list. An entry of a call
// that the local user placed carries the ring timer, whose expiry cancels the call as a time-out.
class CCallInfo : public CAObject, public CTimerNode {
public:
    CCallInfo() = default;
    CCallInfo(const std::u16string& from, const std::u16string& to, bool phone) : m_From(from), m_To(to), m_bPhone(phone)
    {
    }
    std::u16string m_From;
    std::u16string m_To;
    WORD m_Answer = 0;
    // The call goes to a telephone line.
    BYTE m_bPhone = 0;

    // Arms the ring timer; its expiry reaches `owner`.
    void StartRing(CVideoCallMgr* owner, UINT elapse);
    void StopRing();
    void OnTimer() override;

private:
    CVideoCallMgr* m_pRingOwner = nullptr;
};

class CSendCall : public CAObject {
public:
    CObjPtr<CGUIUsers> m_pUsers;
    BYTE m_Conference = 0;
    BYTE m_bNewCall = 0;
    BYTE m_bJoin = 0;
    BYTE m_bPhone = 0;
    BYTE m_bNoQuery = 0;
};

class CUserChanged : public CAObject {
public:
    CObjPtr<CGUIUser> m_pUser;
    DWORD m_Flags = 0;
};

class CAudioDevChanged : public CAObject {
public:
    GUID m_Mic{};
    GUID m_Speaker{};
    GUID m_RingSpeaker{};
};

class CVideoDevChanged : public CAObject {
public:
    explicit CVideoDevChanged(const std::u16string& camera) : m_Camera(camera) {}
    const std::u16string m_Camera;
};

// A request to connect to a video chat room.
class CConnectToRoom : public CAObject {
public:
    std::u16string m_RoomId;
    std::u16string m_Language;
    std::u16string m_Key;
    WORD m_Value = 0;
    std::u16string m_Owner;
};

// The call manager's record of one user of the call, one per user id. A contact may take part with two
// legs: a telephone line the relay's gateway dials (`bPhone`) and a client of the service (`bRegular`);
// the record lives while either mark is set.
class CVCUserInfo : public CAObject {
public:
    explicit CVCUserInfo(CGUIUser* user = nullptr);
    void SetJid(const std::u16string& jid) { strId = jid; }
    void SetAddressText(const std::u16string& address) { strPhoneName = address; }

    BYTE bPhone = 0;
    BYTE bRegular = 0;
    // The user records the call.
    BYTE bRecording = 0;
    // Another id of the same contact, through which records are merged.
    std::u16string strAlias;
    // Display name of the telephone line, as given when the telephone leg was added; for the peer of a
    // one-on-one call, the external address it announced (SetAddressText).
    std::u16string strPhoneName;
    // The first status flag; a caller invited into the peer's conference clears it.
    BYTE m_bFlag1 = 0;
    // Creation number from a process-wide counter (the first record is 0).
    const DWORD nOrdinal;
    // Copy of the alien flag, written only when the flag is set.
    BYTE bAlienByte = 0;
    std::u16string m_LinkedId;
    CObjPtr<CGUIUser> pUser;
    // The user id under which the record was made.
    std::u16string strId;
    BYTE bPhoneInCall = 0;
    BYTE bRegularInCall = 0;
    // Relay ids of the legs once they joined the session; custom messages go to nRegularRelayId.
    DWORD nPhoneRelayId = 0;
    DWORD nRegularRelayId = 0;
    // Set for a line added for the dialled telephone contact.
    BYTE bPhoneFlag = 0;
    // The regular leg belongs to a participant outside the service's own accounts.
    BYTE bAlien = 0;
};

// A participant as the call statistics keep it: its name, its kind (0 regular, 1 applet, 2 telephone),
// the start and end of its presence as FILETIME halves (low, high) and the whole seconds it was present.
class CVCUserForStatistics : public CAObject {
public:
    std::u16string m_Id;
    LONG m_Value0 = -1;
    LONG m_Values[5] = {};

    LONG Kind() const { return m_Value0; }
    ULONGLONG Start() const { return Join(0); }
    ULONGLONG End() const { return Join(2); }
    DWORD Seconds() const { return static_cast<DWORD>(m_Values[4]); }
    void SetStart(ULONGLONG time) { Split(0, time); }
    // The participant left at `time`: its end moves there and the whole seconds since its start are
    // added to its total; answers those seconds.
    DWORD AddSpan(ULONGLONG time)
    {
        Split(2, time);
        const DWORD seconds = time > Start() ? static_cast<DWORD>((time - Start()) / 10000000ULL) : 0;
        m_Values[4] = static_cast<LONG>(Seconds() + seconds);
        return seconds;
    }
    // Closes the record at `time`: its end and whole seconds since its start.
    void Close(ULONGLONG time)
    {
        Split(2, time);
        m_Values[4] = time > Start() ? static_cast<LONG>((time - Start()) / 10000000ULL) : 0;
    }

private:
    ULONGLONG Join(int i) const
    {
        return static_cast<ULONGLONG>(static_cast<DWORD>(m_Values[i])) |
               static_cast<ULONGLONG>(static_cast<DWORD>(m_Values[i + 1])) << 32;
    }
    void Split(int i, ULONGLONG time)
    {
        m_Values[i] = static_cast<LONG>(static_cast<DWORD>(time));
        m_Values[i + 1] = static_cast<LONG>(static_cast<DWORD>(time >> 32));
    }
};

// Observer events of the call manager.
template <WORD Type>
using CCallEvt = CEvtOfType<Type>;
using CEvt_CLIENT_FRAME = CCallEvt<EvtId::CEvt_CLIENT_FRAME>;

// A participant is up in the session and is to be shown.
class CEvt_CLIENT_UP : public CCallEvt<EvtId::CEvt_CLIENT_UP> {
public:
    explicit CEvt_CLIENT_UP(CVCUser* user);
    ~CEvt_CLIENT_UP() override;
    CObjPtr<CVCUser> m_pUser;
};

// The microphone's signal activity changed.
class CEvt_MIC_ACTIVITY : public CCallEvt<EvtId::CEvt_MIC_ACTIVITY> {
public:
    explicit CEvt_MIC_ACTIVITY(WORD status) : m_Status(status) {}
    const WORD m_Status;
};

// The media-session client's audio information (levels of the participants).
class CEvt_CLIENT_VOLUME : public CCallEvt<EvtId::CEvt_CLIENT_VOLUME> {
public:
    explicit CEvt_CLIENT_VOLUME(CAObject* info) : m_pInfo(info) {}
    CObjPtr<CAObject> m_pInfo;
};
// A participant's render mode changed: the participant and its new mode.
class CEvt_VIEWRENDER_MODE_CHANGED : public CCallEvt<EvtId::CEvt_VIEWRENDER_MODE_CHANGED> {
public:
    CEvt_VIEWRENDER_MODE_CHANGED(CVCUser* user, BYTE mode);
    ~CEvt_VIEWRENDER_MODE_CHANGED() override;
    CObjPtr<CVCUser> m_pUser;
    BYTE m_Mode = 0;
};
// A change of the watch-together player: whether watch-together is active for the local user and the
// player plays, the kind of change and who caused it ("You" for the local user).
class CEvt_WATCH_TOGETHER_NOTIFICATION : public CCallEvt<EvtId::CEvt_WATCH_TOGETHER_NOTIFICATION> {
public:
    BYTE bActive = 0;
    BYTE bPlaying = 0;
    int16_t nKind = 0;
    std::u16string strText;
};

// A participant's desktop-sharing flags changed: the participant and its new flags.
class CEvt_SHARING_MODE_CHANGED : public CCallEvt<EvtId::CEvt_SHARING_MODE_CHANGED> {
public:
    CEvt_SHARING_MODE_CHANGED(CVCUser* user, BYTE flags);
    ~CEvt_SHARING_MODE_CHANGED() override;
    CObjPtr<CVCUser> m_pUser;
    BYTE m_Flags = 0;
};

class CEvt_CALL_ACCEPTED : public CCallEvt<EvtId::CEvt_CALL_ACCEPTED> {
public:
    CObjPtr<CVCUser> m_pUser;
    WORD m_bCentral = 0;
};

// A participant left the session: its relay id, 0 for all participants.
class CEvt_CLIENT_DOWN : public CCallEvt<EvtId::CEvt_CLIENT_DOWN> {
public:
    DWORD m_RemoteId = 0;
    CObjPtr<CAObject> m_pObject;
};

// The call's status: its code, a value (for the close, the call's duration in whole seconds) and, for
// status 8, a text.
class CEvt_CALL_STATUS : public CCallEvt<EvtId::CEvt_CALL_STATUS> {
public:
    CEvt_CALL_STATUS(LONG status, LONG value, std::u16string text = {})
        : m_Status(status), m_Value(value), m_Text(std::move(text))
    {
    }
    const LONG m_Status;
    const LONG m_Value;
    const std::u16string m_Text;
};

class CEvt_RENDER_CHANGED : public CCallEvt<EvtId::CEvt_RENDER_CHANGED> {
public:
    BYTE m_Values[3] = {};
};

// A menu action for the call window: 11 minimise or 12 restore a participant's tile, 20 the main
// window's call menu; the participant may be null.
class CEvt_VCMENU : public CCallEvt<EvtId::CEvt_VCMENU> {
public:
    CEvt_VCMENU(LONG action, CVCUser* user);
    ~CEvt_VCMENU() override;
    const LONG m_Action;
    CObjPtr<CVCUser> m_pUser;
};

// A participant's status changed (published after every call event).
class CEvt_CLIENT_STATUS : public CEvtBase {
public:
    static constexpr WORD kType = EvtId::CEvt_CLIENT_STATUS;
    explicit CEvt_CLIENT_STATUS(CVCUser* user);
    ~CEvt_CLIENT_STATUS() override;
    WORD GetType() const override { return kType; }
    CObjPtr<CVCUser> m_pUser;
};
