// Call control's stand-in for the media-session client's tests: every callback it gets, in order, as
// text, with bounded waits for one to arrive.
#pragma once

#include "avsctrl/AvsClient.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "netutils/tests/RelayStandInServer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace avsclient_tests {

using relaysock_tests::Watched;

// Call control's stand-in: records every call, in order, as text.
class StubEvents : public CAvsClient_Events, public Watched {
public:
    void OnJoinSession(CJoinSessionParams*, SYSUtils::IErrorInfoEx* error) override
    {
        Add("Join:" + std::to_string(error ? long(error->GetHResult()) : 0L));
    }
    void OnClientUp(const std::u16string& id, DWORD remoteId) override { Add("Up:" + Narrow(id) + ":" + std::to_string(remoteId)); }
    void OnClientDown(const std::u16string& id, DWORD remoteId) override
    {
        Add("Down:" + Narrow(id) + ":" + std::to_string(remoteId));
    }
    void OnAudioInOnRes(LONG failed) override { Add("AudioInOnRes:" + std::to_string(failed)); }
    void OnAudioInOffRes() override { Add("AudioInOffRes"); }
    void OnAudioOutOnRes(LONG failed) override { Add("AudioOutOnRes:" + std::to_string(failed)); }
    void OnAudioOutOffRes() override { Add("AudioOutOffRes"); }
    void OnAudioRenderStatus(LONG s) override { Add("RenderStatus:" + std::to_string(s)); }
    void OnAudioCaptureStatus(LONG s) override { Add("CaptureStatus:" + std::to_string(s)); }
    void OnVideoCaptureStatus(LONG s) override { Add("VideoStatus:" + std::to_string(s)); }
    void OnError(SYSUtils::IErrorInfoEx*, LONG code) override { Add("Error:" + std::to_string(code)); }
    void OnStreamProtocolChanged(LONG t) override { Add("Transport:" + std::to_string(t)); }
    void OnAudioInfo(CAObject*) override {}
    void OnInboundConnectionStatus(CConnectionStatus* s) override { Add("In:" + std::to_string(s->m_fPacketLoss)); }
    void OnOutboundConnectionStatus(CConnectionStatus* s) override { Add("Out:" + std::to_string(int(s->m_fPacketLoss))); }
    void OnAudioCodecChange(LONG) override {}
    void OnVideoOutOffRes() override {}
    void OnVideoOutOnRes(LONG result, DWORD format) override
    {
        Add("VideoOutOnRes:" + std::to_string(result) + ":" + std::to_string(LONG(format)));
    }
    void OnVideoInOnRes(CVideoInState* r) override
    {
        Add("VideoInOnRes:" + std::to_string(r->m_RemoteId) + ":" + std::to_string(r->m_State));
    }
    void OnVideoInOffRes(CVideoInState* r) override { Add("VideoInOffRes:" + std::to_string(r->m_RemoteId)); }
    void OnVideoFrame(DWORD, CVideoFrame*, CVideoFrame*) override {}
    void OnCustomMsg(LONG sender, const std::u16string& text) override
    {
        Add("Custom:" + std::to_string(sender) + ":" + Narrow(text));
    }
    void OnAudioInProblem(LONG) override {}
    void OnCodecInfoChange(const std::u16string& text) override { Add("Codec:" + Narrow(text)); }
    // The status tick over TCP reports its (normally zero) delay twice a second: only others are kept.
    void OnAudioOutDelay(LONG delay) override
    {
        if (delay != 0)
            Add("OutDelay:" + std::to_string(delay));
    }
    void OnPhoneClientDown(DWORD party) override { Add("PhoneDown:" + std::to_string(party)); }
    // Not recorded.
    void OnSignalActivityStatusChanged(WORD) override {}
    void OnAudioInDelay(LONG) override {}
    void OnPhoneMakeCallRes(CCallParams*, DWORD, DWORD) override {}
    void OnPhoneClientUp(DWORD, CAObject*) override {}
    void OnRenderNotify(DWORD, DWORD) override {}
    void OnUserVideoFlag(LONG result, DWORD target, LONG command) override
    {
        Add("Moderation:" + std::to_string(result) + ":" + std::to_string(target) + ":" + std::to_string(command));
    }
    void OnDesktopViewState(LONG state) override { Add("DesktopState:" + std::to_string(state)); }
    void OnDesktopViewFrame(DWORD sender, CVideoFrame* f) override
    {
        Add("DesktopFrame:" + std::to_string(sender) + ":" + std::to_string(f->m_dwFrameId >> 16) + ":" +
            std::to_string(f->m_dwFrameId & 0xFFFF) + ":" + std::to_string(f->m_bFlags) + ":" + std::to_string(f->m_dwSize));
    }

    std::vector<std::string> Calls() { return Get(calls); }
    bool Has(const std::string& call)
    {
        return WaitFor([&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }
    std::vector<std::string> calls;

private:
    static std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
    void Add(std::string call) { Change([&] { calls.push_back(std::move(call)); }); }
};

} // namespace avsclient_tests
