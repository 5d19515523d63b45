#include "guiutils/SndMan.h"

#include "platform/registry/Registry.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"
#include "services/MainDlg.h"

#include <atomic>
#include <functional>

#define SND_LOG(level) LOG_SITE_NAMED("guts", u"SndMan", level)

namespace Snd {

namespace {

// The sounds: id, log name, settings key, resource, facility, on by default.
const SoundInfo kSounds[kSoundCount] = {
    {0, u"SOMEONE_CALLS_ME", u"SomeoneCallingMe", 2163, 3, true},
    {1, u"SOMEONE_SENDS_ME_VM", u"SomeoneSendVMsg", 2169, 0, true},
    {2, u"SOMEONE_SENDS_ME_FILES", u"SomeoneSendFile", 2182, 0, true},
    {3, u"SOMEONE_SENDS_ME_CHAT", u"SomeoneSendChatMsg", 2177, 0, true},
    {4, u"SOMEONE_SIGN_IN", u"SomeoneSignin", 2181, 0, false},
    {5, u"I_CALL_SOMEONE", u"IamCallingSomeone", 2158, 3, true},
    {6, u"", u"SomeoneJoinedCall", 2176, 1, true},
    {7, u"NO_RESPONSE", u"SomeoneNotAnsCall", 2172, 1, true},
    {8, u"I_CONNECT_TO_CONF", u"ConnectingToConf", 2170, 1, true},
    {9, u"END_VC", u"CallHasEnded", 2162, 1, true},
    {10, u"", u"SomeoneLeftCall", 2183, 1, true},
    {11, u"", u"ProblemDuringCall", 2173, 1, true},
    {12, u"SEND_VM_OR_FILES_FAILED", u"SendVMsgOrFilesFailed", 2175, 0, true},
    {13, u"SEND_VM_COMPLETED", u"SendVMsgOrFilesCompleted", 2174, 0, false},
    {14, u"DOWNLOADING_VM_COMPLETED", u"DownloadVMsgOrFilesCompleted", 2171, 0, false},
    {15, u"I_SIGN_IN", u"ISignIn", 2159, 0, true},
    {16, u"I_SIGN_OUT", u"ISignOut", 2180, 0, true},
    {17, u"", u"IDisconnectPhone", 2255, 1, true},
    {18, u"", u"PhoneBusy", 2256, 1, true},
    {19, u"", u"PhoneNotFound", 2257, 1, true},
    {20, u"", u"PhoneJoinsConverstion", 2258, 1, true},
    {21, u"", u"PhoneLeavesConverstion", 2259, 1, true},
    {22, u"MINIMIZE_VIDEO_WINDOW", u"MinimizeVideo", 2260, 2, true},
    {23, u"RESTORE_VIDEO_WINDOW", u"RestoreVideo", 2261, 2, true},
    {24, u"DIAL1", u"", 2262, 0, true},
    {25, u"DIAL2", u"", 2263, 0, true},
    {26, u"DIAL3", u"", 2264, 0, true},
    {27, u"DIAL4", u"", 2265, 0, true},
    {28, u"DIAL5", u"", 2266, 0, true},
    {29, u"DIAL6", u"", 2267, 0, true},
    {30, u"DIAL7", u"", 2268, 0, true},
    {31, u"DIAL8", u"", 2269, 0, true},
    {32, u"DIAL9", u"", 2270, 0, true},
    {33, u"DIAL0", u"", 2271, 0, true},
    {34, u"DIAL_STAR", u"", 2272, 0, true},
    {35, u"DIAL_HASH", u"", 2273, 0, true},
    {36, u"SNAPSHOT", u"", 2160, 0, true},
};

const WCHAR* const kFacilityNames[kFacilityCount] = {u"General", u"VCallEvt", u"VCallUsr", u"VCallLp"};

// The manager and the lock under which requests reach it, so that none is queued while it goes.
std::mutex g_lock;
SndMan* g_manager = nullptr;

// Queues a task on the manager's worker, if there is a manager.
void PostToManager(const std::function<CTaskEx*(SndMan*)>& make)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (g_manager)
        g_manager->Post(make(g_manager));
}

// An event that whoever holds it last closes.
using SharedEvent = std::shared_ptr<void>;
SharedEvent MakeEvent()
{
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return h ? SharedEvent(h, [](void* e) { CloseHandle(e); }) : nullptr;
}

// Runs `fn` on the worker, then signals `done` (if any).
class CTask_Call : public CTaskSound {
public:
    CTask_Call(std::function<void()> fn, SharedEvent done) : m_fn(std::move(fn)), m_done(std::move(done)) {}
    void Run(IUnknown*) override
    {
        m_fn();
        if (m_done)
            SetEvent(m_done.get());
    }

private:
    std::function<void()> m_fn;
    SharedEvent m_done;
};

// The stream of a sound given its entry's custom file.
void OpenStreamOf(UINT id, const std::u16string& file, PcmStreamEx** out)
{
    if (id < kConfigurableSounds && !file.empty())
        OpenPcmStreamFile(file, out);
    else
        OpenBuiltInSoundStream(id, out);
}

} // namespace

const SoundInfo* FindSound(UINT id) { return id < kSoundCount ? &kSounds[id] : nullptr; }

const SoundInfo* FindSoundByLogName(std::u16string_view name)
{
    if (name.empty())
        return nullptr;
    for (const SoundInfo& s : kSounds)
        if (name == s.logName)
            return &s;
    return nullptr;
}

namespace {
class CallSounds final : public IVCallSounds {
public:
    void PlaySound(int id) override
    {
        if (id >= 0)
            Snd::PlaySound(static_cast<UINT>(id));
    }
    void StopFacility(int facility) override
    {
        if (facility >= 0)
            Snd::StopFacility(static_cast<UINT>(facility));
    }
    void PlayNamedSound(const std::u16string& name) override
    {
        if (const SoundInfo* s = FindSoundByLogName(name))
            Snd::PlaySound(s->id);
        else
            LogWrite(SND_LOG(LOG_WARNING), u"SND: PlaySound: no sound named %s", name.c_str());
    }
};
} // namespace

IVCallSounds& CallSoundsHost()
{
    static CallSounds host;
    return host;
}

const WCHAR* FacilityName(UINT facility) { return facility < kFacilityCount ? kFacilityNames[facility] : u""; }

void PlaySound(UINT id)
{
    const SoundInfo* info = FindSound(id);
    if (!info) {
        LogWrite(SND_LOG(LOG_WARNING), u"SND: PlaySound: no sound %u", id);
        return;
    }
    PostToManager([id](SndMan* m) { return new CTask_PlaySound(m, id); });
}

void StopFacility(UINT facility)
{
    if (facility >= kFacilityCount)
        return;
    PostToManager([facility](SndMan* m) { return new CTask_StopFacility(m, facility); });
}

void StopAll()
{
    LogWrite(SND_LOG(LOG_INFO), u"SND: StopAll");
    for (UINT f = 0; f < kFacilityCount; ++f) {
        LogWrite(SND_LOG(LOG_INFO), u"SND: StopFacility %s", FacilityName(f));
        StopFacility(f);
    }
}

void OpenBuiltInSoundStream(UINT id, PcmStreamEx** out)
{
    const SoundInfo* info = FindSound(id);
    if (!info)
        SYSUtils::RaiseInvalidArgError(&IID_IUnknown);
    OpenPcmStreamResource(nullptr, info->resource, out);
}

void OpenSoundStream(UINT id, PcmStreamEx** out)
{
    std::u16string file;
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (g_manager)
            file = g_manager->GetEntry(id).file;
    }
    OpenStreamOf(id, file, out);
}

// ---- Facilities and their sounds ---------------------------------------------------------------

SndMan::Facility::Sound::Sound(UINT id) : m_id(id) { LogWrite(SND_LOG(LOG_INFO), u"Sound: -Starting %u", id); }

SndMan::Facility::Sound::~Sound()
{
    LogWrite(SND_LOG(LOG_INFO), u"~Sound: -Stopping %u", m_id);
    // Unlinked first: the stop that releasing the player causes deletes nothing a second time.
    if (m_events)
        m_events->Unlink();
    m_events.Reset();
    m_player.Reset();
}

void SndMan::Facility::Sound::PlayerEvents::OnStopped()
{
    Sound* sound = m_sound;
    if (!sound)
        return;
    m_sound = nullptr;
    m_facility->DeleteSound(sound);
}

SndMan::Facility::~Facility() { StopAll(); }

bool SndMan::Facility::Play(UINT id, audio::IDirectSound* ds, PcmStreamEx* stream)
{
    auto* sound = new Sound(id);
    ComPtr<Sound::PlayerEvents> events(new Sound::PlayerEvents(this));
    ComPtr<PcmStreamEx> played(stream);
    if (m_intoRecording)
        played = new PcmStreamEx_NotifyVCall(stream);
    ComPtr<PcmPlayerImpl_DS> player = PcmPlayerImpl_DS::Create(ds, played.Get(), events.Get());
    if (!player) {
        delete sound;
        return false;
    }
    events->Link(sound);
    sound->m_player = player.Get();
    sound->m_events = events;
    m_sounds.emplace(id, sound);
    if (player->Play(m_loop))
        return true;
    // A player that stopped inside Play has already had its sound deleted through OnStopped; only a
    // sound still here is deleted now.
    for (auto it = m_sounds.begin(); it != m_sounds.end(); ++it)
        if (it->second == sound) {
            m_sounds.erase(it);
            delete sound;
            break;
        }
    return false;
}

void SndMan::Facility::DeleteSound(Sound* sound)
{
    LogWrite(SND_LOG(LOG_INFO), u"DeleteSound : %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(sound)));
    for (auto it = m_sounds.begin(); it != m_sounds.end(); ++it)
        if (it->second == sound) {
            m_sounds.erase(it);
            delete sound;
            return;
        }
}

void SndMan::Facility::StopAll()
{
    LogWrite(SND_LOG(LOG_INFO), u"StopAll");
    std::multimap<UINT, Sound*> sounds;
    sounds.swap(m_sounds);
    for (auto& s : sounds)
        delete s.second;
}

std::vector<UINT> SndMan::Facility::PlayingIds() const
{
    std::vector<UINT> ids;
    for (const auto& s : m_sounds)
        ids.push_back(s.first);
    return ids;
}

// ---- The manager -------------------------------------------------------------------------------

SndMan::SndMan()
{
    m_facilities[0] = std::make_unique<Facility>(false, true, false, false);
    m_facilities[1] = std::make_unique<Facility>(false, true, false, true);
    m_facilities[2] = std::make_unique<Facility>(false, true, false, true);
    m_facilities[3] = std::make_unique<Facility>(true, false, true, true);
}

void SndMan::Create()
{
    std::unique_lock<std::mutex> l(g_lock);
    if (g_manager)
        return;
    auto* m = new SndMan;
    l.unlock();
    m->Initialize();
    l.lock();
    g_manager = m;
    l.unlock();
    m->PostInitDSound();
}

void SndMan::Destroy()
{
    SndMan* m;
    {
        std::lock_guard<std::mutex> l(g_lock);
        m = std::exchange(g_manager, nullptr);
    }
    delete m;
}

SndMan* SndMan::Get()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_manager;
}

void SndMan::Initialize()
{
    for (UINT id = 0; id < kConfigurableSounds; ++id)
        m_entries[id] = SoundEntry{kSounds[id].onByDefault, {}};
    CRegSettings settings;
    if (settings.OpenSection(u"Sounds", false, KEY_READ)) {
        for (UINT id = 0; id < kConfigurableSounds; ++id) {
            const DWORD value = settings.ReadDword(kSounds[id].settingsKey);
            if (value != static_cast<DWORD>(-1))
                m_entries[id].enabled = value != 0;
            settings.ReadString((std::u16string(kSounds[id].settingsKey) + u"SZ").c_str(), m_entries[id].file, u"");
        }
    }
    m_worker = MakeSoundWorker("SndMan");
}

// The sounds' players belong to the worker's thread: they are stopped and deleted there, as the
// worker's last task, before it ends.
SndMan::~SndMan()
{
    if (m_worker) {
        ComPtr<CTaskEx> last(new CTask_Call([this] { StopEverything(); }, nullptr));
        m_worker->Push(last.Get());
        ShutSoundWorker(m_worker.Get());
        m_worker.Reset();
    }
    StopEverything();
}

void SndMan::StopEverything()
{
    for (auto& f : m_facilities)
        f->StopAll();
    m_ds.Reset();
}

void SndMan::Post(CTaskEx* task)
{
    ComPtr<CTaskEx> hold(task);
    if (m_worker)
        m_worker->Push(task);
}

void SndMan::PostInitDSound()
{
    CSettingsReg::CAudioDevices devices;
    devices.Reset();
    devices.Load();
    IMainDlgHost* host = GetMainDlgHost();
    HWND window = host ? host->MessageBoxParent() : nullptr;
    Post(new CTask_InitDSound(this, devices.SpkDeviceNameIncomingDS, window));
}

SoundEntry SndMan::GetEntry(UINT id) const
{
    std::lock_guard<std::mutex> l(m_entriesLock);
    return id < kConfigurableSounds ? m_entries[id] : SoundEntry{};
}

void SndMan::SetEntry(UINT id, const SoundEntry& entry)
{
    std::lock_guard<std::mutex> l(m_entriesLock);
    if (id < kConfigurableSounds)
        m_entries[id] = entry;
}

void SndMan::SaveSettings()
{
    CRegSettings settings;
    if (!settings.OpenSection(u"Sounds", true, KEY_ALL_ACCESS))
        SYSUtils::RaiseLastError();
    for (UINT id = 0; id < kConfigurableSounds; ++id) {
        const SoundEntry entry = GetEntry(id);
        settings.WriteDword(kSounds[id].settingsKey, entry.enabled ? 1 : 0);
        const std::u16string name = std::u16string(kSounds[id].settingsKey) + u"SZ";
        if (entry.file.empty())
            settings.DeleteValue(name.c_str());
        else
            settings.WriteString(name.c_str(), entry.file);
    }
}

void SndMan::OpenDSound(const GUID& device, HWND window)
{
    // The sounds of the old device stop here, on the worker: stop tasks queued behind this one would
    // also silence sounds requested after the change (a ringing call among them).
    LogWrite(SND_LOG(LOG_INFO), u"SND: StopAll");
    for (auto& f : m_facilities)
        f->StopAll();
    m_ds.Reset();
    m_ds = OpenDirectSound(device, window);
}

void SndMan::StartSound(UINT id)
{
    const SoundInfo* info = FindSound(id);
    if (!info)
        return;
    LogWrite(SND_LOG(LOG_INFO), u"SND: +Playing %u (facility=%u)", id, info->facility);
    Facility& facility = *m_facilities[info->facility];
    if (!facility.KeepOthers())
        facility.StopAll();
    else if (!facility.AllowRepeat() && facility.IsPlaying(id))
        return;
    // After the stop: a switched-off sound still silences its facility.
    if (id < kConfigurableSounds && !GetEntry(id).enabled)
        return;
    ComPtr<PcmStreamEx> stream;
    OpenStreamOf(id, GetEntry(id).file, &stream);
    facility.Play(id, m_ds.Get(), stream.Get());
}

std::vector<std::vector<UINT>> SndMan::PlayingSets(DWORD limitMs)
{
    std::vector<std::vector<UINT>> sets(kFacilityCount);
    SharedEvent done = MakeEvent();
    if (!done)
        return sets;
    auto result = std::make_shared<std::vector<std::vector<UINT>>>(kFacilityCount);
    Post(new CTask_Call(
        [this, result] {
            for (UINT f = 0; f < kFacilityCount; ++f)
                (*result)[f] = m_facilities[f]->PlayingIds();
        },
        done));
    if (WaitForSingleObject(done.get(), limitMs) == WAIT_OBJECT_0)
        sets = *result;
    return sets;
}

} // namespace Snd

namespace {
void PlayCue(UINT id)
{
    const Snd::SoundInfo* info = Snd::FindSound(id);
    LogWrite(SND_LOG(LOG_INFO), u"SND: PlaySound %s", info ? info->logName : u"");
    Snd::PlaySound(id);
}
} // namespace

void PlaySound_SomeoneSendsMeVM() { PlayCue(1); }
void PlaySound_SomeoneSendsMeFiles() { PlayCue(2); }
void PlaySound_SomeoneSendsMeChat() { PlayCue(3); }
void PlaySound_SomeoneSignIn() { PlayCue(4); }
void PlaySound_SendVMCompleted() { PlayCue(13); }
void PlaySound_SendVMOrFilesFailed() { PlayCue(12); }
void PlaySound_DownloadingVMCompleted() { PlayCue(14); }
void PlaySound_ISignIn() { PlayCue(15); }
void PlaySound_ISignOut() { PlayCue(16); }
void Snd_StopAll() { Snd::StopAll(); }
