#include "vcall/RecWriteLock.h"

#include "platform/threads/Tick.h"
#include "platform/win/LeBytes.h"
#include "vcall/VCUser.h"
#include "vcall/VCUserBitmap.h"

#include <atomic>
#include <vector>

namespace {
IRecordingAccess* g_Access = nullptr; // under the recording lock
std::atomic<DWORD> g_Generation{1};
} // namespace

CriticalSection& GetRecordingLock()
{
    static CriticalSection lock;
    return lock;
}

IRecordingAccess* SetRecordingAccess(IRecordingAccess* access)
{
    CriticalSectionLock lock(GetRecordingLock());
    IRecordingAccess* previous = g_Access;
    g_Access = access;
    return previous;
}

DWORD GetRecStreamGeneration() { return g_Generation.load(); }
void NextRecStreamGeneration() { g_Generation.fetch_add(1); }

CRecWriteLock::CRecWriteLock() { Take(nullptr, false, 0); }

CRecWriteLock::CRecWriteLock(DWORD recordingId) { Take(nullptr, true, recordingId); }

CRecWriteLock::CRecWriteLock(IRecordingAccess& recorder) { Take(&recorder, false, 0); }

void CRecWriteLock::Take(IRecordingAccess* access, bool forEngine, DWORD recordingId)
{
    // The registration changes only inside the lock, so the recorder stays alive while it is held.
    GetRecordingLock().Enter();
    m_pAccess = access ? access : g_Access;
    if (!m_pAccess)
        return;
    m_pAccess->Enter();
    m_nRid = m_pAccess->GetRecorderRid();
    if (forEngine && recordingId != 0 && recordingId != m_nRid)
        return;
    if (forEngine)
        m_nRid = recordingId == 0 ? m_nRid : recordingId;
    m_pData = m_pAccess->DataStream();
    m_pIndex = m_pData ? m_pAccess->IndexStream() : nullptr;
}

CRecWriteLock::~CRecWriteLock()
{
    if (m_pAccess)
        m_pAccess->Leave();
    GetRecordingLock().Leave();
}

bool CRecWriteLock::BeginRecord(BYTE type)
{
    if (!m_pData || !m_pAccess)
        return false;
    BYTE bytes[5];
    if (m_pIndex) {
        win::StoreLe32(bytes, m_pData->GetStreamPosition());
        m_pIndex->Write(bytes, 4);
    }
    win::StoreLe32(bytes, GetTickCount());
    bytes[4] = type;
    m_pData->Write(bytes, 5);
    return true;
}

void CRecWriteLock::Write(const void* data, DWORD size)
{
    if (m_pData && m_pAccess && size)
        m_pData->Write(static_cast<const BYTE*>(data), size);
}

void CRecWriteLock::WriteInt32(DWORD value)
{
    BYTE bytes[4];
    win::StoreLe32(bytes, value);
    Write(bytes, 4);
}

void CRecWriteLock::WriteByte(BYTE value) { Write(&value, 1); }

void CRecWriteLock::WriteUserState(CVCUser* user, DWORD key)
{
    if (!m_pData || !m_pAccess || !user)
        return;
    // Recording lock first, then the participant's.
    CriticalSectionLock lock(user->m_StateLock);
    if (user->GetId().empty())
        return;
    RecParticipantState state;
    user->GetRecordedState(state);
    state.key = key;
    const DWORD generation = GetRecStreamGeneration();
    state.pictureFollows = user->m_nPictureRecorded != generation;
    const auto* bitmap = dynamic_cast<const CVCUserBitmap*>(user->m_pPicture.get());
    std::vector<BYTE> body;
    state.Write(body, bitmap ? &bitmap->GetPicture() : nullptr);
    BeginRecord(kRecUserState);
    Write(body.data(), DWORD(body.size()));
    if (state.pictureFollows)
        user->m_nPictureRecorded = generation;
}
