// Shared pieces of the in-call manager and device tests: an observer that keeps what the managers
// announce, call control's device side that records what it is asked, and a fixture with settings and
// a log of its own on a fake sound back end.
#pragma once

#include "avsctrl/MediaMgrEvents.h"
#include "platform/audio/FakeAudio.h"
#include "runtime/SettingsReg.h"
#include "runtime/tests/LogTestSupport.h"
#include "vcall/AVDeviceControl.h"
#include "vcall/DeviceMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace incall_tests {

// Every event heard, with a copy made by `describe` at the moment it arrived.
class EventLog : public CObserver {
public:
    ~EventLog() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override
    {
        types.push_back(event->GetType());
        if (const auto* e = dynamic_cast<EvtDeviceStateChanging*>(event))
            texts.push_back(u"changing " + e->Name + u" " + Num(e->State));
        else if (const auto* e = dynamic_cast<EvtDeviceStateChanged*>(event))
            texts.push_back(u"changed " + e->Name);
        else if (const auto* e = dynamic_cast<EvtMicDeviceAutoConfig*>(event))
            texts.push_back(std::u16string(u"autoconfig ") + (e->Enabled ? u"1" : u"0"));
        else if (const auto* e = dynamic_cast<EvtDeviceMgrConnected*>(event))
            texts.push_back(u"connected " + e->Name);
        else if (const auto* e = dynamic_cast<EvtVolumeChanged*>(event))
            texts.push_back(u"volume " + e->Name + u" " + Num(e->Volume));
        else if (onEvent)
            texts.push_back(onEvent(event));
        CObserver::OnNotify(event);
    }
    void Clear()
    {
        types.clear();
        texts.clear();
    }
    static std::u16string Num(long v) { return win::Utf8ToUtf16(std::to_string(v)); }

    std::function<std::u16string(CEvtBase*)> onEvent;
    std::vector<WORD> types;
    std::vector<std::u16string> texts;
};

// Call control's device side: keeps every request as a line and answers from its fields.
class RecordingControl : public IAVDeviceControl {
public:
    void ActivateSpk(bool on) override { Add(u"spk", on); }
    void ActivateMic(bool on) override { Add(u"mic", on); }
    void ActivateCam(bool on) override { Add(u"cam", on); }
    bool IsSpeakerOff() override { return speakerOff; }
    bool IsMicrophoneOff() override { return micOff; }
    bool IsCameraOff() override { return cameraOff; }
    bool IsSpeakerAvailable() override { return available; }
    bool IsMicrophoneAvailable() override { return available; }
    bool IsCameraAvailable() override { return available; }
    void SetSpkVolume(LONG v) override { calls.push_back(u"spk volume " + EventLog::Num(v)); }
    void SetMicVolume(LONG v) override { calls.push_back(u"mic volume " + EventLog::Num(v)); }
    void SetAudioDevice(const std::u16string& id, bool mic) override
    {
        calls.push_back(std::u16string(mic ? u"mic device " : u"spk device ") + id);
    }
    void SetVideoDevice(const std::u16string& camera) override { calls.push_back(u"camera " + camera); }
    void SetCallAlert(int alert, bool on) override { Add(u"alert " + EventLog::Num(alert), on); }

    void Add(const std::u16string& what, bool on) { calls.push_back(what + (on ? u" on" : u" off")); }

    bool speakerOff = false, micOff = false, cameraOff = false, available = true;
    std::vector<std::u16string> calls;
};

// Settings and log of the test's own; the fake sound back end (one speaker, one microphone, sessions)
// is the one in use.
class InCallTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
        audio::SetBackend(fake);
    }
    void TearDown() override
    {
        audio::SetBackend(nullptr);
        LogTest::TearDown();
    }
    // The texts logged so far.
    std::vector<std::u16string> Logged()
    {
        LogShutdown();
        const log_tests::DecodedLog log = Decode(0);
        EXPECT_EQ(log.error, "");
        LogInit();
        std::vector<std::u16string> texts;
        for (const auto& r : log.records)
            texts.push_back(r.text);
        return texts;
    }
    static CSettingsReg::CAudioDevices AudioSettings()
    {
        CSettingsReg::CAudioDevices s;
        s.Reset();
        s.Load();
        return s;
    }
    static void SetAutoConfig(bool on)
    {
        CSettingsReg::CAudioDevices s = AudioSettings();
        s.MxAutoConfig = on ? 1 : 0;
        ASSERT_TRUE(s.Save());
    }
    static CObjPtr<CAudioInfoEvent> Report(int gainDelta, bool speech = false)
    {
        CObjPtr<CAudioInfoEvent> info(new CAudioInfoEvent);
        info->m_micGainDelta = gainDelta;
        info->m_speech = speech;
        return info;
    }
    float MicVolume() { return fake->SessionVolume(audio::Direction::Capture) * 100.0f; }

    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    RecordingControl control;
    EventLog events;
};

} // namespace incall_tests
