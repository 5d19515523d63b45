// Scoped access to the running live recording: the recorder registers its access, and everything that
// writes records (participants, render engines, the recorder's own audio mix) writes one whole record
// through a CRecWriteLock, under the one process-wide re-entrant recording lock.
#pragma once

#include "platform/win/WinTypes.h"
#include "recording/stream/RecordStream.h"
#include "runtime/CriticalSection.h"

#include <cstdint>

class CVCUser;

// The recorder's side. Enter and Leave are taken inside the recording lock; the streams and the key
// are asked for under it and are null or 0 while nothing is recorded.
struct IRecordingAccess {
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    virtual IRecOutputStream* DataStream() = 0;
    virtual IRecOutputStream* IndexStream() = 0;
    // The value that identifies the participant in the running recording.
    virtual DWORD UserKey(const CVCUser* user) = 0;
    // The render id of the engine whose records are kept (0: none chosen yet).
    virtual DWORD GetRecorderRid() { return 0; }
    // The highest desktop-view level already recorded: 0 at the start, raised by the engines.
    virtual int32_t GetInvalidateLevel() { return 0; }
    virtual void SetInvalidateLevel(int32_t) {}

protected:
    ~IRecordingAccess() = default;
};

// Registers the recorder's access (null removes it) inside the recording lock; returns the previous one.
IRecordingAccess* SetRecordingAccess(IRecordingAccess* access);

// The one process-wide re-entrant recording lock.
CriticalSection& GetRecordingLock();

// The record-stream counter: 1 at first, raised each time a recording is closed. A participant's
// picture, and an engine's full state, go into a stream once while it stays the same.
DWORD GetRecStreamGeneration();
void NextRecStreamGeneration();

// Holds the recording lock for its scope; without a registered recorder nothing is recorded.
class CRecWriteLock {
public:
    // Writes for the recorded engine (the key becomes its render id).
    CRecWriteLock();
    // Writes only for recording id 0 or the recorded engine's render id; other engines write nothing.
    explicit CRecWriteLock(DWORD recordingId);
    // Writes through `recorder` itself, registered or not (the recorder's own records).
    explicit CRecWriteLock(IRecordingAccess& recorder);
    ~CRecWriteLock();
    CRecWriteLock(const CRecWriteLock&) = delete;
    CRecWriteLock& operator=(const CRecWriteLock&) = delete;

    IRecOutputStream* Data() const { return m_pData; }
    IRecOutputStream* Index() const { return m_pIndex; }
    // The recorder while this writer writes, else null.
    IRecordingAccess* Recorder() const { return m_pData ? m_pAccess : nullptr; }
    // The render key this writer writes for.
    DWORD GetRid() const { return m_nRid; }
    DWORD UserKey(const CVCUser* user) const { return m_pAccess ? m_pAccess->UserKey(user) : 0; }

    // Starts a record: its data offset into the index (when there is one), then the tick and the type.
    // False, and nothing written, when this writer does not write.
    bool BeginRecord(BYTE type);
    // Body fields of the record begun; nothing when this writer does not write.
    void Write(const void* data, DWORD size);
    void WriteInt32(DWORD value);
    void WriteByte(BYTE value);
    // A participant-state record of `user` under `key`, read under the participant's own lock; its
    // picture only when not yet written into this stream. Nothing for a participant without an id.
    void WriteUserState(CVCUser* user, DWORD key);

private:
    void Take(IRecordingAccess* access, bool forEngine, DWORD recordingId);

    IRecordingAccess* m_pAccess = nullptr;
    IRecOutputStream* m_pData = nullptr;
    IRecOutputStream* m_pIndex = nullptr;
    DWORD m_nRid = 0;
};
