// Small read and write helpers shared by the setting groups.
#pragma once

#include "runtime/RegSettings.h"

#include <cstdint>

namespace settingsreg {

// The stored 32-bit value, or `def` when it is missing.
inline int32_t ReadOr(CRegSettings& reg, const WCHAR* name, int32_t def)
{
    DWORD v = reg.ReadDword(name);
    return v == static_cast<DWORD>(-1) ? def : static_cast<int32_t>(v);
}

// A flag field written as 0 or 1.
inline bool WriteGroupBool(CRegSettings& reg, const WCHAR* name, int32_t flag) { return reg.WriteBool(name, flag != 0); }

} // namespace settingsreg
