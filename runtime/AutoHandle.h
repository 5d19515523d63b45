// Ownership of one kernel handle for a scope.
#pragma once

#include "platform/threads/CompletionPort.h"
#include "platform/threads/Handle.h"

#include <utility>

// Closes its handle when it ends, unless the handle is INVALID_HANDLE_VALUE (or null, which no
// call returns as a valid handle).
class CAutoHandle {
public:
    explicit CAutoHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~CAutoHandle() { Close(); }
    CAutoHandle(const CAutoHandle&) = delete;
    CAutoHandle& operator=(const CAutoHandle&) = delete;
    CAutoHandle(CAutoHandle&& other) noexcept : m_handle(other.Detach()) {}
    CAutoHandle& operator=(CAutoHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    operator HANDLE() const { return m_handle; }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    // Gives the handle up without closing it.
    HANDLE Detach() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    // Closes the held handle and takes another.
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        Close();
        m_handle = handle;
    }

private:
    void Close()
    {
        if (Valid())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    HANDLE m_handle;
};
