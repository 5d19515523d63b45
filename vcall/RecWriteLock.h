// Scoped access to the running live recording for the code below the recorder: the recorder
// registers its access at start-up, participants append their frame records through it.
#pragma once

#include "platform/win/WinTypes.h"

class CVCUser;

// A recording output stream: appends at its end; the position is what index entries hold.
struct IRecOutputStream {
    virtual void Write(const BYTE* data, DWORD size) = 0;
    virtual DWORD GetStreamPosition() = 0;

protected:
    ~IRecOutputStream() = default;
};

// The recorder's side. Enter and Leave are the process-wide re-entrant recording lock; the streams
// and the key are asked for under it and are null or 0 while nothing is recorded.
struct IRecordingAccess {
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    virtual IRecOutputStream* DataStream() = 0;
    virtual IRecOutputStream* IndexStream() = 0;
    // The value that identifies the participant in the running recording.
    virtual DWORD UserKey(const CVCUser* user) = 0;

protected:
    ~IRecordingAccess() = default;
};

// Registers the recorder's access (null removes it); returns the previous one.
IRecordingAccess* SetRecordingAccess(IRecordingAccess* access);

// Holds the recording lock for its scope; without a registered recorder nothing is recorded.
class CRecWriteLock {
public:
    CRecWriteLock();
    ~CRecWriteLock();
    CRecWriteLock(const CRecWriteLock&) = delete;
    CRecWriteLock& operator=(const CRecWriteLock&) = delete;

    IRecOutputStream* Data() const { return m_pData; }
    IRecOutputStream* Index() const { return m_pIndex; }
    DWORD UserKey(const CVCUser* user) const { return m_pAccess ? m_pAccess->UserKey(user) : 0; }

private:
    IRecordingAccess* m_pAccess;
    IRecOutputStream* m_pData = nullptr;
    IRecOutputStream* m_pIndex = nullptr;
};
