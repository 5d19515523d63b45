// The sound manager: the short sounds of events (ringing, ring-back, chat, files, dial pad...). Every
// request only queues a task on the manager's own worker "SndMan", which opens DirectSound on the
// ringing speaker and plays each sound through its own player. The sounds are grouped in four
// facilities whose flags decide whether a new sound stops the others, whether it loops and whether
// it also goes into a running call recording. Twenty-four sounds can be switched off or replaced by a
// file of the user's in the settings group "Sounds".
#pragma once

#include "guiutils/PcmPlayer.h"
#include "vcall/CallHosts.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Snd {

inline constexpr UINT kSoundCount = 37;
inline constexpr UINT kConfigurableSounds = 24;
inline constexpr UINT kFacilityCount = 4;
inline constexpr UINT kSpeakerTestResource = 13562;

struct SoundInfo {
    UINT id;
    const WCHAR* logName;     // empty when the callers log no name
    const WCHAR* settingsKey; // empty for the sounds that always play
    UINT resource;            // the built-in sound, a "WAVE" resource
    UINT facility;
    bool onByDefault;
};
// The row of `id` (0-36), or null.
const SoundInfo* FindSound(UINT id);
// The row whose log name is `name`, or null.
const SoundInfo* FindSoundByLogName(std::u16string_view name);
// "General", "VCallEvt", "VCallUsr", "VCallLp".
const WCHAR* FacilityName(UINT facility);

struct SoundEntry {
    bool enabled = true;
    std::u16string file; // empty: the built-in sound
};

// Any thread; each only queues a task on the manager's worker (nothing when there is no manager).
// An id outside 0-36 is logged and dropped. The callers log the request ("SND: PlaySound %s").
void PlaySound(UINT id);
void StopFacility(UINT facility);
void StopAll();

// The stream of the sound: a non-empty custom file of a configurable sound, else the built-in one.
// Raise when the file or the resource cannot be opened or played.
void OpenSoundStream(UINT id, PcmStreamEx** out);
void OpenBuiltInSoundStream(UINT id, PcmStreamEx** out);

// Call control's sounds, for its host record: requests by id, facility or log name.
IVCallSounds& CallSoundsHost();

class SndMan {
public:
    class Facility;

    // Creates and initialises the process's manager once (a second call does nothing); GUI thread.
    static void Create();
    // Deletes it at shut-down; GUI thread.
    static void Destroy();
    // The manager, or null. Callers on other threads use the request functions instead.
    static SndMan* Get();

    ~SndMan();

    // Reads the ringing speaker of the "AudioDevices" group and queues the (re)opening of DirectSound.
    void PostInitDSound();
    // Writes the 24 entries to the group "Sounds"; raises the Win32 error when it cannot be opened.
    void SaveSettings();

    // The entries are replaced by the settings page and read by the worker: each is read and
    // replaced whole under a lock.
    SoundEntry GetEntry(UINT id) const;
    void SetEntry(UINT id, const SoundEntry& entry);

    // Worker side.
    void OpenDSound(const GUID& device, HWND window);
    void StartSound(UINT id);
    Facility& GetFacility(UINT facility) { return *m_facilities[facility]; }
    void Post(CTaskEx* task);

    // The ids playing in each facility, in order, asked of the worker (waits for it, at most `limitMs`).
    std::vector<std::vector<UINT>> PlayingSets(DWORD limitMs = 10000);

private:
    SndMan();
    void Initialize();
    void StopEverything();

    mutable std::mutex m_entriesLock;
    SoundEntry m_entries[kConfigurableSounds];
    std::unique_ptr<Facility> m_facilities[kFacilityCount];
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
    ComPtr<audio::IDirectSound> m_ds; // worker only
};

class SndMan::Facility {
public:
    class Sound;

    Facility(bool keepOthers, bool allowRepeat, bool loop, bool intoRecording)
        : m_keepOthers(keepOthers), m_allowRepeat(allowRepeat), m_loop(loop), m_intoRecording(intoRecording)
    {
    }
    ~Facility();

    bool KeepOthers() const { return m_keepOthers; }
    bool AllowRepeat() const { return m_allowRepeat; }
    bool Loops() const { return m_loop; }
    bool IntoRecording() const { return m_intoRecording; }

    // Starts a sound of `stream`; false when its player could not be opened or started.
    bool Play(UINT id, audio::IDirectSound* ds, PcmStreamEx* stream);
    void StopAll();
    void DeleteSound(Sound* sound);
    bool IsPlaying(UINT id) const { return m_sounds.count(id) != 0; }
    std::vector<UINT> PlayingIds() const;

private:
    bool m_keepOthers;
    bool m_allowRepeat;
    bool m_loop;
    bool m_intoRecording;
    std::multimap<UINT, Sound*> m_sounds;
};

class SndMan::Facility::Sound {
public:
    class PlayerEvents;
    explicit Sound(UINT id);
    ~Sound();
    UINT Id() const { return m_id; }

private:
    friend class SndMan::Facility;
    UINT m_id;
    ComPtr<PcmPlayer> m_player;
    ComPtr<PlayerEvents> m_events;
};

class SndMan::Facility::Sound::PlayerEvents : public SYSUtils::CImplUncounted<PcmPlayer::Events> {
public:
    explicit PlayerEvents(Facility* facility) : m_facility(facility) {}
    void OnStopped() override;
    void Link(Sound* sound) { m_sound = sound; }
    void Unlink() { m_sound = nullptr; }

private:
    Sound* m_sound = nullptr;
    Facility* m_facility;
};

class CTask_InitDSound : public CTaskSound {
public:
    CTask_InitDSound(SndMan* manager, const GUID& device, HWND window) : m_manager(manager), m_device(device), m_window(window) {}
    void Run(IUnknown*) override { m_manager->OpenDSound(m_device, m_window); }

private:
    SndMan* m_manager;
    GUID m_device;
    HWND m_window;
};

class CTask_PlaySound : public CTaskSound {
public:
    CTask_PlaySound(SndMan* manager, UINT id) : m_manager(manager), m_id(id) {}
    void Run(IUnknown*) override { m_manager->StartSound(m_id); }

private:
    SndMan* m_manager;
    UINT m_id;
};

class CTask_StopFacility : public CTaskSound {
public:
    CTask_StopFacility(SndMan* manager, UINT facility) : m_manager(manager), m_facility(facility) {}
    void Run(IUnknown*) override { m_manager->GetFacility(m_facility).StopAll(); }

private:
    SndMan* m_manager;
    UINT m_facility;
};

} // namespace Snd

// The program's named sound cues: each logs "SND: PlaySound <name>" and queues its sound. Any thread.
void PlaySound_SomeoneSendsMeVM();
void PlaySound_SomeoneSendsMeFiles();
void PlaySound_SomeoneSendsMeChat();
void PlaySound_SomeoneSignIn();
void PlaySound_SendVMCompleted();
void PlaySound_SendVMOrFilesFailed();
void PlaySound_DownloadingVMCompleted();
void PlaySound_ISignIn();
void PlaySound_ISignOut();
// Stops every facility, logging each by name (the sign-out teardown).
void Snd_StopAll();
