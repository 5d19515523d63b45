// The two process-wide pools of free 16-bit ids from which the embedded relay server's users and
// streams take their stream ids and wall-clock ids. Each pool is a sorted set under its own lock;
// taking gives the smallest free id.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>

// Insert the ids 1 to 31 (ids already free stay once).
void InitStreamUniqueIds();
void InitWallClockUniqueIds();
// Take the smallest free id; an empty pool raises std::runtime_error.
WORD GetStreamUniqueId();
WORD GetWallClockUniqueId();
void FreeStreamUniqueId(WORD id);
void FreeWallClockUniqueId(WORD id);
// Empty the pool (the server's destructor).
void ClearStreamUniqueIds();
void ClearWallClockUniqueIds();
size_t CountStreamUniqueIds();
size_t CountWallClockUniqueIds();
