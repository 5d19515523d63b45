#include "render/VideoCallState.h"

#include "recording/stream/RecordStream.h"
#include "vcall/RecWriteLock.h"

#include <cstring>

namespace RenderEngine {

namespace {

DWORD Key(CRecWriteLock& lock, const CVCUser* user) { return user ? lock.UserKey(user) : 0; }

RecUIDescriptor Describe(CRecWriteLock& lock, const UIRecord& record)
{
    RecUIDescriptor d;
    d.keyA = Key(lock, record.first.Get());
    d.keyB = Key(lock, record.second.Get());
    d.kind = static_cast<DWORD>(record.type);
    std::memcpy(&d.param, &record.time, sizeof d.param);
    return d;
}

void Put(CRecWriteLock& lock, const std::vector<BYTE>& bytes)
{
    lock.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

} // namespace

CVideoCallState::~CVideoCallState()
{
    // Released in this order whatever order the members are declared in.
    m_overlays.clear();
    m_participants.clear();
    m_featured = nullptr;
}

void WriteUIRecord(CRecWriteLock& lock, const UIRecord& record)
{
    if (!lock.Recorder())
        return;
    std::vector<BYTE> bytes;
    Describe(lock, record).Write(bytes);
    Put(lock, bytes);
}

void WriteCallStateRecord(CRecWriteLock& lock, const CVideoCallState* state)
{
    if (!state || !lock.Recorder())
        return;
    RecCallState s;
    s.state = static_cast<DWORD>(state->m_renderMode);
    s.featured = Key(lock, state->m_featured.Get());
    for (const auto& user : state->m_participants)
        s.participants.push_back(Key(lock, user.Get()));
    for (const UIRecord& record : state->m_overlays)
        s.ui.push_back(Describe(lock, record));
    std::vector<BYTE> bytes;
    s.Write(bytes);
    Put(lock, bytes);
}

} // namespace RenderEngine
