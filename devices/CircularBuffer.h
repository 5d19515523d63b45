// Locked byte ring buffers of the audio engines. A write never blocks: when it would fill more than
// half the ring, the oldest bytes (as many as are written) are dropped. The Ex variant counts writes
// with a semaphore so that a reader can wait briefly for data.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"

#include <memory>

class CWMMCircularBuffer {
public:
    CWMMCircularBuffer() = default;
    virtual ~CWMMCircularBuffer() = default;
    CWMMCircularBuffer(const CWMMCircularBuffer&) = delete;
    CWMMCircularBuffer& operator=(const CWMMCircularBuffer&) = delete;

    // Storage of `capacity` bytes, the first `prefill` of them held at once as silence; null (logged)
    // for capacity 0.
    virtual BYTE* Create(DWORD capacity, DWORD prefill);
    virtual void Destroy();
    // False without storage, or when the oldest bytes had to be dropped. A null source moves the write
    // position without copying.
    virtual bool Write(const void* source, DWORD length);
    // Bytes delivered. With `silenceIfShort` a short ring gives `length` zero bytes, returns 0 and keeps
    // what it holds; without it, what is held.
    virtual DWORD Read(void* destination, DWORD length, bool silenceIfShort);
    void Reset();

    // Bytes held (written minus read).
    ULONGLONG Available();
    ULONGLONG TotalWritten();
    ULONGLONG TotalRead();
    DWORD Capacity();

protected:
    CriticalSection m_lock;

private:
    std::unique_ptr<BYTE[]> m_storage;
    DWORD m_readPos = 0;
    DWORD m_writePos = 0;
    DWORD m_capacity = 0;
    ULONGLONG m_totalWritten = 0;
    ULONGLONG m_totalRead = 0;
};

class CWMMCircularBufferEx : public CWMMCircularBuffer {
public:
    CWMMCircularBufferEx();
    ~CWMMCircularBufferEx() override;

    BYTE* Create(DWORD capacity, DWORD prefill) override;
    void Destroy() override;
    bool Write(const void* source, DWORD length) override;
    // Waits (holding the lock) up to 300 ms for `length` bytes; 0 and the destination untouched when
    // they do not come, when the ring is destroyed meanwhile or was never created. The third argument
    // has no effect.
    DWORD Read(void* destination, DWORD length, bool silenceIfShort = true) override;

private:
    HANDLE m_writeSemaphore = nullptr;
    HANDLE m_stopEvent = nullptr;
};
