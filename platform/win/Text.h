// UTF-16 <-> UTF-8 text conversion and small wide-string helpers.
//
// Text inside the program is UTF-16 (WCHAR = char16_t); the ANSI and OEM code pages are UTF-8 here,
// so every narrow string the Windows-shaped functions see is UTF-8.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

// ---- Code pages and conversion flags ---------------------------------------------------------
inline constexpr UINT CP_ACP = 0;        // ANSI code page: UTF-8 here
inline constexpr UINT CP_OEMCP = 1;      // OEM code page: UTF-8 here
inline constexpr UINT CP_THREAD_ACP = 3; // the thread's ANSI code page: UTF-8 here
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x01;       // accepted and ignored (UTF-8 needs no composition)
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08; // fail on invalid input instead of substituting U+FFFD
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400; // accepted and ignored (UTF-8 has no best-fit mapping)
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80; // fail on lone surrogates instead of substituting U+FFFD

// Narrow (UTF-8) -> UTF-16. srcLen -1: src is zero-terminated and the terminator is converted and counted.
// dstLen 0: only returns the number of WCHARs needed. Returns the number written, or 0 with the last error
// set: ERROR_INVALID_PARAMETER (unknown code page, null src, srcLen 0 or < -1, dstLen < 0, null dst with
// dstLen > 0, src and dst the same buffer), ERROR_NO_UNICODE_TRANSLATION (invalid input with
// MB_ERR_INVALID_CHARS), ERROR_INSUFFICIENT_BUFFER (dst too small; dst then holds the characters that fit).
// Without MB_ERR_INVALID_CHARS each maximal invalid subsequence becomes one U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);

// UTF-16 -> narrow (UTF-8), same calling pattern and errors as MultiByteToWideChar. Every character is
// representable in UTF-8, so defChar is never used; *usedDef (when given) is set to TRUE only when a lone
// surrogate was replaced by U+FFFD (EF BF BD), which WC_ERR_INVALID_CHARS turns into a failure instead.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defChar, BOOL* usedDef);

namespace win {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded character: its code point (U+FFFD when invalid), how many input units it took, and
// whether the input was well formed.
struct DecodedChar {
    char32_t cp;
    size_t len;
    bool valid;
};

// Decodes the character at s[0] from at most n bytes (n >= 1). An invalid sequence yields its maximal
// ill-formed prefix (at least one byte) as one invalid character. Bytes after the first are read only
// while they continue a valid sequence, so a zero terminator always stops the scan: a zero-terminated
// string may be decoded with n = SIZE_MAX without reading past its end.
DecodedChar DecodeUtf8(const char* s, size_t n);

// Decodes the character at s[0] from at most n units (n >= 1); a lone surrogate is one invalid unit.
// The unit after a high surrogate is read only when n allows it (a terminator stops the pair as well).
DecodedChar DecodeUtf16(const char16_t* s, size_t n);

// Encodes one code point (a surrogate or a value past U+10FFFF is encoded as U+FFFD). Returns the length.
size_t EncodeUtf8(char32_t cp, char out[4]);
size_t EncodeUtf16(char32_t cp, char16_t out[2]);

// Whole-string conversions; invalid input becomes U+FFFD, never an error.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Convenience for literals and narrow texts: ToU16("abc") == u"abc" (input is ASCII or UTF-8).
inline std::u16string ToU16(std::string_view text) { return Utf8ToUtf16(text); }

// Every occurrence of `what` in `text` replaced by `with`, left to right, the replacements not searched
// again; an empty `what` changes nothing.
void ReplaceAll(std::u16string& text, const std::u16string& what, const std::u16string& with);

// Zero-terminated wide strings. A null pointer is treated as the empty string.
size_t WStrLen(const WCHAR* s);
// Ordinal comparison of UTF-16 units: < 0, 0 or > 0.
int WStrCmp(const WCHAR* a, const WCHAR* b);
// Case-insensitive comparison folding ASCII and Latin-1 letters to lower case before comparing.
int WStrICmp(const WCHAR* a, const WCHAR* b);
// The lower-case form used by WStrICmp (ASCII A-Z, Latin-1 U+00C0..U+00DE except U+00D7).
WCHAR WCharToLower(WCHAR c);
// The decimal integer at the start of a text (after blanks, with an optional sign), read only as far
// as it goes; 0 when there is none or it does not fit 31 bits.
int LeadingInt(std::u16string_view text);

} // namespace win
