// Relay messages: the base class of the 53 messages, the byte stream their bodies are written to and
// read from, and the frame that carries one message (u16 body size, u16 message id, body; all
// little-endian).
//
// A message class lists its body fields once (a layout's Fields); writing, reading, sizing and
// visiting all walk that one list. Body rules: every field is read only if its bytes remain, so a body
// cut short leaves the missing fields zero or empty; bytes after the last field are ignored.
#pragma once

#include "netutils/IoBuffer.h"
#include "runtime/ObjPtr.h"

#include <atomic>
#include <string>
#include <type_traits>

// A u64 field held as two u32 halves, the low half first.
struct AvsU64 {
    DWORD dwLow = 0;
    DWORD dwHigh = 0;

    uint64_t Get() const { return uint64_t(dwHigh) << 32 | dwLow; }
    void Set(uint64_t v)
    {
        dwLow = static_cast<DWORD>(v);
        dwHigh = static_cast<DWORD>(v >> 32);
    }
    bool operator==(const AvsU64&) const = default;
};

// The byte stream of one serialisation or parse, and the one bounded reader and writer of the relay
// wire code: little-endian for frame bodies, big-endian where the TLS-style records want it. Every read
// checks the bytes that remain (length - read position) and leaves the stream unchanged when they do not
// suffice. A stream over a caller's buffer never grows, frees or replaces it: a write that does not fit
// fails and writes nothing. A stream that owns its buffer grows through Reserve.
class CAvsMsgStream {
public:
    // Over a caller's buffer of `capacity` bytes, the first `length` of them already present.
    CAvsMsgStream(BYTE* buffer, DWORD capacity, DWORD length);
    // Over received bytes (read only).
    CAvsMsgStream(const BYTE* buffer, DWORD length);
    // With a buffer of its own.
    explicit CAvsMsgStream(DWORD capacity);
    ~CAvsMsgStream();
    CAvsMsgStream(const CAvsMsgStream&) = delete;
    CAvsMsgStream& operator=(const CAvsMsgStream&) = delete;

    const BYTE* GetBuffer() const { return m_pBuffer; }
    DWORD GetCapacity() const { return m_dwCapacity; }
    DWORD GetReadPos() const { return m_dwReadPos; }
    DWORD GetLength() const { return m_dwLength; }
    DWORD Remaining() const { return m_dwLength - m_dwReadPos; }

    bool ReadU8(BYTE& v);
    bool ReadU16(WORD& v);
    bool ReadU32(DWORD& v);
    bool ReadU64(AvsU64& v);
    // A count of 0 gives an empty string. A count whose code units do not all remain leaves the string
    // empty, returns false and keeps the read position after the count.
    bool ReadString(std::u16string& v);
    // A count above the block size is read as the block size; a count whose bytes do not remain leaves
    // the payload empty. Without a pool block the bytes are passed over, not copied.
    bool ReadPayload(CIoBuffer& v);
    bool ReadBytes(void* out, DWORD count);
    bool Skip(DWORD count);
    bool ReadU16BE(WORD& v);
    bool ReadU24BE(DWORD& v);
    // The next `count` bytes without reading them; null when they do not remain.
    const BYTE* Peek(DWORD count) const { return count <= Remaining() ? m_pBuffer + m_dwReadPos : nullptr; }

    bool WriteU8(BYTE v);
    bool WriteU16(WORD v);
    bool WriteU32(DWORD v);
    bool WriteU64(const AvsU64& v);
    bool WriteString(const std::u16string& v);
    bool WritePayload(const CIoBuffer& v);
    bool WriteBytes(const void* data, DWORD count);
    bool WriteU16BE(WORD v);
    bool WriteU24BE(DWORD v);

    // Owning streams only: makes room for `needed` bytes after the read position, moving the unread
    // bytes to the start of the new buffer.
    bool Reserve(DWORD needed);

    // Wire size of a string (count + code units; counts stop at 65,535) and of a payload.
    static DWORD StringSize(const std::u16string& v) { return 2 + 2 * StringCount(v); }
    static DWORD PayloadSize(const CIoBuffer& v) { return 2 + v.GetLength(); }
    static WORD StringCount(const std::u16string& v) { return v.size() > 0xFFFF ? 0xFFFF : WORD(v.size()); }

private:
    bool Room(DWORD count);
    BYTE* Tail() { return m_pBuffer + m_dwLength; }

    BYTE* m_pBuffer = nullptr;
    DWORD m_dwCapacity = 0;
    DWORD m_dwReadPos = 0;
    DWORD m_dwLength = 0;
    bool m_bOwner = false;
};

// Visits every body field of a message in body order: tests fill and compare messages through it, and
// so can any code that needs the fields without knowing the class.
class CAvsMsgFieldVisitor {
public:
    virtual ~CAvsMsgFieldVisitor() = default;
    virtual void Field(BYTE& v) = 0;
    virtual void Field(WORD& v) = 0;
    virtual void Field(DWORD& v) = 0;
    virtual void Field(AvsU64& v) = 0;
    virtual void Field(std::u16string& v) = 0;
    virtual void Field(CIoBuffer& v) = 0;
};

class CAvsMsg : public CAObject {
public:
    static constexpr DWORD kFactorySize = 1024;
    static constexpr DWORD kHeaderSize = 4;

    virtual WORD GetType() const = 0;
    // The message name, for log lines.
    virtual const WCHAR* GetName() const = 0;
    virtual void Serialize(CAvsMsgStream& stream) = 0;
    virtual void Deserialize(CAvsMsgStream& stream) = 0;
    // The exact body length that Serialize writes; also stored as the size.
    virtual DWORD GetSize() = 0;
    virtual void VisitFields(CAvsMsgFieldVisitor& visitor) = 0;

    // The body length: from GetSize before sending, from the frame header after Create.
    DWORD GetSizeField() const { return m_dwSize.load(std::memory_order_relaxed); }

    // Writes one frame at the start of `buffer`; false (nothing written) when it does not fit.
    bool Write(BYTE* buffer, DWORD bufferSize, DWORD& written);
    // Parses one frame from the first `length` bytes; none when the header is unreadable or the id has
    // no message. The body is read from every byte after the header: the size field does not bound it.
    static CObjPtr<CAvsMsg> Create(const BYTE* buffer, DWORD length);

    using Creator = CObjPtr<CAvsMsg> (*)(CAvsMsgStream& stream);
    // The creator registered for `id`, or null.
    static Creator FindCreator(DWORD id);

protected:
    static void LogCreateException();
    std::atomic<DWORD> m_dwSize{0};
};

namespace avsmsg_detail {

struct Writer {
    CAvsMsgStream& s;
    void operator()(const BYTE& v) { s.WriteU8(v); }
    void operator()(const WORD& v) { s.WriteU16(v); }
    void operator()(const DWORD& v) { s.WriteU32(v); }
    void operator()(const AvsU64& v) { s.WriteU64(v); }
    void operator()(const std::u16string& v) { s.WriteString(v); }
    void operator()(const CIoBuffer& v) { s.WritePayload(v); }
};

struct Reader {
    CAvsMsgStream& s;
    void operator()(BYTE& v) { s.ReadU8(v); }
    void operator()(WORD& v) { s.ReadU16(v); }
    void operator()(DWORD& v) { s.ReadU32(v); }
    void operator()(AvsU64& v) { s.ReadU64(v); }
    void operator()(std::u16string& v) { s.ReadString(v); }
    void operator()(CIoBuffer& v) { s.ReadPayload(v); }
};

struct Sizer {
    DWORD n = 0;
    template <class T>
    void operator()(const T&)
    {
        n += sizeof(T);
    }
    void operator()(const std::u16string& v) { n += CAvsMsgStream::StringSize(v); }
    void operator()(const CIoBuffer& v) { n += CAvsMsgStream::PayloadSize(v); }
};
static_assert(sizeof(AvsU64) == 8);

struct Visiting {
    CAvsMsgFieldVisitor& v;
    template <class T>
    void operator()(T& f)
    {
        v.Field(f);
    }
};

} // namespace avsmsg_detail

// A body without fields of its own.
struct AvsLayoutNone {
    template <class V>
    void Fields(V&)
    {
    }
};

// One message class: `Layout` adds its fields after those of `Base` (CAvsMsg or another message).
template <class D, WORD Id, class Base, class Layout>
class CAvsMsgT : public Base, public Layout {
public:
    static constexpr WORD kType = Id;

    WORD GetType() const override { return Id; }
    const WCHAR* GetName() const override { return D::kName; }
    void Serialize(CAvsMsgStream& s) override
    {
        if constexpr (!std::is_same_v<Base, CAvsMsg>)
            Base::Serialize(s);
        avsmsg_detail::Writer w{s};
        Layout::Fields(w);
    }
    void Deserialize(CAvsMsgStream& s) override
    {
        if constexpr (!std::is_same_v<Base, CAvsMsg>)
            Base::Deserialize(s);
        avsmsg_detail::Reader r{s};
        Layout::Fields(r);
    }
    DWORD GetSize() override
    {
        const DWORD n = BodySize();
        this->m_dwSize.store(n, std::memory_order_relaxed);
        return n;
    }
    void VisitFields(CAvsMsgFieldVisitor& v) override
    {
        if constexpr (!std::is_same_v<Base, CAvsMsg>)
            Base::VisitFields(v);
        avsmsg_detail::Visiting f{v};
        Layout::Fields(f);
    }
    DWORD BodySize()
    {
        DWORD n = 0;
        if constexpr (!std::is_same_v<Base, CAvsMsg>)
            n = Base::BodySize();
        avsmsg_detail::Sizer z;
        Layout::Fields(z);
        return n + z.n;
    }

    // Builds one message from the body that follows the header; a short body leaves fields at zero.
    static CObjPtr<CAvsMsg> CreateInternal(CAvsMsgStream& s)
    {
        CObjPtr<D> msg;
        try {
            msg = new D;
            msg->Deserialize(s);
        } catch (...) {
            CAvsMsg::LogCreateException();
            return {}; // the holder releases the half-built message
        }
        return CObjPtr<CAvsMsg>(msg);
    }
};
