// A stream over an operating-system file handle; the file pointer is the read and write position.
#include "platform/threads/File.h"
#include "runtime/ComPtr.h"
#include "runtime/StreamBufSolid.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>

namespace SYSUtils {

namespace {

class CStreamFile final : public CImplObj<IStreamFile, IHandle> {
public:
    explicit CStreamFile(HANDLE h) : m_handle(h) {}
    ~CStreamFile() override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    void* FindInterface(REFIID iid) override
    {
        if (void* p = FindInChain<IStreamFile, IStreamRandomAccess, IStreamSeq>(this, iid))
            return p;
        return iid == IHandle::kIID ? static_cast<IHandle*>(this) : nullptr;
    }

    void Write(const void* data, DWORD length) override
    {
        Check();
        DWORD written = 0;
        if (!WriteFile(m_handle, data, length, &written, nullptr) || written != length)
            RaiseLastError();
    }

    DWORD Read(void* buffer, DWORD length) override
    {
        Check();
        if (length == 0)
            return 0;
        if (buffer) {
            DWORD got = 0;
            if (!ReadFile(m_handle, buffer, length, &got, nullptr))
                RaiseLastError();
            return got;
        }
        LONGLONG from = 0, to = 0;
        if (SetFilePointerEx(m_handle, 0, &from, FILE_CURRENT) &&
            SetFilePointerEx(m_handle, length, &to, FILE_CURRENT))
            return static_cast<DWORD>(to - from);
        // Not positionable: skip by reading into a scratch block.
        BYTE scratch[1024];
        DWORD got = 0;
        if (!ReadFile(m_handle, scratch, std::min<DWORD>(length, sizeof scratch), &got, nullptr))
            RaiseLastError();
        return got;
    }

    DWORD GetSize() override
    {
        LONGLONG pos = 0, size = 0;
        if (!SetFilePointerEx(m_handle, 0, &pos, FILE_CURRENT) || !GetFileSizeEx(m_handle, &size))
            return 0x7FFFFFFF;
        return static_cast<DWORD>(std::clamp<LONGLONG>(size - pos, 0, 0x7FFFFFFF));
    }

    void ReadAt(void* buffer, DWORD length, DWORD offset) override
    {
        if (length == 0)
            return;
        Check();
        LONGLONG pos = 0;
        if (!SetFilePointerEx(m_handle, 0, &pos, FILE_CURRENT) || !SetFilePointerEx(m_handle, offset, nullptr, FILE_CURRENT))
            RaiseLastError();
        DWORD got = Read(buffer, length);
        if (!SetFilePointerEx(m_handle, pos, nullptr, FILE_BEGIN))
            RaiseLastError();
        if (got < length) {
            SetLastError(ERROR_HANDLE_EOF);
            RaiseLastError();
        }
    }

    DWORD IoControl(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength) override
    {
        DWORD returned = 0;
        if (!DeviceIoControl(m_handle, code, in, inLength, out, outLength, &returned, nullptr))
            RaiseLastError();
        return returned;
    }

    void Attach(HANDLE handle) override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = handle;
    }

    HANDLE GetHandle() override { return m_handle; }

private:
    void Check()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            RaiseError(E_UNEXPECTED, &IStreamFile::kIID);
    }
    HANDLE m_handle;
};

void ReleaseSlot(IStreamFile** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
}

} // namespace

HRESULT CreateStreamFileObject(IStreamFile** out, LPCWSTR path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flagsAndAttributes, void* security, HANDLE templateFile)
{
    ReleaseSlot(out);
    HANDLE h = CreateFileW(path, access, share, static_cast<const SECURITY_ATTRIBUTES*>(security), disposition,
                           flagsAndAttributes, templateFile);
    if (h == INVALID_HANDLE_VALUE) {
        auto code = static_cast<HRESULT>(GetLastError());
        return code == 0 ? E_FAIL : code > 0 ? MakeHr(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu)) : code;
    }
    void* p = nullptr;
    CreateObjectAs<CStreamFile>(IStreamFile::kIID, &p, h);
    *out = static_cast<IStreamFile*>(p);
    return S_OK;
}

void AttachStreamFileObject(IStreamFile** out, HANDLE& handle)
{
    ReleaseSlot(out);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    void* p = nullptr;
    CreateObjectAs<CStreamFile>(IStreamFile::kIID, &p, handle);
    *out = static_cast<IStreamFile*>(p);
    handle = INVALID_HANDLE_VALUE;
}

void FlushStreamFileToDisk(IStreamFile* file)
{
    ComPtr<IHandle> handle;
    if (file && SUCCEEDED(file->QueryInterface(IHandle::kIID, reinterpret_cast<void**>(&handle))) && handle)
        RaiseLastErrorIf(!FlushFileBuffers(handle->GetHandle()));
}

} // namespace SYSUtils
