#include "model/RecordedCallInfo.h"

#include "platform/threads/File.h"
#include "platform/win/LeBytes.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"

namespace {

void PutName(win::LeWriter& w, const std::u16string& name)
{
    w.U32(static_cast<uint32_t>(name.size() * 2));
    for (char16_t c : name)
        w.U16(c);
}

std::u16string TakeName(win::LeReader& r)
{
    uint32_t bytes = 0;
    if (!r.U32(bytes) || bytes > r.Remaining())
        SYSUtils::RaiseError(E_FAIL, nullptr);
    std::u16string name(bytes / 2, u'\0');
    for (char16_t& c : name)
        c = static_cast<char16_t>(win::LoadLe16(r.Current() + 2 * (&c - name.data())));
    r.Skip(bytes);
    return name;
}

// Closes a handle on every way out.
struct FileHandle {
    explicit FileHandle(HANDLE h) : h(h) {}
    ~FileHandle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE h;
};

HANDLE OpenOrRaise(const std::u16string& path, DWORD access)
{
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        SYSUtils::RaiseLastError();
    return h;
}

} // namespace

void RecordedCallInfo::Write(std::string& out) const
{
    std::vector<uint8_t> bytes;
    win::LeWriter w(bytes);
    w.U64(m_ftStart);
    w.U32(m_nDuration);
    w.U32(m_nReserved);
    w.U32(static_cast<uint32_t>(m_Participants.size()));
    for (const std::u16string& p : m_Participants)
        PutName(w, p);
    PutName(w, m_sCreator);
    out.append(bytes.begin(), bytes.end());
}

void RecordedCallInfo::Read(const void* data, size_t size)
{
    win::LeReader r(data, size);
    uint64_t start = 0;
    uint32_t duration = 0, reserved = 0, count = 0;
    if (!r.U64(start) || !r.U32(duration) || !r.U32(reserved) || !r.U32(count))
        SYSUtils::RaiseError(E_FAIL, nullptr);
    std::vector<std::u16string> participants;
    for (uint32_t i = 0; i < count; ++i)
        participants.push_back(TakeName(r)); // each name takes at least 4 bytes: the count cannot run away
    std::u16string creator = TakeName(r);
    m_ftStart = start;
    m_nDuration = duration;
    m_nReserved = reserved;
    m_Participants = std::move(participants);
    m_sCreator = std::move(creator);
}

DWORD FindRecordingTrailer(HANDLE file)
{
    LONGLONG size = 0;
    DWORD length = 0;
    BYTE last[4];
    DWORD got = 0;
    bool ok = GetFileSizeEx(file, &size) && size >= 4 && SetFilePointerEx(file, -4, nullptr, FILE_END) &&
              ReadFile(file, last, 4, &got, nullptr) && got == 4;
    if (ok) {
        length = win::LoadLe32(last);
        // The trailer stands before its own length word.
        ok = length <= static_cast<ULONGLONG>(size) - 4;
    }
    if (!ok) {
        LogWrite(LOG_SITE("vcal", LOG_ERROR), u"REC: Detected damage file!");
        length = 0;
    }
    LONGLONG target = size - static_cast<LONGLONG>(length) - 4;
    SetFilePointerEx(file, target < 0 ? 0 : target, nullptr, FILE_BEGIN);
    return length;
}

bool RecordedCallInfo::ReadFromFile(const std::u16string& path)
{
    FileHandle file(OpenOrRaise(path, GENERIC_READ));
    const DWORD length = FindRecordingTrailer(file.h);
    if (length == 0) {
        m_nDuration = kDamagedRecordDuration;
        return false;
    }
    std::vector<BYTE> trailer(length);
    DWORD got = 0;
    if (!ReadFile(file.h, trailer.data(), length, &got, nullptr) || got != length)
        SYSUtils::RaiseError(E_INVALIDARG, nullptr);
    Read(trailer.data(), trailer.size());
    return true;
}

void RecordedCallInfo::RewriteInFile(const std::u16string& path) const
{
    FileHandle file(OpenOrRaise(path, GENERIC_READ | GENERIC_WRITE));
    FindRecordingTrailer(file.h);
    std::string bytes;
    Write(bytes);
    std::vector<uint8_t> tail;
    win::LeWriter(tail).U32(static_cast<uint32_t>(bytes.size()));
    bytes.append(tail.begin(), tail.end());
    DWORD written = 0;
    if (!WriteFile(file.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !SetEndOfFile(file.h))
        SYSUtils::RaiseLastError();
}
