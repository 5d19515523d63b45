#include "platform/crypt/Rc4.h"

#include <utility>

namespace win::crypt {

void Rc4::SetKey(const uint8_t* key, size_t length)
{
    for (int i = 0; i < 256; ++i)
        m_s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + m_s[i] + key[i % length]);
        std::swap(m_s[i], m_s[j]);
    }
    m_i = 0;
    m_j = 0;
}

void Rc4::Process(uint8_t* data, size_t length)
{
    uint8_t i = m_i, j = m_j;
    for (size_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + m_s[i]);
        std::swap(m_s[i], m_s[j]);
        data[n] ^= m_s[static_cast<uint8_t>(m_s[i] + m_s[j])];
    }
    m_i = i;
    m_j = j;
}

} // namespace win::crypt
