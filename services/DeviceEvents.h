// Observer events about the local capture and playback devices, raised by the main window when the
// user picks another camera, microphone or speaker; the call manager turns them into call events.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/Observer.h"

#include <string>

// Another camera was chosen: its name.
class CEvtVideoDevChanged : public CEvtBase {
public:
    static constexpr WORD kType = EvtId::CEvtVideoDevChanged;
    explicit CEvtVideoDevChanged(std::u16string camera) : m_Camera(std::move(camera)) {}
    WORD GetType() const override { return kType; }
    const std::u16string m_Camera;
};

// Other audio devices were chosen: the microphone, the speakers and the speakers of the ringing.
class CEvtAudioDevChanged : public CEvtBase {
public:
    static constexpr WORD kType = EvtId::CEvtAudioDevChanged;
    CEvtAudioDevChanged(const GUID& microphone, const GUID& speaker, const GUID& ringSpeaker)
        : m_Mic(microphone), m_Speaker(speaker), m_RingSpeaker(ringSpeaker)
    {
    }
    WORD GetType() const override { return kType; }
    const GUID m_Mic;
    const GUID m_Speaker;
    const GUID m_RingSpeaker;
};
