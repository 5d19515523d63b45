// Cursor handles: the system cursors are shared handles that stand for their ids (IDC_ARROW ...), so
// a handle can travel in a posted message and the window that receives it shows the matching cursor.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

using HCURSOR = HANDLE;

inline constexpr int IDC_ARROW_ID = 32512;
inline constexpr int IDC_HAND_ID = 32649;
inline constexpr int IDC_SIZEALL_ID = 32646;

namespace win::ui {

// The shared handle of a system cursor.
inline HCURSOR LoadSystemCursor(int id) { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id)); }
// The id of a system cursor's handle; 0 for null.
inline int SystemCursorId(HCURSOR cursor) { return static_cast<int>(reinterpret_cast<uintptr_t>(cursor)); }

} // namespace win::ui
