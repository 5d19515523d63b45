#include "vcall/RecWriteLock.h"

#include <atomic>

namespace {
std::atomic<IRecordingAccess*> g_Access{nullptr};
} // namespace

IRecordingAccess* SetRecordingAccess(IRecordingAccess* access) { return g_Access.exchange(access); }

CRecWriteLock::CRecWriteLock() : m_pAccess(g_Access.load())
{
    if (!m_pAccess)
        return;
    m_pAccess->Enter();
    m_pData = m_pAccess->DataStream();
    m_pIndex = m_pAccess->IndexStream();
}

CRecWriteLock::~CRecWriteLock()
{
    if (m_pAccess)
        m_pAccess->Leave();
}
