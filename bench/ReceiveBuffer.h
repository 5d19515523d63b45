// The receive buffer of a connection for the parser benchmarks.
#pragma once

#include "runtime/StrRef.h"

#include <string>

// The receive buffer of a connection: bytes arrive at the end, the reader's consumption is dropped
// from the front. It lives as long as the connection, so its area stays grown.
class CReceiveBuffer {
public:
    void Append(const char* data, size_t n) { m_bytes.append(data, n); }
    SYSUtils::BufferRef Unread()
    {
        return SYSUtils::BufferRef(reinterpret_cast<BYTE*>(m_bytes.data()) + m_read, DWORD(m_bytes.size() - m_read));
    }
    void Consumed(DWORD n)
    {
        m_read += n;
        if (m_read == m_bytes.size()) {
            m_bytes.clear();
            m_read = 0;
        } else if (m_read > 65536 && m_read * 2 > m_bytes.size()) {
            m_bytes.erase(0, m_read);
            m_read = 0;
        }
    }

private:
    std::string m_bytes;
    size_t m_read = 0;
};
