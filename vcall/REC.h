// The live call recorder: two files per recording in the signed-in user's folder, the record stream
// "<name>.VideoRec2" and its index "<name>.VideoRec2Idx". The render manager makes it, starts it,
// hands it every participant's played audio and stops it; participants and render engines write their
// own records through CRecWriteLock while it is registered as the recording access.
#pragma once

#include "model/RecordedCallInfo.h"
#include "recording/stream/RecordFile.h"
#include "runtime/ObjBase.h"
#include "runtime/ObjPtr.h"
#include "vcall/RecAudioMixer.h"
#include "vcall/RecWriteLock.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>

class CVCUser;
class CVideoCallMgr;

class REC : public CAObject, public IRecordingAccess {
public:
    // `callMgr` (may be null) is the call whose participants Start records.
    explicit REC(CVideoCallMgr* callMgr);
    ~REC() override;

    // Creates the files and writes the header, the start record and every participant's state and
    // current frame. Nothing when already recording; a file that cannot be made raises.
    void Start();
    // Drains the last audio, writes the end record and the trailer (`info`'s names filled by the
    // caller; its start, duration and reserved word filled here) and closes the data file. Nothing
    // when not recording.
    void Stop(RecordedCallInfo* info);
    // A participant's played buffer (16-bit mono at 22,050 Hz) and its time.
    void AddAudio(const int16_t* samples, DWORD count, DWORD sampleTime, DWORD key);
    // Mixes and writes the blocks that lie 2 seconds or more behind the newest audio (49 at most).
    void PumpAudio();
    // "mm:ss" since Start; "00:00" when not recording.
    std::u16string GetElapsedText() const;

    void SetRecorderRid(DWORD rid) { m_nRid.store(rid); }
    // The recording's name ("20261218", "20261218_0", ...); empty before Start.
    std::u16string GetName() const;
    bool IsRecording();
    // The wall clock (a UTC FILETIME) for the start time, the duration and the name's date.
    void SetWallClock(std::function<ULONGLONG()> now) { m_fnNow = std::move(now); }
    // The mixer, for a look at its times and its last block (under the recording lock).
    const RecAudioMixer& GetMixer() const { return m_Mixer; }

    // IRecordingAccess
    void Enter() override { GetRecordingLock().Enter(); }
    void Leave() override { GetRecordingLock().Leave(); }
    IRecOutputStream* DataStream() override;
    IRecOutputStream* IndexStream() override;
    DWORD UserKey(const CVCUser* user) override;
    DWORD GetRecorderRid() override { return m_nRid.load(); }
    int32_t GetInvalidateLevel() override { return m_nInvalidateLevel; }
    void SetInvalidateLevel(int32_t level) override { m_nInvalidateLevel = level; }

    static constexpr DWORD kPumpBehindMs = 2000;
    static constexpr DWORD kDrainMs = 10000;

private:
    std::u16string ChooseName(ULONGLONG now) const;
    // Mixes one block and writes what the mix produced with the block's time.
    void MixAndWrite();

    CVideoCallMgr* m_pCallMgr;
    std::function<ULONGLONG()> m_fnNow;
    std::u16string m_sName;
    CRecordFile m_Data;
    CRecordFile m_Index;
    bool m_bData = false; // the data stream exists (Start ran, Stop not yet)
    ULONGLONG m_ftStart = 0;
    std::atomic<DWORD> m_nStartTick{0};
    std::atomic<DWORD> m_nRid{0};
    int32_t m_nInvalidateLevel = 0;
    RecAudioMixer m_Mixer;
    // Participant keys, each held so that its address is not reused while the recording runs.
    std::map<const CVCUser*, std::pair<CObjPtr<CVCUser>, DWORD>> m_UserKeys;
};
