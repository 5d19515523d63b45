// The wave-format record of the Windows multimedia headers and the result codes of the wave writers.
#pragma once

#include "platform/win/WinTypes.h"

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// In memory only: files and the wire write it field by field (WriteWaveFormat in the wave writer).
struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};

// A 16-bit mono PCM format at `rate` samples per second, with the extra size the caller gives.
inline WAVEFORMATEX MakePcmMonoFormat(DWORD rate, WORD extraSize = 0)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = rate * 2;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    f.cbSize = extraSize;
    return f;
}

inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHr(0x800401F0);
