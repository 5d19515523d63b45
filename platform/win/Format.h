// printf-style formatting with the Windows C runtime's meaning of the conversions, for UTF-16 formats
// (WCHAR) and narrow formats (char, UTF-8).
//
// A conversion is %[flags][width][.precision][size]type:
//   flags      '-' left-justify, '+' sign, ' ' blank for sign, '#' alternate form (0x/0X, leading 0 for
//              octal), '0' pad with zeros (strings and characters too, as the Windows runtime does).
//   width      digits or '*' (an int argument; negative means '-' plus its absolute value).
//   precision  '.' then digits or '*' (an int argument; negative means none). Minimum digits for integers,
//              digits for floating point, at most that many output characters for strings (a character
//              is never cut in half).
//   size       h, hh, l, ll, L, w, I, I32, I64, z, j, t.
//
// The C++ type each conversion reads from the variable arguments:
//   %d %i                 int;  %hd short (passed as int);  %hhd signed char (passed as int);
//                         %ld int32_t (Windows LONG is 32-bit);  %I32d int32_t;
//                         %lld %I64d %Ld int64_t;  %Id %zd %td intptr_t;  %jd intmax_t.
//   %u %x %X %o           the unsigned counterparts: unsigned, uint16_t, uint8_t, uint32_t (%lu %lx: ULONG,
//                         DWORD), uint64_t (%llu %I64u %I64x), uintptr_t / size_t (%Iu %zu), uintmax_t.
//   %c                    in a wide format a WCHAR, in a narrow format a char (both passed as int);
//   %C                    the opposite: in a wide format a char, in a narrow format a WCHAR;
//   %hc / %lc %wc         always a char / always a WCHAR.
//   %s                    in a wide format const WCHAR* (const char16_t*), in a narrow format const char*;
//   %S                    the opposite: in a wide format const char* (UTF-8), in a narrow format const WCHAR*;
//   %hs / %ls %ws         always const char* / always const WCHAR*.
//                         A null string pointer prints "(null)". Narrow text put into a wide result is decoded
//                         as UTF-8 and wide text put into a narrow result is encoded as UTF-8; invalid
//                         sequences become U+FFFD. Width and precision count characters of the result.
//   %p                    const void*: upper-case hex of pointer width (16 digits), "0X" prefix with '#'.
//   %f %F %e %E %g %G %a %A  double; with L long double. Formatted by the C library.
//   %%                    a percent sign.
// An unknown or incomplete conversion (including %n) is copied to the result as it stands and reads no
// argument of its own (a '*' width or precision in it is still read).
//
// Positions (X/Open): a conversion may name its argument as %n$ (%2$s is the second argument), and a '*'
// width or precision as *m$ (%1$*2$d). The arguments are then gathered by position and type before the
// text is filled, so a translated format may reorder them. A format with positions is refused (-1 from
// the bounded forms, the empty text from the others) when a position is 0, one argument is read as two
// types, a position from 1 to the highest is left out, a conversion or '*' reads without a position, or
// a position stands on a conversion that reads nothing.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win {

// What an argument is read as: int-sized integers and characters, 64-bit integers, double, long double,
// a wide string, a narrow string, a pointer.
enum class FormatArg : uint8_t { Int, Int64, Double, LongDouble, WideString, NarrowString, Pointer };

// The arguments a format reads, in the order of their positions; false for a positional format the
// formatter refuses. Two formats with equal lists read the same arguments alike.
bool GetFormatArgs(const WCHAR* fmt, std::vector<FormatArg>& args);
bool GetFormatArgs(const char* fmt, std::vector<FormatArg>& args);

std::u16string FormatW(const WCHAR* fmt, ...);
std::u16string VFormatW(const WCHAR* fmt, va_list args);
std::string FormatA(const char* fmt, ...);
std::string VFormatA(const char* fmt, va_list args);

// Bounded forms with the Windows _snwprintf/_snprintf contract: at most `count` characters are written.
// When the result is shorter than count it is terminated and its length returned; when it is exactly
// count characters long they are written without terminator and count is returned; when it is longer,
// the first count characters are written without terminator and -1 is returned.
// buf == nullptr with count == 0 returns the length the result needs. A null fmt, or a null buf with a
// non-zero count, returns -1; so does a length that an int cannot hold.
int SNPrintfW(WCHAR* buf, size_t count, const WCHAR* fmt, ...);
int VSNPrintfW(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args);
int SNPrintfA(char* buf, size_t count, const char* fmt, ...);
int VSNPrintfA(char* buf, size_t count, const char* fmt, va_list args);

} // namespace win
