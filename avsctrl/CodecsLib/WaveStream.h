// A RIFF WAVE file writer for audio dumps: a "fmt " chunk, a "fact" chunk and a "data" chunk that takes
// one 10 ms frame (320 samples of 16-bit mono, 640 bytes) per Write.
#pragma once

#include "platform/win/WaveFormat.h"
#include "platform/win/WinTypes.h"

#include <vector>

class IWaveStream {
public:
    static constexpr DWORD kFrameSamples = 320;
    static constexpr DWORD kFrameBytes = kFrameSamples * 2;

    IWaveStream() = default;
    ~IWaveStream();
    IWaveStream(const IWaveStream&) = delete;
    IWaveStream& operator=(const IWaveStream&) = delete;

    // Creates the file (mode 0600; a symbolic link at that name is refused, not followed) and writes the
    // header. E_FAIL when the file cannot be made or written.
    HRESULT Open(LPCWSTR fileName, const WAVEFORMATEX& format);
    // Appends one frame of 320 samples; `written` ends at 640. CO_E_NOTINITIALIZED when not open,
    // E_INVALIDARG without a frame or counter.
    HRESULT Write(const int16_t* frame, DWORD* written);
    // Writes the chunk sizes ("fact" becomes 0) and closes; S_OK at once when not open.
    HRESULT Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    bool Flush();

    HANDLE m_file = nullptr;
    LONGLONG m_factOffset = 0; // where the "fact" value sits
    LONGLONG m_dataOffset = 0; // where the "data" chunk's size sits
    ULONGLONG m_dataBytes = 0;
    bool m_failed = false;
    std::vector<BYTE> m_buffer;
};
