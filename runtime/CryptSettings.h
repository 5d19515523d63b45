// Stored secrets: texts and streams enciphered with one RC4 key of the installation and a marker per
// kind of secret, plus two number-text conversions.
#pragma once

#include "runtime/CryptMS.h"
#include "runtime/Streams.h"

#include <string>

namespace SYSUtils {

// Markers of the kinds of secret.
inline constexpr const WCHAR* kMarkerProxyPassword = u"ProxyPassword";
inline constexpr const WCHAR* kMarkerJabberPass = u"Jabber Pass";
inline constexpr const WCHAR* kMarkerFacePass = u"Face Pass";
inline constexpr const WCHAR* kMarkerTwitAccess = u"Twit Access";
inline constexpr const WCHAR* kMarkerTwitSecret = u"Twit Secret";
inline constexpr const WCHAR* kMarkerFaceToken = u"Face Token";
inline constexpr const WCHAR* kMarkerYouTubePass = u"YouTube Pass";
inline constexpr const WCHAR* kMarkerCreationTime = u"Creation Time";
inline constexpr const WCHAR* kMarkerStatistics = u"Statistics";
inline constexpr const WCHAR* kMarkerPhoneNumbers = u"phoneNumZ";

inline constexpr DWORD kStoredSecretKeyLength = 16;

// The installation's stored-secret key. Until the settings set one, the built-in default serves;
// values stored under one key read back only with the same key.
void SetStoredSecretKey(const BYTE key[kStoredSecretKeyLength]);
void GetStoredSecretKey(BYTE out[kStoredSecretKeyLength]);
// Back to the built-in default.
void ResetStoredSecretKey();
// The built-in default key (the one in use until the settings set another).
void GetDefaultStoredSecretKey(BYTE out[kStoredSecretKeyLength]);

// The stored-secret key as a fresh RC4 key object (its key stream starts at the beginning).
void MakeSettingKey(ICryptKeyMS** out);

// Enciphers (Base64 of RC4(marker + value), UTF-16LE) or deciphers `value` in place. An empty value
// stays empty; anything that cannot be deciphered (bad Base64, another marker, too short, a service
// failure) becomes empty. Never raises.
void CryptSettingString(std::u16string& value, const WCHAR* marker, bool encipher);

// Wraps `inner` in a stream that enciphers what is written (after writing the marker) or deciphers what
// is read (after reading and checking the marker). A wrong or missing marker raises E_FAIL.
void OpenCryptStream(IStreamSeq* inner, const WCHAR* marker, bool write, IStreamMutator** out);
// The same with a key of the caller's own in place of the installation's stored-secret key.
void OpenCryptStreamWithKey(IStreamSeq* inner, const WCHAR* marker, bool write, const BYTE key[kStoredSecretKeyLength],
                            IStreamMutator** out);

// "12.05" -> 12.05. The sign comes from the integer part, so "-0.5" reads as 0.5. Empty or null -> 0.
double TextToDouble(const WCHAR* text);
// Three decimals, rounded half away from zero: 1.23456 -> "1.235", -2.5 -> "-2.500".
std::u16string FormatFixed3(double x);

} // namespace SYSUtils
