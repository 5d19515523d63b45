#include "devices/CircularBuffer.h"

#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstring>

#define RING_SITE(level) LOG_SITE_NAMED("mdut", u"WMMCircularBuffer", level)
#define MMUTILS_SITE(level) LOG_SITE_NAMED("mdut", u"MMUtils", level)

BYTE* CWMMCircularBuffer::Create(DWORD capacity, DWORD prefill)
{
    CriticalSectionLock l(m_lock);
    if (capacity == 0) {
        LogWrite(RING_SITE(LOG_ERROR), u"Create buffer with zero size!");
        return nullptr;
    }
    prefill = std::min(prefill, capacity);
    m_totalWritten = prefill;
    m_totalRead = 0;
    m_readPos = 0;
    m_writePos = prefill % capacity;
    m_capacity = capacity;
    m_storage.reset(new BYTE[capacity]());
    return m_storage.get();
}

void CWMMCircularBuffer::Destroy()
{
    CriticalSectionLock l(m_lock);
    m_storage.reset();
}

bool CWMMCircularBuffer::Write(const void* source, DWORD length)
{
    CriticalSectionLock l(m_lock);
    if (!m_storage)
        return false;
    bool result = true;
    const ULONGLONG half = m_capacity / 2;
    if (Available() + length > half) {
        LogWrite(RING_SITE(LOG_ERROR), u"reset buffer read position! cur. size: %ld half buf size: %ld w_p: %ld r_p: %ld",
                 static_cast<long>(Available()), static_cast<long>(half), static_cast<long>(m_totalWritten),
                 static_cast<long>(m_totalRead));
        m_totalRead += length;
        m_readPos = static_cast<DWORD>(m_totalRead % m_capacity);
        result = false;
    }
    m_totalWritten += length;
    if (source) {
        const BYTE* src = static_cast<const BYTE*>(source);
        // A block longer than the ring keeps only its last `capacity` bytes, which land where they would.
        DWORD skip = length > m_capacity ? length - m_capacity : 0;
        DWORD pos = static_cast<DWORD>((m_writePos + static_cast<ULONGLONG>(skip)) % m_capacity);
        DWORD left = length - skip;
        src += skip;
        while (left > 0) {
            const DWORD n = std::min(left, m_capacity - pos);
            std::memcpy(m_storage.get() + pos, src, n);
            src += n;
            left -= n;
            pos = (pos + n) % m_capacity;
        }
    }
    m_writePos = static_cast<DWORD>((m_writePos + static_cast<ULONGLONG>(length)) % m_capacity);
    return result;
}

DWORD CWMMCircularBuffer::Read(void* destination, DWORD length, bool silenceIfShort)
{
    CriticalSectionLock l(m_lock);
    if (!m_storage) {
        LogWrite(RING_SITE(LOG_WARNING), u"buffer not initialized!");
        return 0;
    }
    if (Available() < length) {
        if (silenceIfShort) {
            std::memset(destination, 0, length);
            return 0;
        }
        length = static_cast<DWORD>(Available());
    }
    m_totalRead += length;
    BYTE* dst = static_cast<BYTE*>(destination);
    DWORD left = length;
    while (left > 0) {
        const DWORD n = std::min(left, m_capacity - m_readPos);
        std::memcpy(dst, m_storage.get() + m_readPos, n);
        std::memset(m_storage.get() + m_readPos, 0, n);
        dst += n;
        left -= n;
        m_readPos = (m_readPos + n) % m_capacity;
    }
    return length;
}

void CWMMCircularBuffer::Reset()
{
    CriticalSectionLock l(m_lock);
    m_totalWritten = m_totalRead = 0;
    m_readPos = m_writePos = 0;
}

ULONGLONG CWMMCircularBuffer::Available()
{
    CriticalSectionLock l(m_lock);
    return m_totalWritten - m_totalRead;
}

ULONGLONG CWMMCircularBuffer::TotalWritten()
{
    CriticalSectionLock l(m_lock);
    return m_totalWritten;
}

ULONGLONG CWMMCircularBuffer::TotalRead()
{
    CriticalSectionLock l(m_lock);
    return m_totalRead;
}

DWORD CWMMCircularBuffer::Capacity()
{
    CriticalSectionLock l(m_lock);
    return m_storage ? m_capacity : 0;
}

CWMMCircularBufferEx::CWMMCircularBufferEx() : m_stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CWMMCircularBufferEx::~CWMMCircularBufferEx()
{
    Destroy();
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

BYTE* CWMMCircularBufferEx::Create(DWORD capacity, DWORD prefill)
{
    CriticalSectionLock l(m_lock);
    ResetEvent(m_stopEvent);
    if (m_writeSemaphore)
        CloseHandle(m_writeSemaphore);
    m_writeSemaphore = CreateSemaphoreW(nullptr, 0, 16777215, nullptr);
    return CWMMCircularBuffer::Create(capacity, prefill);
}

void CWMMCircularBufferEx::Destroy()
{
    CriticalSectionLock l(m_lock);
    SetEvent(m_stopEvent);
    CWMMCircularBuffer::Destroy();
    if (m_writeSemaphore) {
        CloseHandle(m_writeSemaphore);
        m_writeSemaphore = nullptr;
    }
}

bool CWMMCircularBufferEx::Write(const void* source, DWORD length)
{
    CriticalSectionLock l(m_lock);
    if (!m_writeSemaphore)
        return false;
    const bool result = CWMMCircularBuffer::Write(source, length);
    ReleaseSemaphore(m_writeSemaphore, 1, nullptr);
    return result;
}

DWORD CWMMCircularBufferEx::Read(void* destination, DWORD length, bool)
{
    CriticalSectionLock l(m_lock);
    if (!m_writeSemaphore)
        return 0;
    const ULONGLONG start = GetTickCount64();
    const HANDLE handles[2] = {m_stopEvent, m_writeSemaphore};
    DWORD w;
    do {
        w = WaitForMultipleObjects(2, handles, FALSE, 1);
    } while (w == WAIT_OBJECT_0 + 1 && Available() < length && GetTickCount64() - start < 300);
    if (GetTickCount64() - start > 1000)
        LogWrite(MMUTILS_SITE(LOG_ERROR), u"CWMMCircularBufferEx::Read while timeout!");
    const char16_t* reason = u"break";
    if ((w == WAIT_TIMEOUT && Available() >= length) || w == WAIT_OBJECT_0 + 1)
        return CWMMCircularBuffer::Read(destination, length, true);
    if (w == WAIT_TIMEOUT)
        reason = u"timeout";
    LogWrite(MMUTILS_SITE(LOG_WARNING), u"bufferEx read failed(0)! (%s) size:%ld request size:%ld", reason,
             static_cast<long>(Available()), static_cast<long>(length));
    return 0;
}
