// Small free functions that much of the program uses before anything else of the application model
// exists: the installation id, unique ids for new objects, the program's version text and its
// numeric form, and the support-log switch.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

// The value of "Logs" under the General settings group that switches the support logs on.
inline constexpr const WCHAR* kLogsOptionMarker = u"B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61";

// "InstID" under Software\Velmo\Main; when that is empty, "DMGuid"; empty when the key cannot be opened.
std::u16string GetInstallId();

// True when "Logs" of the General group (registry or INI file) holds exactly the marker text.
bool IsLogsOptionOn();
// `remove`: deletes the value; otherwise writes the marker text.
void SetLogsOption(bool remove);

// A new id in registry form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"): a random GUID whose first field is
// the millisecond tick and whose second and third fields come from rand(). Ids made in one process differ
// in their first field: a call waits for the tick to move on from the one the previous call used.
std::u16string MakeUniqueName();

// The program's version text ("a.b.c.d"), read once per process.
std::u16string GetAppVersionString();

// "a.b.c.d" (missing parts 0) as ((a * 65536 + b) * 65536 + c) * 65536 + d, for comparing versions.
ULONGLONG ParseVersion(std::u16string_view text);

// A fresh random GUID (version 4); E_FAIL when the system gives no random bytes.
HRESULT NewRandomGuid(GUID* out);
// A new random GUID as text without its braces (36 characters: a usage metric's event id); empty when
// none could be made.
std::string NewBracelessGuidText();
