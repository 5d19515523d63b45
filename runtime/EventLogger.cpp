#include "runtime/EventLogger.h"

#include "runtime/CriticalSection.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/ObjBase.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

namespace SYSUtils {

namespace {

constexpr DWORD kStageBytes = 1024;

} // namespace

// The frame of the event loggers: the next stream, the line lock and the two interfaces. Derived classes
// supply the line writer.
class CImplEventLoggerMT : public CImplObj<IEventLogger, IStreamSeqChain> {
public:
    void* FindInterface(REFIID iid) override
    {
        if (iid == IFmtStream::kIID)
            return static_cast<IEventLogger*>(this);
        if (iid == IStreamSeq::kIID)
            return static_cast<IStreamSeqChain*>(this);
        return CImplObj::FindInterface(iid);
    }

    void WriteFmt(const FmtItem* items, DWORD count) override { LogEvent(EVENT_NONE, items, count); }
    void LogEvent(DWORD type, const FmtItem* items, DWORD count) override
    {
        CriticalSectionLock g(m_lock);
        if (m_next)
            WriteLine(m_next, type, items, count);
    }

    void Write(const void* data, DWORD length) override
    {
        if (m_next)
            m_next->Write(data, length);
    }
    DWORD Read(void* buffer, DWORD length) override { return m_next ? m_next->Read(buffer, length) : 0; }
    void SetInner(IStreamSeq* next) override
    {
        CriticalSectionLock g(m_lock);
        if (next == m_next)
            return;
        if (next)
            next->AddRef();
        if (m_next)
            m_next->Release();
        m_next = next;
    }
    IStreamSeq* GetInner() override { return m_next; }

protected:
    CImplEventLoggerMT() = default;
    virtual ~CImplEventLoggerMT()
    {
        if (m_next)
            m_next->Release();
    }
    // Writes one whole line into `next`; called under the line lock.
    virtual void WriteLine(IStreamSeq* next, DWORD type, const FmtItem* items, DWORD count) = 0;

private:
    IStreamSeq* m_next = nullptr;
    CriticalSection m_lock;
};

namespace {

// Gathers the pieces of a line and hands them to the next stream in few writes.
class CLineStage {
public:
    explicit CLineStage(IStreamSeq* next) : m_next(next) {}

    void Put(const void* data, size_t length)
    {
        if (length > kStageBytes - m_used)
            Flush();
        if (length > kStageBytes) {
            m_next->Write(data, static_cast<DWORD>(length));
            return;
        }
        std::memcpy(m_buffer + m_used, data, length);
        m_used += static_cast<DWORD>(length);
    }
    void Flush()
    {
        if (m_used == 0)
            return;
        const DWORD n = m_used;
        m_used = 0;
        m_next->Write(m_buffer, n);
    }

private:
    IStreamSeq* m_next;
    BYTE m_buffer[kStageBytes];
    DWORD m_used = 0;
};

} // namespace

// The wide-text logger: every piece of a line is UTF-16LE without terminators.
class CImplEventLoggerWStrMT final : public CImplEventLoggerMT {
protected:
    void WriteLine(IStreamSeq* next, DWORD type, const FmtItem* items, DWORD count) override
    {
        CLineStage stage(next);
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        tm t{};
        ::localtime_r(&ts.tv_sec, &t);
        PutText(stage, win::FormatW(u"[%02u:%02u:%02u.%03u], at %02u.%02u.%04u : ", unsigned(t.tm_hour),
                                    unsigned(t.tm_min), unsigned(t.tm_sec), unsigned(ts.tv_nsec / 1000000),
                                    unsigned(t.tm_mday), unsigned(t.tm_mon + 1), unsigned(t.tm_year + 1900)));
        switch (type) {
        case EVENT_NONE:
            break;
        case EVENT_ERROR:
            PutText(stage, u"Error ");
            break;
        case EVENT_WARNING:
            PutText(stage, u"Warning ");
            break;
        case EVENT_INFORMATION:
            PutText(stage, u"Information ");
            break;
        case EVENT_SUCCESS:
            PutText(stage, u"Success ");
            break;
        default:
            PutText(stage, win::FormatW(u"%u (?) ", type));
            break;
        }
        stage.Flush();
        for (DWORD i = 0; items && i < count; ++i)
            PutItem(stage, items[i]);
        stage.Flush();
        PutText(stage, u"\r\n");
        stage.Flush();
    }

private:
    static void PutText(CLineStage& stage, std::u16string_view text)
    {
        if (text.empty())
            return;
        std::vector<BYTE> bytes(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = static_cast<BYTE>(text[i]);
            bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
        }
        stage.Put(bytes.data(), bytes.size());
    }

    static void PutItem(CLineStage& stage, const FmtItem& item)
    {
        switch (item.kind) {
        case FmtItem::kAStr: {
            const char* text = static_cast<const char*>(item.value.ptr);
            if (!text)
                return;
            const size_t n = item.length < 0 ? std::strlen(text) : static_cast<size_t>(item.length);
            PutText(stage, win::Utf8ToUtf16(std::string_view(text, n)));
            return;
        }
        case FmtItem::kWStr: {
            const WCHAR* text = static_cast<const WCHAR*>(item.value.ptr);
            if (!text)
                return;
            const size_t n = item.length < 0 ? win::WStrLen(text) : static_cast<size_t>(item.length);
            PutText(stage, std::u16string_view(text, n));
            return;
        }
        case FmtItem::kBinary:
            PutText(stage, u"{Bin} ");
            PutText(stage, win::FormatW(u"Len=%u", static_cast<DWORD>(item.length)));
            return;
        case FmtItem::kInt:
            PutText(stage, win::FormatW(u"%d(0x%X)", item.value.number, item.value.number));
            return;
        case FmtItem::kGuid:
            if (const GUID* g = static_cast<const GUID*>(item.value.ptr))
                PutText(stage, win::GuidToString(*g));
            return;
        default:
            return;
        }
    }
};

void CreateEventLoggerWStrMTObject(REFIID iid, void** out) { CreateObjectAs<CImplEventLoggerWStrMT>(iid, out); }

void NewEventLoggerWStr(IEventLogger** out)
{
    CreateThroughRecordOrRaise(CF_EventLoggerWStrMT, CreateEventLoggerWStrMTObject, out);
}

} // namespace SYSUtils
