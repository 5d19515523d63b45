// The call going on, participant by participant: gives the call history one entry per call and one
// per call query that never became a call, and tells the usage statistics how calls went.
// GUI thread only.
#pragma once

#include "model/GUIUsers.h"
#include "runtime/ObjPtr.h"

#include <string>
#include <vector>

class CCurrentVideoCall {
public:
    enum : int { kAccept = 0, kReject = 1, kTimeout = 2 };

    class Entry : public CAObject {
    public:
        CObjPtr<CGUIUser> m_pUser;
        DWORD m_dwConnectTick = 0;
        DWORD m_dwDisconnectTick = 0;
        DWORD m_dwReportedTick = 0;
        DWORD m_dwReportedEnd = 0;
        BYTE m_bConnected = 0;
        BYTE m_bOutgoing = 0;
    };

    CCurrentVideoCall() = default;
    // Writes a call still going on and the pending call queries.
    virtual ~CCurrentVideoCall();

    void PutOutgoing(CGUIUsers* users);
    void PutIncoming(CGUIUser* user);
    void PutAccepted(CGUIUser* user);
    void OnOutgoing(const std::u16string& userId, int answer);
    void OnIncoming(const std::u16string& userId, int answer);
    void OnConnected(const std::u16string& userId, bool connected);
    void OnEndCall();
    void ClearIncoming();
    CObjPtr<CGUIUsers> GetConnectedUsers();
    DWORD GetPhoneTime(bool incremental);
    void Reset();

    int GetDirection() const { return m_nDirection; }
    int GetMaxParticipants() const { return m_nMaxParticipants; }

private:
    using Positions = std::vector<size_t>;
    size_t Append(CGUIUser* user, BYTE outgoing);
    // Index into `v` of the participant whose bare jid is `id`, or -1.
    long Find(const Positions& v, const std::u16string& id) const;
    void Connect(Entry& e);
    void UpdateMax();
    // A one-participant history entry of `kind`; the participant leaves the list.
    void RecordSingle(size_t pos, int kind, DWORD flags, bool notify);
    void Drop(const std::vector<size_t>& positions);

    std::vector<CObjPtr<Entry>> m_Participants; // null where a participant left
    Positions m_Outgoing;
    Positions m_Connected;
    Positions m_Incoming;
    int32_t m_nDirection = 0;
    ULONGLONG m_ftQueryTime = 0;
    ULONGLONG m_CallStart = 0;
    DWORD m_dwCallStart = 0;
    int32_t m_nMaxParticipants = 0;
};
