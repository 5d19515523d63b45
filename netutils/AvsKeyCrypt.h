// One symmetric session key of the relay control link, one object per direction so that each direction
// keeps its own cipher state. Block ciphers run in CBC with the chain carried from one call to the next
// (never finalised), so the n-th frame of a direction decrypts only after the n-1 before it. Without a
// key, Encrypt and Decrypt pass data through. Failures are logged and reported as false; nothing throws.
#pragma once

#include "netutils/IoBuffer.h"
#include "platform/crypt/Crypt.h"

class CAvsKeyCrypt {
public:
    CAvsKeyCrypt() = default;
    ~CAvsKeyCrypt();
    CAvsKeyCrypt(const CAvsKeyCrypt&) = delete;
    CAvsKeyCrypt& operator=(const CAvsKeyCrypt&) = delete;

    // CryptGenKey into this object (the previous key destroyed first).
    bool GenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags);
    // CryptImportKey into this object. A PLAINTEXTKEYBLOB that the provider refuses is imported through
    // a SIMPLEBLOB wrapped to a built-in RSA key whose private operation leaves a block unchanged.
    bool Import(HCRYPTPROV provider, const BYTE* blob, DWORD blobLength, HCRYPTKEY importKey, DWORD flags);
    // CryptExportKey of this object's key; `length` in: buffer size, out: blob size.
    bool Export(HCRYPTKEY exportKey, DWORD blobType, BYTE* buffer, DWORD& length);
    // CryptDuplicateKey of `source`; a source of none leaves this object without a key and succeeds.
    bool Duplicate(HCRYPTKEY source);

    // In place. The length is rounded up to the cipher's block length (the padding is whatever the
    // buffer holds after the data); the rounded length must fit `bufferSize`.
    bool Encrypt(BYTE* buffer, DWORD& length, DWORD bufferSize = CIoBuffer::kBlockSize);
    bool Decrypt(BYTE* buffer, DWORD& length);

    HCRYPTKEY GetKey() const { return m_hKey; }
    bool IsActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }
    // The cipher's block length in bytes once Encrypt has asked for it, else 0.
    DWORD GetBlockLength() const { return m_dwBlockLength; }
    // Asks the key for its block length (kept after the first answer); 0 without a key or for a
    // stream cipher.
    DWORD QueryBlockLength();
    // The length Encrypt makes of `length` bytes: rounded up to the block length; 0 when the key has
    // no block length. Lets a caller check that a frame fits before the cipher chain moves.
    DWORD EncryptedLength(DWORD length);

private:
    void Destroy();

    HCRYPTKEY m_hKey = 0;
    bool m_bActive = false;
    DWORD m_dwBlockLength = 0;
};
