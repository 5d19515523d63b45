// RC4 stream cipher. Kept here rather than taken from OpenSSL, whose RC4 lives only in its
// optional "legacy" provider.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::crypt {

class Rc4 {
public:
    // Keys of 1 to 256 bytes.
    void SetKey(const uint8_t* key, size_t length);
    // XORs the key stream into data (encryption and decryption are the same operation).
    void Process(uint8_t* data, size_t length);

private:
    uint8_t m_s[256] = {};
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};

} // namespace win::crypt
