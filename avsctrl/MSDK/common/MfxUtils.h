// Helpers shared by the Media SDK pipelines: status texts, bitstream buffers, frame-rate fractions and
// the search for a surface the SDK does not hold.
#pragma once

#include "runtime/Log.h"

#include <mfx/mfxvideo.h>

// The SDK's text of a status; "Unknown error" for a status it does not define.
const char16_t* MfxStatusToString(mfxStatus status);

// Logs "Intel Media SDK error: <status> - <text>" at `site`.
void LogMfxError(const LogSite* site, mfxStatus status);
// The pipelines' form: logs `status` under the codec tag and returns it.
mfxStatus CodecMfxFailure(mfxStatus status);

// Opens a session on API 1.0: the hardware implementation when `hardwareOnly`, else the dispatcher's choice.
// A failure is logged and returned, with `*session` null.
mfxStatus OpenMfxSession(bool hardwareOnly, mfxSession* session);

// Gives `bs` a new empty buffer of `size` bytes in place of its old one.
mfxStatus InitMfxBitstream(mfxBitstream* bs, mfxU32 size);
// Grows the buffer of `bs` to `size` bytes, keeping the unread bytes (moved to its start).
mfxStatus ExtendMfxBitstream(mfxBitstream* bs, mfxU32 size);
// Frees the buffer of `bs` and clears its lengths.
void WipeMfxBitstream(mfxBitstream* bs);

// A frame rate as the SDK's fraction: whole rates n/1, NTSC-style rates n*1000/1001, else tenths of
// thousandths.
mfxStatus ConvertFrameRate(mfxF64 frameRate, mfxU32* numerator, mfxU32* denominator);

inline constexpr mfxU16 kNoFreeSurface = 0xFFFF;
// The first surface of `pool` that the SDK does not hold (lock count 0), or kNoFreeSurface.
mfxU16 GetFreeSurfaceIndex(const mfxFrameSurface1* pool, mfxU16 count);
// The same, looking again every 10 ms for up to 250 s while the SDK holds every surface: the SDK
// releases surfaces from its own threads without telling anyone.
mfxU16 GetFreeSurface(const mfxFrameSurface1* pool, mfxU16 count);

inline constexpr mfxU16 AlignUp16(mfxU32 v) { return static_cast<mfxU16>((v + 15) & ~15u); }
inline constexpr mfxU16 AlignUp32(mfxU32 v) { return static_cast<mfxU16>((v + 31) & ~31u); }
