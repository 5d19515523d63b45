#include "netutils/AvsMsg.h"

#include "netutils/AvsMessages.h"
#include "runtime/Log.h"
#include "platform/win/LeBytes.h"

#include <array>
#include <cstring>

#define AVSMSG_SITE(level) LOG_SITE_NAMED("netu", u"AvsMsg", level)

// ---- CAvsMsgStream ----------------------------------------------------------------------------------

CAvsMsgStream::CAvsMsgStream(BYTE* buffer, DWORD capacity, DWORD length)
    : m_pBuffer(buffer), m_dwCapacity(buffer ? capacity : 0), m_dwLength(length <= m_dwCapacity ? length : m_dwCapacity)
{
}

CAvsMsgStream::CAvsMsgStream(const BYTE* buffer, DWORD length)
    // Read-only use: no write reaches a stream whose length fills its capacity without Room failing first.
    : CAvsMsgStream(const_cast<BYTE*>(buffer), length, length)
{
}

CAvsMsgStream::CAvsMsgStream(DWORD capacity)
    : m_pBuffer(capacity ? new BYTE[capacity] : nullptr), m_dwCapacity(capacity), m_bOwner(true)
{
}

CAvsMsgStream::~CAvsMsgStream()
{
    if (m_bOwner)
        delete[] m_pBuffer;
}

bool CAvsMsgStream::ReadBytes(void* out, DWORD count)
{
    if (count > Remaining())
        return false;
    if (count)
        std::memcpy(out, m_pBuffer + m_dwReadPos, count);
    m_dwReadPos += count;
    return true;
}

bool CAvsMsgStream::Skip(DWORD count)
{
    if (count > Remaining())
        return false;
    m_dwReadPos += count;
    return true;
}

bool CAvsMsgStream::ReadU8(BYTE& v) { return ReadBytes(&v, 1); }

bool CAvsMsgStream::ReadU16(WORD& v)
{
    const BYTE* p = Peek(2);
    if (!p)
        return false;
    v = win::LoadLe16(p);
    m_dwReadPos += 2;
    return true;
}

bool CAvsMsgStream::ReadU32(DWORD& v)
{
    const BYTE* p = Peek(4);
    if (!p)
        return false;
    v = win::LoadLe32(p);
    m_dwReadPos += 4;
    return true;
}

bool CAvsMsgStream::ReadU64(AvsU64& v)
{
    if (Remaining() < 8)
        return false;
    ReadU32(v.dwLow);
    ReadU32(v.dwHigh);
    return true;
}

bool CAvsMsgStream::ReadU16BE(WORD& v)
{
    const BYTE* p = Peek(2);
    if (!p)
        return false;
    v = static_cast<WORD>(p[0] << 8 | p[1]);
    m_dwReadPos += 2;
    return true;
}

bool CAvsMsgStream::ReadU24BE(DWORD& v)
{
    const BYTE* p = Peek(3);
    if (!p)
        return false;
    v = DWORD(p[0]) << 16 | DWORD(p[1]) << 8 | p[2];
    m_dwReadPos += 3;
    return true;
}

bool CAvsMsgStream::ReadString(std::u16string& v)
{
    WORD count = 0;
    if (!ReadU16(count))
        return false;
    v.clear();
    if (count == 0)
        return true;
    const BYTE* p = Peek(2u * count);
    if (!p)
        return false; // left empty; the read position stays after the count
    v.resize(count);
    for (WORD i = 0; i < count; ++i)
        v[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
    m_dwReadPos += 2u * count;
    return true;
}

bool CAvsMsgStream::ReadPayload(CIoBuffer& v)
{
    WORD count = 0;
    if (!ReadU16(count))
        return false;
    v.Clear();
    const DWORD n = count > CIoBuffer::kBlockSize ? CIoBuffer::kBlockSize : count;
    if (n == 0)
        return true;
    const BYTE* p = Peek(n);
    if (!p)
        return false;
    m_dwReadPos += n;
    return v.Write(p, n); // false without a pool block: the payload stays empty
}

bool CAvsMsgStream::Reserve(DWORD needed)
{
    if (!m_bOwner)
        return false;
    DWORD capacity = needed;
    if (needed > m_dwCapacity && needed < m_dwCapacity * 3 / 2)
        capacity = m_dwCapacity * 3 / 2;
    BYTE* fresh = new BYTE[capacity ? capacity : 1];
    DWORD keep = Remaining();
    if (keep > capacity)
        keep = capacity;
    if (keep)
        std::memcpy(fresh, m_pBuffer + m_dwReadPos, keep);
    delete[] m_pBuffer;
    m_pBuffer = fresh;
    m_dwLength = keep;
    m_dwReadPos = 0;
    m_dwCapacity = capacity;
    return true;
}

bool CAvsMsgStream::Room(DWORD count)
{
    if (count <= m_dwCapacity - m_dwLength)
        return true;
    // Grows only a buffer of its own; the room after the read position must hold the unread bytes and
    // the new ones.
    return m_bOwner && Reserve(Remaining() + count) && count <= m_dwCapacity - m_dwLength;
}

bool CAvsMsgStream::WriteBytes(const void* data, DWORD count)
{
    if (!Room(count))
        return false;
    if (count)
        std::memcpy(Tail(), data, count);
    m_dwLength += count;
    return true;
}

bool CAvsMsgStream::WriteU8(BYTE v) { return WriteBytes(&v, 1); }

bool CAvsMsgStream::WriteU16(WORD v)
{
    BYTE b[2];
    win::StoreLe16(b, v);
    return WriteBytes(b, 2);
}

bool CAvsMsgStream::WriteU32(DWORD v)
{
    BYTE b[4];
    win::StoreLe32(b, v);
    return WriteBytes(b, 4);
}

bool CAvsMsgStream::WriteU64(const AvsU64& v)
{
    if (!Room(8))
        return false;
    return WriteU32(v.dwLow) && WriteU32(v.dwHigh);
}

bool CAvsMsgStream::WriteU16BE(WORD v)
{
    const BYTE b[2] = {BYTE(v >> 8), BYTE(v)};
    return WriteBytes(b, 2);
}

bool CAvsMsgStream::WriteU24BE(DWORD v)
{
    const BYTE b[3] = {BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
    return WriteBytes(b, 3);
}

bool CAvsMsgStream::WriteString(const std::u16string& v)
{
    const WORD count = StringCount(v);
    if (!Room(2 + 2u * count))
        return false;
    WriteU16(count);
    BYTE* p = Tail();
    for (WORD i = 0; i < count; ++i) {
        p[2 * i] = BYTE(v[i]);
        p[2 * i + 1] = BYTE(v[i] >> 8);
    }
    m_dwLength += 2u * count;
    return true;
}

bool CAvsMsgStream::WritePayload(const CIoBuffer& v)
{
    const DWORD n = v.GetData() ? v.GetLength() : 0;
    if (!Room(2 + n))
        return false;
    WriteU16(static_cast<WORD>(n));
    return WriteBytes(v.GetData(), n);
}

// ---- Frames --------------------------------------------------------------------------------------------

namespace {

using Factory = std::array<CAvsMsg::Creator, CAvsMsg::kFactorySize>;

const Factory& TheFactory()
{
    static const Factory table = [] {
        Factory t{};
#define AVSMSG_REGISTER(id, NAME, BASE, LAYOUT) t[id] = &CAvsMsg_##NAME::CreateInternal;
        AVSMSG_LIST(AVSMSG_REGISTER)
#undef AVSMSG_REGISTER
        return t;
    }();
    return table;
}

// Filled during static initialisation, before any relay code runs.
[[maybe_unused]] const Factory& g_factoryAtStart = TheFactory();

} // namespace

CAvsMsg::Creator CAvsMsg::FindCreator(DWORD id)
{
    return id < kFactorySize ? TheFactory()[id] : nullptr;
}

void CAvsMsg::LogCreateException()
{
    LogWrite(AVSMSG_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CAvsMsg::CreateInternal");
}

bool CAvsMsg::Write(BYTE* buffer, DWORD bufferSize, DWORD& written)
{
    if (!buffer)
        return false;
    try {
        CAvsMsgStream stream(buffer, bufferSize, 0);
        const DWORD size = GetSize();
        if (bufferSize < size + kHeaderSize) {
            LogWrite(AVSMSG_SITE(LOG_ERROR), u"CAvsMsg::Write: buffer is smaller than message: size:%u buffer:%u ID:%u",
                     size, bufferSize, unsigned(GetType()));
            return false;
        }
        stream.WriteU16(static_cast<WORD>(size));
        stream.WriteU16(GetType());
        Serialize(stream);
        written = stream.GetLength();
        return true;
    } catch (...) {
        LogWrite(AVSMSG_SITE(LOG_EXCEPTION), u"CAvsMsg::Write: size:%u ID:%u", GetSizeField(), unsigned(GetType()));
        return false;
    }
}

CObjPtr<CAvsMsg> CAvsMsg::Create(const BYTE* buffer, DWORD length)
{
    if (!buffer)
        return {};
    CAvsMsgStream stream(buffer, length);
    WORD size = 0, id = 0;
    if (!stream.ReadU16(size) || !stream.ReadU16(id)) {
        LogWrite(AVSMSG_SITE(LOG_WARNING), u"Could not read message size or message id");
        return {};
    }
    if (id >= kFactorySize) {
        LogWrite(AVSMSG_SITE(LOG_WARNING), u"Message id is > 1024: no such message");
        return {};
    }
    const Creator create = TheFactory()[id];
    if (!create) {
        LogWrite(AVSMSG_SITE(LOG_ERROR), u"Trying to create non-existing message: id=%u", unsigned(id));
        return {};
    }
    CObjPtr<CAvsMsg> msg = create(stream);
    if (msg)
        msg->m_dwSize.store(size, std::memory_order_relaxed);
    return msg;
}

// ---- AUDIO_TIME_SYNC entries -------------------------------------------------------------------------

std::optional<AvsTimeSyncEntry> AvsLayoutAudioTimeSync::GetEntry(DWORD index) const
{
    if (index >= GetEntryCount())
        return std::nullopt;
    CAvsMsgStream s(m_payload.GetData() + index * kEntrySize, kEntrySize);
    AvsTimeSyncEntry e;
    WORD zero = 0;
    s.ReadU16(e.wWallClockId);
    s.ReadU16(zero);
    s.ReadU32(e.dwStreamTime);
    s.ReadU64(e.wallClock);
    return e;
}

bool AvsLayoutAudioTimeSync::AddEntry(const AvsTimeSyncEntry& e)
{
    BYTE bytes[kEntrySize];
    CAvsMsgStream s(bytes, kEntrySize, 0);
    s.WriteU16(e.wWallClockId);
    s.WriteU16(0);
    s.WriteU32(e.dwStreamTime);
    s.WriteU64(e.wallClock);
    return m_payload.Write(bytes, kEntrySize);
}
