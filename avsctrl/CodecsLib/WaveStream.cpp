#include "avsctrl/CodecsLib/WaveStream.h"

#include "platform/threads/File.h"
#include "platform/threads/Handle.h"

namespace {

constexpr size_t kBufferBytes = 16 * IWaveStream::kFrameBytes;

void Put16(std::vector<BYTE>& out, uint32_t v)
{
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<BYTE>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

bool WriteAll(HANDLE file, const BYTE* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

bool WriteAt(HANDLE file, LONGLONG offset, uint32_t value)
{
    std::vector<BYTE> bytes;
    Put32(bytes, value);
    return SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) && WriteAll(file, bytes.data(), 4);
}

} // namespace

IWaveStream::~IWaveStream() { Close(); }

HRESULT IWaveStream::Open(LPCWSTR fileName, const WAVEFORMATEX& format)
{
    Close();
    HANDLE file = CreateFileW(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return E_FAIL;
    // RIFF (size written at Close), "WAVE", "fmt " (16 bytes for PCM, else 18 plus the extra bytes, which
    // this writer leaves zero), "fact" (0xFFFFFFFF until Close), then the open "data" chunk.
    const DWORD fmtBytes = format.wFormatTag == WAVE_FORMAT_PCM ? 16 : 18u + format.cbSize;
    std::vector<BYTE> head;
    PutTag(head, "RIFF");
    Put32(head, 0);
    PutTag(head, "WAVE");
    PutTag(head, "fmt ");
    Put32(head, fmtBytes);
    Put16(head, format.wFormatTag);
    Put16(head, format.nChannels);
    Put32(head, format.nSamplesPerSec);
    Put32(head, format.nAvgBytesPerSec);
    Put16(head, format.nBlockAlign);
    Put16(head, format.wBitsPerSample);
    if (fmtBytes > 16) {
        Put16(head, format.cbSize);
        head.resize(head.size() + format.cbSize, 0);
    }
    PutTag(head, "fact");
    Put32(head, 4);
    m_factOffset = static_cast<LONGLONG>(head.size());
    Put32(head, 0xFFFFFFFF);
    PutTag(head, "data");
    m_dataOffset = static_cast<LONGLONG>(head.size());
    Put32(head, 0);
    if (!WriteAll(file, head.data(), static_cast<DWORD>(head.size()))) {
        CloseHandle(file);
        return E_FAIL;
    }
    m_file = file;
    m_dataBytes = 0;
    m_failed = false;
    m_buffer.clear();
    m_buffer.reserve(kBufferBytes);
    return S_OK;
}

bool IWaveStream::Flush()
{
    if (!m_buffer.empty() && !WriteAll(m_file, m_buffer.data(), static_cast<DWORD>(m_buffer.size())))
        m_failed = true;
    m_buffer.clear();
    return !m_failed;
}

HRESULT IWaveStream::Write(const int16_t* frame, DWORD* written)
{
    if (!m_file)
        return CO_E_NOTINITIALIZED;
    if (!frame || !written)
        return E_INVALIDARG;
    *written = 0;
    for (DWORD i = 0; i < kFrameSamples; ++i)
        Put16(m_buffer, static_cast<uint16_t>(frame[i]));
    *written = kFrameBytes;
    m_dataBytes += kFrameBytes;
    if (m_buffer.size() >= kBufferBytes && !Flush())
        return E_FAIL;
    return S_OK;
}

HRESULT IWaveStream::Close()
{
    if (!m_file)
        return S_OK;
    bool ok = Flush();
    // A RIFF size is 32 bits: a dump longer than that keeps the largest size it can state.
    const ULONGLONG riff = static_cast<ULONGLONG>(m_dataOffset) + 4 + m_dataBytes - 8; // file size - 8
    ok = ok && WriteAt(m_file, 4, static_cast<uint32_t>(riff > 0xFFFFFFFFull ? 0xFFFFFFFFull : riff));
    ok = ok && WriteAt(m_file, m_dataOffset,
                       static_cast<uint32_t>(m_dataBytes > 0xFFFFFFFFull ? 0xFFFFFFFFull : m_dataBytes));
    ok = ok && WriteAt(m_file, m_factOffset, 0);
    CloseHandle(m_file);
    m_file = nullptr;
    m_buffer.clear();
    return ok ? S_OK : E_FAIL;
}
