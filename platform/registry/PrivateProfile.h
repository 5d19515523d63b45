// INI files through the Windows private-profile functions.
//
// Files are UTF-8 on disk (a UTF-16 file with a byte-order mark is read too and rewritten as UTF-8).
// Section and key names are case-insensitive and trimmed of blanks; values are trimmed, and a value
// enclosed in matching single or double quotes loses them when read as a string. Lines starting with ';'
// are comments. A name that is not a full path is taken in the registry's folder. Every write rewrites
// the file through an atomic rename under a lock on its folder, keeping every line it does not change
// byte for byte; new files get mode 0600. A damaged file (invalid text, an unclosed section header) is
// read as far as it goes and reported once through registry::ReportProblem.
#pragma once

#include "platform/win/WinTypes.h"

// The value of `key` in `section`, or `defaultText` (null: "", trailing blanks removed) when it is
// missing. With `section` null: every section name; with `key` null: every key name of the section; each
// name terminated, the list ended by an extra terminator. Returns the characters copied without the
// final terminator; a value that does not fit is cut and the result is size - 1, a list that does not fit
// is cut, ended with two terminators, and the result is size - 2.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);

// The value as a number (optional sign, decimal digits up to the first other character), or
// `defaultValue` when the key is missing or its value empty.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);

// Every "key=value" line of the section (values as written, quotes kept), in the list form above.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName);

// Sets `key` to `value`, creating the file, section and key as needed. `value` null removes the key, `key`
// null removes the whole section. FALSE with the last error set when the file cannot be written or a name
// or value would break the file's lines (line breaks anywhere, '=' in a key name).
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
