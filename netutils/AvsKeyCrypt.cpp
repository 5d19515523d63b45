#include "netutils/AvsKeyCrypt.h"

#include "netutils/AvsMsg.h"
#include "runtime/CryptMS.h"
#include "runtime/Log.h"

#include <cstring>

#define CRYPT_SITE(level) LOG_SITE_NAMED("netu", u"Crypt", level)

namespace {

LONG KeyCryptLastError() { return static_cast<LONG>(GetLastError()); }

} // namespace

CAvsKeyCrypt::~CAvsKeyCrypt() { Destroy(); }

void CAvsKeyCrypt::Destroy()
{
    if (m_hKey)
        CryptDestroyKey(m_hKey);
    m_hKey = 0;
    m_bActive = false;
    m_dwBlockLength = 0;
}

bool CAvsKeyCrypt::GenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags)
{
    try {
        Destroy();
        HCRYPTKEY key = 0;
        if (!CryptGenKey(provider, algorithm, flags, &key)) {
            LogWrite(CRYPT_SITE(LOG_ERROR), u"CryptGenKey err:%ld", KeyCryptLastError());
            return false;
        }
        m_hKey = key;
        return true;
    } catch (...) {
        LogWrite(CRYPT_SITE(LOG_EXCEPTION), u"CAvsKeyCrypt::GenKey");
        return false;
    }
}

bool CAvsKeyCrypt::Import(HCRYPTPROV provider, const BYTE* blob, DWORD blobLength, HCRYPTKEY importKey, DWORD flags)
{
    try {
        Destroy();
        if (!provider)
            return false;
        HCRYPTKEY key = 0;
        if (CryptImportKey(provider, blob, blobLength, importKey, flags, &key)) {
            m_hKey = key;
            return true;
        }
        const LONG error = KeyCryptLastError();
        if (error != NTE_BAD_TYPE || !SYSUtils::IsPlainTextKeyBlob(blob, blobLength)) {
            LogWrite(CRYPT_SITE(LOG_ERROR), u"CryptImportKey err:%ld", error);
            return false;
        }
        // The provider takes no plain keys: hand the key over wrapped to the built-in exponent-1 key.
        LogWrite(CRYPT_SITE(LOG_WARNING), u"CryptImportKey err:%ld", error);
        if (!SYSUtils::ImportPlainKeyThroughKeyOne(provider, blob, blobLength, flags, &key))
            return false;
        m_hKey = key;
        return true;
    } catch (...) {
        LogWrite(CRYPT_SITE(LOG_ERROR), u"CAvsKeyCrypt::Import");
        return false;
    }
}

bool CAvsKeyCrypt::Export(HCRYPTKEY exportKey, DWORD blobType, BYTE* buffer, DWORD& length)
{
    try {
        if (!CryptExportKey(m_hKey, exportKey, blobType, 0, buffer, &length)) {
            LogWrite(CRYPT_SITE(LOG_ERROR), u"CryptExportKey err:%ld", KeyCryptLastError());
            return false;
        }
        return true;
    } catch (...) {
        LogWrite(CRYPT_SITE(LOG_ERROR), u"CAvsKeyCrypt::Export");
        return false;
    }
}

bool CAvsKeyCrypt::Duplicate(HCRYPTKEY source)
{
    Destroy();
    if (!source)
        return true;
    HCRYPTKEY key = 0;
    if (!CryptDuplicateKey(source, nullptr, 0, &key)) {
        LogWrite(CRYPT_SITE(LOG_ERROR), u"CryptDuplicateKey err:%ld", KeyCryptLastError());
        return false;
    }
    m_hKey = key;
    return true;
}

bool CAvsKeyCrypt::Encrypt(BYTE* buffer, DWORD& length, DWORD bufferSize)
{
    if (!m_hKey)
        return true; // the link is unencrypted
    try {
        if (!QueryBlockLength()) {
            LogWrite(CRYPT_SITE(LOG_ERROR), u"CAvsKeyCrypt::Encrypt failed");
            return false; // a stream cipher has no blocks to round to
        }
        DWORD n = (length + m_dwBlockLength - 1) / m_dwBlockLength * m_dwBlockLength;
        if (!buffer || n > bufferSize) {
            LogWrite(CRYPT_SITE(LOG_ERROR), u"CAvsKeyCrypt::Encrypt failed");
            return false;
        }
        // The padding up to the block length is zeros: the buffer (a pooled block) may still hold an
        // earlier frame, perhaps another peer's, and the receiver decrypts the padding too.
        std::memset(buffer + length, 0, n - length);
        if (!CryptEncrypt(m_hKey, 0, FALSE, 0, buffer, &n, bufferSize)) {
            LogWrite(CRYPT_SITE(LOG_ERROR), u"CAvsKeyCrypt::Encrypt failed");
            return false;
        }
        length = n;
        return true;
    } catch (...) {
        LogWrite(CRYPT_SITE(LOG_EXCEPTION), u"CAvsKeyCrypt::Encrypt");
        return false;
    }
}

DWORD CAvsKeyCrypt::QueryBlockLength()
{
    if (m_dwBlockLength || !m_hKey)
        return m_dwBlockLength;
    BYTE raw[4] = {};
    DWORD bits = 0, size = sizeof raw;
    CAvsMsgStream value(raw, sizeof raw);
    if (CryptGetKeyParam(m_hKey, KP_BLOCKLEN, raw, &size, 0) && value.ReadU32(bits) && bits >= 8)
        m_dwBlockLength = bits / 8;
    return m_dwBlockLength;
}

DWORD CAvsKeyCrypt::EncryptedLength(DWORD length)
{
    const DWORD block = QueryBlockLength();
    return block ? (length + block - 1) / block * block : 0;
}

bool CAvsKeyCrypt::Decrypt(BYTE* buffer, DWORD& length)
{
    if (!m_hKey)
        return true;
    try {
        DWORD n = length;
        if (!CryptDecrypt(m_hKey, 0, FALSE, 0, buffer, &n)) {
            LogWrite(CRYPT_SITE(LOG_ERROR), u"CAvsKeyCrypt::Decrypt error %ld", KeyCryptLastError());
            return false;
        }
        length = n;
        return true;
    } catch (...) {
        LogWrite(CRYPT_SITE(LOG_EXCEPTION), u"CAvsKeyCrypt::Decrypt");
        return false;
    }
}
