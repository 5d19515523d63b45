#include "services/VelmoStatistics.h"

#include "platform/threads/File.h"
#include "platform/threads/FileInfo.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "runtime/CryptSettings.h"
#include "runtime/FileFinder.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsFolders.h"
#include "runtime/SettingsReg.h"
#include "runtime/Streams.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "services/AppIds.h"
#include "services/CallMgr.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"
#include "services/UsageUserData.h"

#include <ctime>
#include <vector>

using namespace SYSUtils;

const WCHAR* const CVelmoStatistics::kFileMarker = kMarkerStatistics;

namespace {

constexpr char kCreationAttributeName[] = "velmo.ctime";
// Span ids and the sum sent in minutes.
constexpr int kSpanCall = 7;
constexpr int kSpanSignedIn = 35;
constexpr int kSpanTimed = 99;
constexpr int kSumPhoneMs = 91;
constexpr int kTextDevices = 39;

constexpr CVelmoStatistics::ValueKind kCount = CVelmoStatistics::kCount, kSum = CVelmoStatistics::kSum,
                                      kLast = CVelmoStatistics::kLast, kMax = CVelmoStatistics::kMax,
                                      kSpan = CVelmoStatistics::kSpan, kText = CVelmoStatistics::kText,
                                      kTextSet = CVelmoStatistics::kTextSet;

const std::array<CVelmoStatistics::ValueDesc, CVelmoStatistics::kValueCount> kTable{{
    {24, kLast},
    {26, kCount},
    {27, kCount},
    {35, kSpan},
    {1, kCount},
    {2, kCount},
    {3, kCount},
    {4, kCount},
    {5, kCount},
    {7, kSpan},
    {8, kSum},
    {6, kCount},
    {11, kCount},
    {14, kCount},
    {15, kCount},
    {32, kCount},
    {37, kText},
    {54, kSum},
    {38, kLast},
    {44, kText},
    {56, kCount},
    {21, kSum},
    {22, kSum},
    {16, kSum},
    {17, kCount},
    {18, kCount},
    {12, kSum},
    {13, kSum},
    {34, kCount},
    {33, kCount},
    {25, kLast},
    {28, kLast},
    {39, kTextSet},
    {40, kLast},
    {41, kLast},
    {42, kText},
    {51, kCount},
    {23, kSum},
    {19, kCount},
    {63, kCount},
    {76, kText},
    {79, kSum},
    {81, kText},
    {86, kText},
    {87, kCount},
    {88, kCount},
    {89, kLast},
    {90, kLast},
    {91, kSum},
    {92, kCount},
    {93, kCount},
    {97, kCount},
    {99, kSpan},
    {100, kCount},
    {114, kCount},
    {115, kCount},
    {116, kCount},
    {117, kCount},
    {118, kCount},
    {119, kCount},
    {120, kCount},
    {121, kCount},
    {122, kCount},
    {123, kCount},
    {124, kText},
    {128, kCount},
    {129, kCount},
    {133, kCount},
    {134, kText},
    {142, kLast}, // the Call Me link's state: 1 enabled, 0 disabled
    {146, kSum},
    {151, kCount},
    {154, kCount},
    {159, kCount},
    {160, kCount},
    {161, kCount},
    {174, kCount},
    {175, kLast},
    {176, kLast},
    {177, kLast},
    {178, kCount},
    {179, kCount},
    {180, kCount},
    {181, kCount},
    {184, kCount},
    {195, kCount},
    {196, kCount},
    {200, kLast},
    {213, kMax},
    {214, kCount},
    {215, kCount},
    {216, kCount},
    {221, kCount},
    {224, kLast},
    {230, kCount},
    {231, kCount},
    {232, kCount},
    {233, kCount},
    {234, kCount},
    {235, kCount},
    {236, kLast},
    {237, kCount},
    {239, kMax},
    {240, kCount},
    {241, kLast},
    {242, kCount},
    {243, kCount},
    {244, kCount},
    {245, kSum},
    {246, kSum},
    {247, kSum},
    {248, kSum},
    {249, kSum},
    {250, kSum},
    {251, kSum},
    {252, kSum},
    {253, kSum},
    {254, kSum},
    {255, kCount},
    {256, kCount},
    {257, kCount},
    {258, kCount},
    {259, kCount},
    {266, kCount},
    {268, kCount},
    {275, kSum},
    {290, kCount},
    {297, kText},
    {298, kText},
}};

bool SplitUtc(ULONGLONG ft, std::tm& out, int& ms)
{
    constexpr ULONGLONG kEpochDelta = 116444736000000000ull;
    if (ft < kEpochDelta)
        return false;
    const ULONGLONG since = ft - kEpochDelta;
    const std::time_t seconds = static_cast<std::time_t>(since / 10000000ull);
    ms = static_cast<int>(since / 10000ull % 1000ull);
    return gmtime_r(&seconds, &out) != nullptr;
}

ULONGLONG FromUtc(const std::tm& utc)
{
    std::tm copy = utc;
    const std::time_t t = timegm(&copy);
    return 116444736000000000ull + static_cast<ULONGLONG>(t) * 10000000ull;
}

void WriteLe32(std::vector<BYTE>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void WriteRecord(std::vector<BYTE>& out, int32_t id, const BYTE* data, uint32_t length)
{
    WriteLe32(out, static_cast<uint32_t>(id));
    WriteLe32(out, length);
    out.insert(out.end(), data, data + length);
}

void WriteTextRecord(std::vector<BYTE>& out, int32_t id, std::u16string_view text)
{
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    WriteRecord(out, id, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t Le32(const BYTE* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::u16string Decimal(ULONGLONG v) { return win::Utf8ToUtf16(std::to_string(v)); }

// ` name="value"` with the value escaped for a double-quoted attribute; characters XML cannot carry
// are left out.
void AppendAttribute(std::u16string& xml, std::u16string_view name, std::u16string_view value)
{
    xml += u' ';
    xml += name;
    xml += u"=\"";
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Only a whole surrogate pair is a character.
            if (c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
                xml += c;
                xml += value[++i];
            }
            continue;
        }
        switch (c) {
        case u'&': xml += u"&amp;"; break;
        case u'<': xml += u"&lt;"; break;
        case u'>': xml += u"&gt;"; break;
        case u'"': xml += u"&quot;"; break;
        case u'\t': xml += u"&#9;"; break;
        case u'\n': xml += u"&#10;"; break;
        case u'\r': xml += u"&#13;"; break;
        default:
            if (c >= 0x20 && c != 0xFFFE && c != 0xFFFF)
                xml += c;
        }
    }
    xml += u'"';
}

void Trace(DWORD trace, const std::u16string& text)
{
    if (trace)
        LogWrite(LOG_SITE("velm", LOG_INFO), u"%s", text.c_str());
}

// Reads up to `count` bytes, as many as the stream gives.
DWORD ReadUpTo(IStreamSeq* stream, BYTE* buffer, DWORD count)
{
    DWORD got = 0;
    while (got < count) {
        const DWORD n = stream->Read(buffer + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

struct FileEntry {
    std::u16string path;
    ULONGLONG created = 0;
    ULONGLONG written = 0;
};

std::vector<FileEntry> ScanStatisticsFiles(const std::u16string& folder)
{
    std::vector<FileEntry> out;
    if (folder.empty())
        return out;
    for (CFileFinder finder(folder, u"{*}.bin"); finder.IsValid(); finder.FindNext()) {
        const CFileFinder::FindData& data = finder.GetFindData();
        if (data.attributes & CFileFinder::kAttributeDirectory)
            continue;
        FileEntry e;
        finder.GetFilePath(e.path);
        e.written = data.lastWriteTime;
        e.created = CVelmoStatistics::FileCreationTime(e.path, data.creationTime);
        out.push_back(std::move(e));
    }
    return out;
}

bool Implausible(const FileEntry& e, ULONGLONG now)
{
    return e.created > now || e.written > now || e.created > e.written;
}

DWORD DeleteFileError(const std::u16string& path) { return DeleteFileW(path.c_str()) ? 0 : GetLastError(); }

} // namespace

const std::array<CVelmoStatistics::ValueDesc, CVelmoStatistics::kValueCount>& CVelmoStatistics::ValueTable()
{
    return kTable;
}

int CVelmoStatistics::IndexOf(DWORD id) const
{
    static const std::array<int16_t, 299> index = [] {
        std::array<int16_t, 299> r;
        r.fill(-1);
        for (size_t i = 0; i < kTable.size(); ++i)
            r[static_cast<size_t>(kTable[i].id)] = static_cast<int16_t>(i);
        return r;
    }();
    return id < index.size() ? index[id] : -1;
}

CVelmoStatistics::CVelmoStatistics(std::function<ULONGLONG()> now)
    : m_appThread(GetCurrentThreadId()), m_now(now ? std::move(now) : win::UtcNowFileTime), m_tick([] { return GetTickCount(); })
{
    ResetValues();
    CRegSettings general;
    if (general.OpenSection(u"General", false, KEY_QUERY_VALUE)) {
        const DWORD v = general.ReadDword(u"STLogs");
        m_bTrace = v != static_cast<DWORD>(-1) ? v : 0;
    }
    m_ftNextSend = GetDailySendTime();
    if (m_ftNextSend < Now())
        m_ftNextSend += kDay;
}

CVelmoStatistics::~CVelmoStatistics()
{
    KillTimer();
    m_timerStop.KillTimer();
    m_usage.Abort();
}

void CVelmoStatistics::ResetValues()
{
    m_values.fill(0);
    m_startTicks.fill(0);
    for (auto& t : m_texts)
        t.clear();
}

int32_t CVelmoStatistics::GetValue(int id) const
{
    const int i = IndexOf(static_cast<DWORD>(id));
    return i < 0 ? 0 : m_values[static_cast<size_t>(i)];
}

std::u16string CVelmoStatistics::GetTextValue(int id) const
{
    const int i = IndexOf(static_cast<DWORD>(id));
    return i < 0 ? std::u16string() : m_texts[static_cast<size_t>(i)];
}

CVelmoStatistics::LastCallSummary CVelmoStatistics::GetLastCallSummary() const
{
    return GetCurrentThreadId() == m_appThread ? m_lastCall : LastCallSummary{};
}

void CVelmoStatistics::StopSpan(size_t i)
{
    const int id = kTable[i].id;
    const DWORD now = m_tick();
    if (id == kSpanCall)
        Trace(m_bTrace, win::FormatW(u"statistics---> VCALL_START id : %d , value : %d , now : %I32u ,prev : %I32u", id,
                                     0, now, m_startTicks[i]));
    else
        Trace(m_bTrace, win::FormatW(u"statistics---> TIMESPAN_SETADD id : %d , value : %d", id, 0));
    if (!m_startTicks[i])
        return;
    const DWORD elapsed = now - m_startTicks[i];
    m_values[i] = static_cast<int32_t>(static_cast<DWORD>(m_values[i]) + elapsed);
    m_startTicks[i] = 0;
    if (id == kSpanCall && m_values[i] != 0)
        m_lastCall.durationMs = elapsed;
}

void CVelmoStatistics::Set(DWORD id, DWORD value)
{
    const int index = IndexOf(id);
    if (index < 0)
        return;
    const size_t i = static_cast<size_t>(index);
    int32_t& v = m_values[i];
    switch (kTable[i].kind) {
    case kCount: ++v; break;
    case kSum: v = static_cast<int32_t>(static_cast<DWORD>(v) + value); break;
    case kLast: v = static_cast<int32_t>(value); break;
    case kMax:
        if (static_cast<int32_t>(value) > v)
            v = static_cast<int32_t>(value);
        break;
    case kSpan:
        if (value == 1) {
            m_startTicks[i] = m_tick();
            if (id == kSpanCall)
                Trace(m_bTrace, win::FormatW(u"statistics---> VCALL_START id : %d , value : %d , now : %I32u , m_7 : %I32u ",
                                             static_cast<int>(id), 1, m_startTicks[i], static_cast<DWORD>(v)));
            else
                Trace(m_bTrace,
                      win::FormatW(u"statistics---> TIMESPAN_SETADD id : %d , value : %d ,  var : %I32u, start : %I32u ",
                                   static_cast<int>(id), 1, static_cast<DWORD>(v), m_startTicks[i]));
        } else {
            StopSpan(i);
        }
        break;
    case kText:
    case kTextSet: break; // a number for a text id changes nothing
    }
}

void CVelmoStatistics::SetText(DWORD id, const std::u16string& text)
{
    const int index = IndexOf(id);
    if (index < 0)
        return;
    const size_t i = static_cast<size_t>(index);
    if (kTable[i].kind == kText) {
        m_texts[i] = text;
    } else if (kTable[i].kind == kTextSet) {
        std::u16string& stored = m_texts[i];
        if (text.empty() || stored.find(text) == std::u16string::npos) {
            stored += u' ';
            stored += text;
        }
        m_lastCall.webcam = stored;
    }
}

std::u16string CVelmoStatistics::SentText(int id) const
{
    const int index = IndexOf(static_cast<DWORD>(id));
    if (index < 0)
        return {};
    const size_t i = static_cast<size_t>(index);
    switch (kTable[i].kind) {
    case kText:
    case kTextSet: return m_texts[i];
    case kSpan:
    case kSum:
        if (kTable[i].kind == kSpan || id == kSumPhoneMs) {
            DWORD minutes = static_cast<DWORD>((static_cast<ULONGLONG>(static_cast<DWORD>(m_values[i])) + 30000) / 60000);
            if (id == kSpanSignedIn && minutes < 1)
                minutes = 1;
            return Decimal(minutes);
        }
        [[fallthrough]];
    default: return win::Utf8ToUtf16(std::to_string(m_values[i]));
    }
}

std::u16string CVelmoStatistics::TimeText(ULONGLONG ft)
{
    static const char16_t* const kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                              u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    static const char16_t* const kDays[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    std::tm t{};
    int ms = 0;
    if (!SplitUtc(ft, t, ms))
        return {};
    IUsageUserData* data = GetUsageUserData();
    const std::u16string month = data ? data->Translate(kMonths[t.tm_mon]) : kMonths[t.tm_mon];
    const std::u16string day = data ? data->Translate(kDays[t.tm_wday]) : kDays[t.tm_wday];
    return win::FormatW(u"%02d-%s-%04d (%s) %02d:%02d:%02d", t.tm_mday, month.c_str(), t.tm_year + 1900, day.c_str(),
                        t.tm_hour, t.tm_min, t.tm_sec);
}

ULONGLONG CVelmoStatistics::GetDailySendTime() const
{
    const ULONGLONG now = Now();
    std::tm t{};
    int ms = 0;
    SplitUtc(now, t, ms);
    t.tm_sec = 0;
    CRegSettings key;
    if (!key.OpenPath(kMainStatePath, true)) {
        t.tm_hour = 23;
        t.tm_min = 59;
        return FromUtc(t);
    }
    DWORD hour = key.ReadDword(u"Sh");
    if (hour > 23) {
        hour = static_cast<DWORD>(t.tm_hour);
        key.WriteDword(u"Sh", hour);
    }
    DWORD minute = key.ReadDword(u"Dk");
    if (minute > 59) {
        minute = static_cast<DWORD>(t.tm_min);
        key.WriteDword(u"Dk", minute);
    }
    t.tm_hour = static_cast<int>(hour);
    t.tm_min = static_cast<int>(minute);
    return FromUtc(t);
}

ULONGLONG CVelmoStatistics::FileCreationTime(const std::u16string& path, ULONGLONG fileSystemTime)
{
    std::string text;
    if (win::GetFileUserAttribute(path, kCreationAttributeName, text) && !text.empty() && text.size() <= 20 &&
        text.find_first_not_of("0123456789") == std::string::npos)
        return std::stoull(text);
    // A file system without user attributes: the period's own creation record.
    try {
        CVelmoStatistics reader;
        std::u16string user, password, key;
        reader.LoadFile(path, user, password, key);
        if (reader.m_ftStored)
            return reader.m_ftStored;
    } catch (...) {
    }
    return fileSystemTime;
}

void CVelmoStatistics::LoadRecords(IStreamSeq* stream, std::u16string& userName, std::u16string& password,
                                   std::u16string& authKey)
{
    ComPtr<IStreamSizeCounter> record;
    NewStreamSizeCounter(&record);
    record->SetInner(stream);
    for (;;) {
        BYTE head[4];
        if (ReadUpTo(stream, head, 4) < 4)
            return; // the end before a new record ends the file
        const int32_t id = static_cast<int32_t>(Le32(head));
        ReadExact(stream, head, 4);
        const DWORD length = Le32(head);
        record->SetCount(length);
        const int index = id > 0 ? IndexOf(static_cast<DWORD>(id)) : -1;
        const bool textRecord = id == -1 || id == -2 || id == -4 ||
                                (index >= 0 && (kTable[static_cast<size_t>(index)].kind == kText ||
                                                kTable[static_cast<size_t>(index)].kind == kTextSet));
        if (textRecord) {
            // Read in pieces: the stored length is not trusted to size a buffer.
            std::u16string text;
            BYTE piece[512];
            DWORD left = length & ~1u;
            while (left) {
                const DWORD n = std::min<DWORD>(left, sizeof piece);
                ReadExact(record, piece, n);
                for (DWORD k = 0; k < n; k += 2)
                    text += static_cast<char16_t>(piece[k] | piece[k + 1] << 8);
                left -= n;
            }
            if (id == -1)
                userName = std::move(text);
            else if (id == -2)
                password = std::move(text);
            else if (id == -4)
                authKey = std::move(text);
            else
                m_texts[static_cast<size_t>(index)] = std::move(text);
        } else if (id == 0 && length == 8) {
            BYTE ft[8];
            ReadExact(record, ft, 8);
            m_ftStored = static_cast<ULONGLONG>(Le32(ft)) | static_cast<ULONGLONG>(Le32(ft + 4)) << 32;
        } else if (index >= 0 && length == 4) {
            BYTE v[4];
            ReadExact(record, v, 4);
            m_values[static_cast<size_t>(index)] = static_cast<int32_t>(Le32(v));
        }
        const DWORD left = record->GetCount();
        if (left && SkipLeft(record) < left)
            RaiseHResult(E_FAIL); // the file ends inside a record
    }
}

void CVelmoStatistics::LoadFile(const std::u16string& path, std::u16string& userName, std::u16string& password,
                                std::u16string& authKey)
{
    ResetValues();
    m_ftStored = 0;
    ComPtr<IStreamFile> file;
    const HRESULT hr = GetStreamFileFactory()->CreateFile(&file, path.c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr, nullptr);
    if (FAILED(hr) || !file)
        RaiseHResult(FAILED(hr) ? hr : E_FAIL);
    ComPtr<IStreamMutator> crypt;
    OpenCryptStream(file.Get(), kFileMarker, false, &crypt);
    LoadRecords(crypt.Get(), userName, password, authKey);
}

bool CVelmoStatistics::TryLoad(const std::u16string& path)
{
    try {
        std::u16string user, password, key;
        LoadFile(path, user, password, key);
        return true;
    } catch (...) {
        return false;
    }
}

void CVelmoStatistics::BuildStatisticsXml(const std::u16string& userName, const std::u16string& password,
                                          const std::u16string& authKey, const std::u16string& pid,
                                          std::u16string& xml) const
{
    // Written by hand: the service reads the attributes in this order.
    xml = u"<iq";
    AppendAttribute(xml, u"from", userName);
    AppendAttribute(xml, u"pwd", password);
    AppendAttribute(xml, u"pid", pid);
    AppendAttribute(xml, u"authkey", authKey);
    xml += u"><data";
    AppendAttribute(xml, u"_0", Decimal(m_ftStored));
    for (const ValueDesc& d : kTable)
        AppendAttribute(xml, u"_" + Decimal(static_cast<ULONGLONG>(d.id)), SentText(d.id));
    xml += u"/></iq>";
}

void CVelmoStatistics::LoadAndBuild(const std::u16string& path, std::u16string& xml)
{
    std::u16string user, password, key;
    LoadFile(path, user, password, key);
    BuildStatisticsXml(user, password, key, u"", xml);
}

bool CVelmoStatistics::SpansTooLong() const
{
    for (int id : {kSpanSignedIn, kSpanCall, kSpanTimed})
        if (static_cast<DWORD>(GetValue(id)) > kMaxSpanMs)
            return true;
    return false;
}

void CVelmoStatistics::Start()
{
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::Start");
    m_strCurrentPath.clear();
    m_ftCreation = 0;
    const ULONGLONG now = Now();
    const ULONGLONG dayAgo = now - kDay;
    IUsageUserData* data = GetUsageUserData();
    const std::u16string folder = data ? data->GetCurrentUserFolder() : std::u16string();
    std::vector<std::u16string> doomed;
    bool loaded = false;
    for (const FileEntry& e : ScanStatisticsFiles(folder)) {
        if (Implausible(e, now)) {
            doomed.push_back(e.path);
        } else if (e.created <= dayAgo) {
            // a finished period: SendAll's
        } else if (!loaded && TryLoad(e.path)) {
            loaded = true;
            m_strCurrentPath = e.path;
            m_ftCreation = e.created;
            Trace(m_bTrace, win::FormatW(u"statistics---> Start() file loaded %s , creation time : %s", e.path.c_str(),
                                         TimeText(m_ftCreation).c_str()));
        } else {
            doomed.push_back(e.path);
        }
    }
    if (!loaded && !folder.empty()) {
        ResetValues();
        m_strCurrentPath = folder;
        AppendPathComponent(m_strCurrentPath, MakeUniqueName() + u".bin");
        m_ftCreation = now;
        Trace(m_bTrace, win::FormatW(u"statistics---> Start() file created %s , creation time : %s",
                                     m_strCurrentPath.c_str(), TimeText(m_ftCreation).c_str()));
    }
    if (!m_strCurrentPath.empty()) {
        const ULONGLONG end = m_ftCreation + kDay;
        const ULONGLONG ms = end > now ? (end - now) / 10000 : 0;
        m_timerStop.SetTimer(static_cast<UINT>(std::min<ULONGLONG>(ms, 0x7FFFFFFF)));
    }
    for (const std::u16string& path : doomed) {
        Trace(m_bTrace, win::FormatW(u"statistics---> Start() delete file : %s", path.c_str()));
        DeleteFileW(path.c_str());
    }
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::Start end");
}

void CVelmoStatistics::End()
{
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::End");
    // The period is over: the end-of-period timer has nothing left to close.
    m_timerStop.KillTimer();
    if (!m_strCurrentPath.empty()) {
        SaveToCurrentFile();
        IUsageUserData* data = GetUsageUserData();
        if (data && data->GetStatisticsSent() == 0) {
            m_lstSending.push_back(m_strCurrentPath);
            m_bStopping = 1;
            try {
                SendHead();
            } catch (...) {
                // The file stays on disk; the next SendAll lists it again.
                if (!m_lstSending.empty())
                    m_lstSending.pop_front();
            }
            data->SetStatisticsSent(1);
        }
        m_strCurrentPath.clear();
        m_ftCreation = 0;
    }
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::End end");
}

void CVelmoStatistics::WriteFile(const std::u16string& path, const std::u16string& user,
                                 const std::u16string& password, const std::u16string& authKey)
{
    std::vector<BYTE> body;
    WriteTextRecord(body, -1, user);
    WriteTextRecord(body, -2, password);
    WriteTextRecord(body, -4, authKey);
    BYTE ft[8];
    for (int i = 0; i < 8; ++i)
        ft[i] = static_cast<BYTE>(m_ftCreation >> (8 * i));
    WriteRecord(body, 0, ft, 8);
    for (size_t i = 0; i < kTable.size(); ++i) {
        if (kTable[i].kind == kText || kTable[i].kind == kTextSet) {
            WriteTextRecord(body, kTable[i].id, m_texts[i]);
        } else {
            BYTE v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = static_cast<BYTE>(static_cast<uint32_t>(m_values[i]) >> (8 * k));
            WriteRecord(body, kTable[i].id, v, 4);
        }
    }
    // The new contents go to a file beside the period file, reach the disk and then replace it in one
    // rename: a crash or a failed write leaves the last saved period as it was.
    const std::u16string tmp = path + u".tmp";
    try {
        {
            ComPtr<IStreamFile> file;
            const HRESULT hr = GetStreamFileFactory()->CreateFile(&file, tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr);
            if (FAILED(hr) || !file)
                RaiseHResult(FAILED(hr) ? hr : E_FAIL);
            ComPtr<IStreamMutator> crypt;
            OpenCryptStream(file.Get(), kFileMarker, true, &crypt);
            crypt->Write(body.data(), static_cast<DWORD>(body.size()));
            crypt->GetWriteMutator()->Flush(file.Get());
            FlushStreamFileToDisk(file.Get());
        }
        // Linux keeps no settable creation time: the period's creation time goes with the file.
        win::SetFileUserAttribute(tmp, kCreationAttributeName, std::to_string(m_ftCreation));
        if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            RaiseLastErrorIf(true);
    } catch (...) {
        DeleteFileW(tmp.c_str());
        throw;
    }
}

void CVelmoStatistics::WriteTraceCopy(const std::u16string& path, const std::u16string& user)
{
    std::u16string xml;
    // Secrets never reach a trace: password and key are left empty.
    BuildStatisticsXml(user, u"", u"", u"", xml);
    std::vector<BYTE> bytes{0xFF, 0xFE};
    for (char16_t c : xml) {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    const std::u16string tracePath = path + u".xml";
    ComPtr<IStreamFile> file;
    const HRESULT hr = GetStreamFileFactory()->CreateFile(&file, tracePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr);
    if (FAILED(hr) || !file)
        RaiseHResult(FAILED(hr) ? hr : E_FAIL);
    file->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

void CVelmoStatistics::SaveToCurrentFile()
{
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::SaveToCurrentFile");
    if (IMainDlgHost* host = GetMainDlgHost())
        host->CollectStatistics();
    DrainPendingStatistics();
    const ULONGLONG now = Now();
    const std::u16string line =
        win::FormatW(u"statistics--->SaveToCurrentFile : %s , save time : %s , creation time : %s",
                     m_strCurrentPath.c_str(), TimeText(now).c_str(), TimeText(m_ftCreation).c_str());
    if (SpansTooLong() || now < m_ftCreation) {
        LogWrite(LOG_SITE("velm", LOG_ERROR), u"%s", line.c_str());
        return;
    }
    try {
        if (m_strCurrentPath.empty())
            RaiseHResult(E_INVALIDARG);
        std::u16string user, password, key;
        GetSignedInCredentials(user, password, key);
        WriteFile(m_strCurrentPath, user, password, key);
        m_ftStored = m_ftCreation;
        Trace(m_bTrace, line);
        if (m_bTrace && IsLogsOptionOn())
            WriteTraceCopy(m_strCurrentPath, user);
    } catch (...) {
        // The values stay in memory; the next save writes the file from its start.
    }
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::SaveToCurrentFile end");
}

void CVelmoStatistics::SendAll()
{
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::SendAll()");
    m_usage.Abort();
    m_lstSending.clear();
    const ULONGLONG now = Now();
    const ULONGLONG dayAgo = now - kDay;
    std::u16string users;
    GetUsersFolder(users, false, nullptr);
    std::vector<std::u16string> doomed;
    if (!users.empty()) {
        for (CFileFinder finder(users, u"*"); finder.IsValid(); finder.FindNext()) {
            const CFileFinder::FindData& d = finder.GetFindData();
            if (!(d.attributes & CFileFinder::kAttributeDirectory) || d.fileName == u"." || d.fileName == u"..")
                continue;
            std::u16string userFolder;
            finder.GetFilePath(userFolder);
            for (const FileEntry& e : ScanStatisticsFiles(userFolder)) {
                if (Implausible(e, now))
                    doomed.push_back(e.path);
                else if (e.created < dayAgo)
                    m_lstSending.push_back(e.path);
            }
        }
    }
    for (const std::u16string& path : doomed)
        DeleteFileW(path.c_str());
    for (const std::u16string& path : m_lstSending)
        Trace(m_bTrace, win::FormatW(u"statistics---> SendAll m_lstSending->%s", path.c_str()));
    SendNext();
}

void CVelmoStatistics::SendHead()
{
    CVelmoStatistics loaded;
    std::u16string xml;
    loaded.LoadAndBuild(m_lstSending.front(), xml);
    if (!loaded.SpansTooLong()) {
        SOAPUtils::Statistics::CInput_SendStatistics request;
        request.statisticsTraffic = 1;
        request.text() = xml;
        request.Send(this, SOAPUtils::COwner{m_usage});
        return;
    }
    UpdateSendList(true);
    if (!m_bStopping)
        SendNextTimerStart();
}

void CVelmoStatistics::SendNext()
{
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::SendNext()");
    if (!m_lstSending.empty()) {
        try {
            SendHead();
        } catch (...) {
            // Unreadable: dropped from this round, the file stays on disk.
            if (!m_lstSending.empty())
                m_lstSending.pop_front();
            if (!m_bStopping)
                SendNextTimerStart();
        }
        return;
    }
    Trace(m_bTrace, u"statistics---> SendNext m_lstSending.IsEmpty()");
    const ULONGLONG now = Now();
    // After a long sleep one step may not be enough: move on to the next daily time after now.
    while (m_ftNextSend < now)
        m_ftNextSend += kDay;
    const ULONGLONG ms = (m_ftNextSend - now) / 10000 + kDailySlackMs;
    SetTimer(static_cast<UINT>(std::min<ULONGLONG>(ms, 0x7FFFFFFF)));
}

void CVelmoStatistics::SendNextTimerStart()
{
    if (!m_lstSending.empty()) {
        LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::SendNextTimerStart() m_lstSending.IsEmpty() == false");
        SetTimer(kSendRetryMs);
    } else {
        LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::SendNextTimerStart() m_lstSending.IsEmpty() == true");
        SendNext();
    }
}

void CVelmoStatistics::OnTimer()
{
    KillTimer();
    Trace(m_bTrace, u"statistics---> OnTimer");
    if (!m_lstSending.empty()) {
        LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::OnTimer() m_lstSending.IsEmpty() == false");
        SendNext();
    } else {
        LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::OnTimer() m_lstSending.IsEmpty() == true");
        SendAll();
    }
}

void CVelmoStatistics::UpdateSendList(bool bRemoveFile)
{
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::UpdateSendList(bRemoveFile = %d) m_lstSending.IsEmpty() = %d",
             bRemoveFile ? 1 : 0, m_lstSending.empty() ? 1 : 0);
    if (m_lstSending.empty())
        return;
    const std::u16string head = m_lstSending.front();
    if (bRemoveFile) {
        const DWORD binError = DeleteFileError(head);
        if (m_bTrace && IsLogsOptionOn()) {
            const std::u16string xml = head + u".xml";
            const DWORD xmlError = DeleteFileError(xml);
            Trace(m_bTrace, win::FormatW(u"statistics---> CVelmoStatistics::UpdateSendList() ->bin: %s , xml: %s ,delete "
                                         u"bin err: %x ,delete xml err: %x",
                                         head.c_str(), xml.c_str(), binError, xmlError));
        }
    }
    m_lstSending.pop_front();
}

void CVelmoStatistics::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    Trace(m_bTrace, u"statistics---> CVelmoStatistics::OnSoapRes()");
    UpdateSendList(true);
    if (!m_bStopping)
        SendNextTimerStart();
}

void CVelmoStatistics::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    const std::u16string head = m_lstSending.empty() ? std::u16string() : m_lstSending.front();
    Trace(m_bTrace, win::FormatW(u"statistics---> CVelmoStatistics::OnWebErr() : %s", head.c_str()));
    bool remove = false;
    if (error) {
        GUID id{};
        error->GetGUID(id);
        remove = id == SOAPUtils::kSoapServiceErrorId && error->GetHResult() == -10;
    }
    UpdateSendList(remove);
    if (!m_bStopping)
        SendNextTimerStart();
}

void CVelmoStatistics::CTimerNodeStopCurrent::OnTimer()
{
    CVelmoStatistics& s = m_owner;
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::CTimerNodeStopCurrent::OnTimer");
    KillTimer();
    const bool running[3] = {s.m_startTicks[static_cast<size_t>(s.IndexOf(kSpanSignedIn))] != 0,
                             s.m_startTicks[static_cast<size_t>(s.IndexOf(kSpanCall))] != 0,
                             s.m_startTicks[static_cast<size_t>(s.IndexOf(kSpanTimed))] != 0};
    s.Set(kSpanSignedIn, 0);
    s.Set(kSpanCall, 0);
    if (running[1]) {
        try {
            if (ICallMgr* calls = GetCallMgr())
                s.Set(kSumPhoneMs, calls->GetCurrentCallPhoneTime());
        } catch (...) {
        }
    }
    s.Set(kSpanTimed, 0);
    s.SaveToCurrentFile();
    s.Start();
    if (running[0])
        s.Set(kSpanSignedIn, 1);
    if (running[1])
        s.Set(kSpanCall, 1);
    if (running[2])
        s.Set(kSpanTimed, 1);
    LogWrite(LOG_SITE("velm", LOG_INFO), u"CVelmoStatistics::CTimerNodeStopCurrent::OnTimer end");
}
