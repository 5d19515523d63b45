#include "recording/stream/RecordFile.h"

#include "platform/threads/File.h"
#include "runtime/SysUtilsException.h"

using namespace SYSUtils;

CRecordFile::~CRecordFile()
{
    try {
        Close();
    } catch (...) {
        // A destructor has nobody to report a failed last write to.
    }
}

namespace {

HANDLE HandleOf(IStreamFile* file)
{
    ComPtr<IHandle> handle;
    if (!file || FAILED(file->QueryInterface(IHandle::kIID, reinterpret_cast<void**>(&handle))) || !handle)
        RaiseHResult(E_UNEXPECTED);
    return handle->GetHandle();
}

} // namespace

HANDLE CRecordFile::Handle() { return HandleOf(m_file.Get()); }

LONGLONG CRecordFile::FilePointer()
{
    LONGLONG pos = 0;
    if (!SetFilePointerEx(Handle(), 0, &pos, FILE_CURRENT))
        RaiseLastError();
    return pos;
}

void CRecordFile::OpenForWrite(const std::u16string& path, DWORD offset)
{
    Close();
    ComPtr<IStreamFile> file;
    const HRESULT hr = GetStreamFileFactory()->CreateFile(&file, path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr);
    if (FAILED(hr) || !file)
        RaiseHResult(FAILED(hr) ? hr : E_FAIL);
    const HANDLE h = HandleOf(file.Get());
    if (!SetFilePointerEx(h, offset, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
        RaiseLastError();
    m_file = file;
    m_bWrite = true;
    NewMutatorCache(kBufferSize, &m_cache);
    NewStreamMutator(&m_stream);
    m_stream->SetInner(m_file.Get());
    m_stream->SetWriteMutator(m_cache.Get());
}

void CRecordFile::OpenForRead(const std::u16string& path, DWORD offset)
{
    Close();
    ComPtr<IStreamFile> file;
    const HRESULT hr =
        GetStreamFileFactory()->CreateFile(&file, path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr, nullptr);
    if (FAILED(hr) || !file)
        RaiseHResult(FAILED(hr) ? hr : E_FAIL);
    if (!SetFilePointerEx(HandleOf(file.Get()), offset, nullptr, FILE_BEGIN))
        RaiseLastError();
    m_file = file;
    m_bWrite = false;
    NewMutatorCache(kBufferSize, &m_cache);
    NewStreamMutator(&m_stream);
    m_stream->SetInner(m_file.Get());
    m_stream->SetReadMutator(m_cache.Get());
}

void CRecordFile::Write(const BYTE* data, DWORD size)
{
    if (!m_stream || !m_bWrite)
        RaiseHResult(E_UNEXPECTED);
    if (size)
        m_stream->Write(data, size);
}

DWORD CRecordFile::GetStreamPosition()
{
    if (!m_stream)
        RaiseHResult(E_UNEXPECTED);
    // Written bytes still in the buffer come after the file pointer, read-ahead bytes before it.
    const LONGLONG pos = FilePointer();
    const LONGLONG cached = m_cache->GetCachedCount();
    return static_cast<DWORD>(m_bWrite ? pos + cached : pos - cached);
}

DWORD CRecordFile::Read(void* buffer, DWORD count)
{
    if (!m_stream || m_bWrite)
        RaiseHResult(E_UNEXPECTED);
    return m_stream->Read(buffer, count);
}

ULONGLONG CRecordFile::BytesLeft()
{
    LONGLONG size = 0;
    if (!GetFileSizeEx(Handle(), &size))
        RaiseLastError();
    const LONGLONG pos = GetStreamPosition();
    return size > pos ? static_cast<ULONGLONG>(size - pos) : 0;
}

void CRecordFile::Flush()
{
    if (m_stream && m_bWrite)
        m_cache->Flush(m_file.Get());
}

void CRecordFile::Sync()
{
    Flush();
    if (m_file && m_bWrite && !FlushFileBuffers(Handle()))
        RaiseLastError();
}

void CRecordFile::Close()
{
    if (!m_stream)
        return;
    ComPtr<IStreamMutator> stream(std::move(m_stream));
    ComPtr<IMutatorCache> cache(std::move(m_cache));
    ComPtr<IStreamFile> file(std::move(m_file));
    if (m_bWrite)
        cache->Flush(file.Get());
}
