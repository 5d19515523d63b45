#include "vcall/REC.h"

#include "model/AppHelpers.h"
#include "platform/threads/FileInfo.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/LeBytes.h"
#include "platform/win/LocalTime.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"

#include <chrono>
#include <string>
#include <vector>

#define REC_LOG(level) LOG_SITE_NAMED("vren", u"Recorder", level)

namespace {

constexpr ULONGLONG kFileTimeTicksPerMs = 10000;

bool IsFile(const std::u16string& path)
{
    win::FileFacts facts;
    return win::GetFileFacts(path, facts) && !facts.directory;
}

// "%04u%02u%02u" of the local date of a UTC FILETIME.
std::u16string DateName(ULONGLONG utc)
{
    ULONGLONG local = utc;
    win::UtcFileTimeToLocal(utc, local);
    using namespace std::chrono;
    constexpr ULONGLONG kTicksPerDay = 86400ull * 10000000ull;
    const sys_days day = sys_days(year(1601) / January / 1) + days(static_cast<int64_t>(local / kTicksPerDay));
    const year_month_day date(day);
    return win::FormatW(u"%04u%02u%02u", unsigned(int(date.year())), unsigned(date.month()), unsigned(date.day()));
}

} // namespace

REC::REC(CVideoCallMgr* callMgr) : m_pCallMgr(callMgr), m_fnNow(win::UtcNowFileTime) {}

REC::~REC()
{
    CriticalSectionLock lock(GetRecordingLock());
    m_Mixer.Reset();
    m_Data.Close();
    m_Index.Close();
}

IRecOutputStream* REC::DataStream() { return m_bData ? &m_Data : nullptr; }

IRecOutputStream* REC::IndexStream() { return m_bData && m_Index.IsOpen() ? &m_Index : nullptr; }

bool REC::IsRecording()
{
    CriticalSectionLock lock(GetRecordingLock());
    return m_bData;
}

std::u16string REC::GetName() const
{
    CriticalSectionLock lock(GetRecordingLock());
    return m_sName;
}

DWORD REC::UserKey(const CVCUser* user)
{
    if (!user)
        return 0;
    CriticalSectionLock lock(GetRecordingLock());
    auto it = m_UserKeys.find(user);
    if (it == m_UserKeys.end())
        it = m_UserKeys
                 .emplace(user, std::make_pair(CObjPtr<CVCUser>(const_cast<CVCUser*>(user)),
                                               static_cast<DWORD>(m_UserKeys.size() + 1)))
                 .first;
    return it->second.second;
}

std::u16string REC::ChooseName(ULONGLONG now) const
{
    const std::u16string base = DateName(now);
    const std::u16string userFolder = GetCurrentUserFolder();
    const std::u16string flvFolder = GetRecordedFilesFolder(false);
    std::u16string candidate = base;
    // A taken name is never reused: the numbering goes on until both files are free.
    for (DWORD i = 0;; ++i) {
        if (!IsFile(userFolder + u"/" + candidate + u".VideoRec2") && !IsFile(flvFolder + u"/" + candidate + u".flv"))
            return candidate;
        if (i == 0xFFFFFFFF)
            SYSUtils::RaiseHResult(E_FAIL);
        candidate = win::FormatW(u"%s_%u", base.c_str(), unsigned(i));
    }
}

void REC::Start()
{
    CriticalSectionLock lock(GetRecordingLock());
    if (m_bData)
        return;
    DWORD tick = GetTickCount();
    if (tick == 0)
        tick = 1; // 0 means "not recording"
    const std::u16string name = ChooseName(m_fnNow());
    const std::u16string base = GetCurrentUserFolder() + u"/" + name;
    m_Data.OpenForWrite(base + u".VideoRec2", 0);
    try {
        m_Index.OpenForWrite(base + u".VideoRec2Idx", 0);
    } catch (...) {
        m_Data.Close();
        throw;
    }
    m_sName = name;
    m_nStartTick.store(tick);
    m_ftStart = m_fnNow();
    m_Mixer.Start(tick);
    m_nInvalidateLevel = 0;
    m_bData = true;

    WriteRecordFileHeader(m_Data);
    CRecWriteLock rec(*this);
    rec.BeginRecord(kRecStart);
    if (!m_pCallMgr)
        return;
    // The participants in the relay session, by remote id.
    for (const auto& [remoteId, user] : m_pCallMgr->GetAVSUsers().Entries()) {
        const DWORD key = UserKey(user.Get());
        rec.WriteUserState(user.Get(), key);
        user->RecordCurrentFrame(DataStream(), IndexStream(), key);
    }
}

void REC::AddAudio(const int16_t* samples, DWORD count, DWORD sampleTime, DWORD key)
{
    CriticalSectionLock lock(GetRecordingLock());
    if (!m_Mixer.Add(samples, count, sampleTime, key))
        LogWrite(REC_LOG(LOG_INFO),
                 u"REC: Audio: Skip record audio what played before starting record. Sample time: %ld, Start time: %ld",
                 static_cast<int32_t>(sampleTime), static_cast<int32_t>(m_Mixer.GetStartTime()));
}

void REC::MixAndWrite()
{
    const DWORD blockTime = m_Mixer.GetCurTime();
    m_Mixer.Mix();
    CMp3FrameList& out = m_Mixer.Output();
    CRecWriteLock rec(*this);
    for (Mp3FrameNode* node = out.Head(); node; node = node->pNext) {
        IRecOutputStream* data = DataStream();
        if (!data)
            break;
        // The encoder's first block fills only its look-ahead: no frame, no record.
        if (node->nLength <= 0)
            continue;
        BYTE head[9];
        if (IRecOutputStream* index = IndexStream()) {
            win::StoreLe32(head, data->GetStreamPosition());
            index->Write(head, 4);
        }
        win::StoreLe32(head, blockTime);
        head[4] = kRecAudio;
        win::StoreLe32(head + 5, static_cast<DWORD>(node->nLength));
        data->Write(head, sizeof head);
        data->Write(node->Data(), static_cast<DWORD>(node->nLength));
    }
    out.Clear();
}

void REC::PumpAudio()
{
    CriticalSectionLock lock(GetRecordingLock());
    if (!m_bData || !m_Mixer.IsStarted())
        return;
    for (DWORD i = 0; i < RecAudioMixer::kCycleBlocks; ++i) {
        // Signed: a mix already ahead of the newest audio waits too.
        if (static_cast<int32_t>(m_Mixer.GetLatestTime() - m_Mixer.GetCurTime()) < static_cast<int32_t>(kPumpBehindMs))
            break;
        MixAndWrite();
    }
}

void REC::Stop(RecordedCallInfo* info)
{
    CriticalSectionLock lock(GetRecordingLock());
    if (!m_bData)
        return;
    m_nStartTick.store(0);
    if (m_Mixer.IsStarted()) {
        // The audio still queued, however long ago it came: never past now, and never more than 10
        // seconds of it.
        const DWORD now = GetTickCount();
        const DWORD from = m_Mixer.GetCurTime();
        while (m_Mixer.GetSourceCount() > 0 && static_cast<int32_t>(now - m_Mixer.GetCurTime()) > 0 &&
               m_Mixer.GetCurTime() - from < kDrainMs)
            MixAndWrite();
    }
    m_Mixer.Reset();

    RecordedCallInfo filled;
    RecordedCallInfo& out = info ? *info : filled;
    const ULONGLONG now = m_fnNow();
    const ULONGLONG ms = now > m_ftStart ? (now - m_ftStart) / kFileTimeTicksPerMs : 0;
    out.m_ftStart = m_ftStart;
    out.m_nDuration = static_cast<DWORD>((ms + 999) / 1000);
    out.m_nReserved = 0;

    {
        CRecWriteLock rec(*this);
        rec.BeginRecord(kRecEnd);
    }
    std::string trailer;
    out.Write(trailer);
    m_Data.Write(reinterpret_cast<const BYTE*>(trailer.data()), static_cast<DWORD>(trailer.size()));
    // The trailer's bytes reach the disk before the length that makes them the trailer.
    m_Data.Sync();
    BYTE length[4];
    win::StoreLe32(length, static_cast<DWORD>(trailer.size()));
    m_Data.Write(length, 4);
    m_Data.Sync();
    m_Index.Flush();
    m_Data.Close();
    m_bData = false;
    m_UserKeys.clear();
    NextRecStreamGeneration();
}

std::u16string REC::GetElapsedText() const
{
    const DWORD start = m_nStartTick.load();
    if (start == 0)
        return u"00:00";
    const DWORD now = GetTickCount();
    // A wrapped tick counter: the unsigned difference less one, as counted across the wrap.
    const DWORD ms = now >= start ? now - start : now + (0xFFFFFFFF - start);
    const DWORD seconds = (ms + 500) / 1000;
    return win::FormatW(u"%02d:%02d", int(seconds / 60), int(seconds % 60));
}
