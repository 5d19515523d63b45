// The call manager's test bench: a scripted media-session client, recording doubles of the windows,
// sounds, devices and usage reporting, and a fixture that builds a call manager over them and reads
// the log back.
#pragma once

#include "avsctrl/AvsClient.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "devices/DskViewFrame.h"
#include "netutils/IoBuffer.h"
#include "platform/threads/Tick.h"
#include "platform/ui/HeadlessLoop.h"
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "vcall/CallHosts.h"
#include "vcall/CustomMessages.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/VCallCommandHandler.h"

#include <gtest/gtest.h>

#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "vcall/CallEvents.h"
#include "im/AIMsgChat.h"
#include "services/MetricEvents.h"
#include "testing/RunTool.h"

#include <algorithm>
#include <utility>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcall_tests {

// The sound a caller hears when the callee does not answer.
inline constexpr int kSoundNoResponse = 7;
// The remote id a participant's own picture is rendered under.
inline constexpr DWORD kSelfRid = 1;

// A 1x1 24-bit BMP.
inline constexpr BYTE kOnePixelBmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1,
                                        0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 255, 0};

// What the independent application-message peer reads from the chat texts that carry a message: the
// type id and one token a field ("n:<number>", "t:<hex of UTF-16LE>"), then a line end.
inline std::string PeerReads(IAIMsg* message)
{
    std::string texts;
    for (const auto& text : AIMsgToChatTexts(message))
        texts += win::Utf16ToUtf8(text) + "\n";
    const auto run = testsupport::RunTool(
        {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py", "chunks-read"}, texts);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// A text as the independent peer writes it: "t:" and the hex of its UTF-16LE bytes.
inline std::string PeerText(const std::u16string& text)
{
    std::string s = "t:";
    const char* digits = "0123456789abcdef";
    for (char16_t c : text)
        for (unsigned b : {unsigned(c) & 0xFF, unsigned(c) >> 8})
            s += std::string{digits[b >> 4], digits[b & 15]};
    return s;
}

// The media-session client as a script: it records each operation, answers the device queries from
// its fields and queues the results of joins, which DeliverResults hands to each join's sink (with
// `joinError` as the error object of every join).
class ScriptedAvsClient : public CAvsClient {
public:
    std::vector<std::string> calls;
    std::vector<CObjPtr<CJoinSessionParams>> pendingJoins;
    SYSUtils::IErrorInfoEx* joinError = nullptr;

    void DeliverResults()
    {
        std::vector<CObjPtr<CJoinSessionParams>> joins;
        joins.swap(pendingJoins);
        for (auto& join : joins)
            if (join->m_pEvents)
                join->m_pEvents->OnJoinSession(join.Get(), joinError);
    }
    std::u16string videoDevice;
    std::u16string codecInfo = kDefaultCodecInfo;
    GUID capture{};
    GUID render{};
    std::u16string lastCamera;

    void JoinSession(CJoinSessionParams* params) override
    {
        calls.push_back("JoinSession");
        pendingJoins.emplace_back(params);
    }
    void LeaveSession() override { calls.push_back("LeaveSession"); }
    void CreateMedia(CMediaParams*, const std::u16string&) override { calls.push_back("CreateMedia"); }
    void AudioInOn() override { calls.push_back("AudioInOn"); }
    void AudioOutOn() override { calls.push_back("AudioOutOn"); }
    void AudioInOff() override { calls.push_back("AudioInOff"); }
    void AudioOutOff() override { calls.push_back("AudioOutOff"); }
    void VideoOutOn(CVideoOutParams*) override { calls.push_back("VideoOutOn"); }
    void VideoInOn(DWORD id) override
    {
        calls.push_back("VideoInOn");
        videoInOn.push_back(id);
    }
    void VideoInOff(DWORD id) override
    {
        calls.push_back("VideoInOff");
        videoInOff.push_back(id);
    }
    void VideoOutOff() override { calls.push_back("VideoOutOff"); }
    std::vector<DWORD> keyFrameRequests;
    void RequestDesktopViewKeyFrame(DWORD remoteId) override { keyFrameRequests.push_back(remoteId); }
    // The settings of the joins: proxies, UDP switches and audio options, in order.
    std::vector<CObjPtr<CProxyParams>> proxies;
    std::vector<bool> udpEnabled;
    std::vector<int16_t> audioOptions;
    void SetProxy(CProxyParams* proxy) override { proxies.emplace_back(proxy); }
    void SetUdpEnabled(bool enabled) override { udpEnabled.push_back(enabled); }
    void SetAudioOption(int16_t flag) override { audioOptions.push_back(flag); }
    // Desktop-view chunks; a desktop capture hands them over on its worker thread.
    std::mutex desktopLock;
    std::condition_variable desktopArrived;
    std::vector<CObjPtr<CDskViewFrame>> desktopChunks; // guarded by desktopLock
    void SendDesktopViewFrame(CDskViewFrame* frame) override
    {
        {
            std::lock_guard g(desktopLock);
            desktopChunks.emplace_back(frame);
        }
        desktopArrived.notify_all();
    }
    void SetVideoDevice(const std::u16string& camera, CVideoOutParams*) override
    {
        calls.push_back("SetVideoDevice");
        lastCamera = camera;
    }
    void SetAudioDevice(const GUID& speaker, const GUID& microphone) override
    {
        calls.push_back("SetAudioDevice");
        render = speaker;
        capture = microphone;
    }
    GUID GetCaptureDevice() override { return capture; }
    GUID GetRenderDevice() override { return render; }
    std::u16string GetVideoDevice() override { return videoDevice; }
    std::u16string GetCodecInfo() override { return codecInfo; }
    void SetCodecInfo(const std::u16string& text) override { codecInfo = text; }
    void MakeCall(CCallParams*) override { calls.push_back("MakeCall"); }
    void SetSpkVolume(LONG) override { calls.push_back("SetSpkVolume"); }
    void SetMicVolume(LONG) override { calls.push_back("SetMicVolume"); }
    void SetRecording(bool on) override { calls.push_back(on ? "SetRecording(1)" : "SetRecording(0)"); }
    void SetVideoBitRate(LONG bitRate) override { bitRates.push_back(bitRate); }
    void SendCustomMsg(DWORD destination, CIoBuffer* buffer) override
    {
        const BYTE* data = buffer ? buffer->GetData() : nullptr;
        const DWORD length = buffer ? buffer->GetLength() : 0;
        customMsgs.push_back({destination, std::string(reinterpret_cast<const char*>(data), data ? length : 0)});
    }
    void SetVideoErrorCorrection(LONG mode) override
    {
        errorCorrectionSets.push_back(mode);
        if (mode >= 0 && mode <= 3)
            errorCorrection = mode;
    }
    LONG GetVideoErrorCorrection() override { return errorCorrection; }
    // The per-source picture counts the next take hands out (the take empties them).
    std::vector<CSourcePictures> sourcePictures;
    std::vector<CSourcePictures> TakeSourcePictures() override { return std::exchange(sourcePictures, {}); }
    void DropCall(DWORD id) override { dropped.push_back(id); }
    void PlayDtmf(DWORD remoteId, const std::u16string& digits) override { tones.push_back({remoteId, digits}); }
    // DTMF digits played, with the remote id they went to, in order.
    std::vector<std::pair<DWORD, std::u16string>> tones;
    void ModerationCommand(const std::u16string& user, DWORD remoteId, LONG command) override
    {
        moderation.push_back({user, remoteId, command});
    }
    // Telephone legs hung up and moderation commands, in order.
    std::vector<DWORD> dropped;
    struct Moderation {
        std::u16string user;
        DWORD remoteId;
        LONG command;
        bool operator==(const Moderation&) const = default;
    };
    std::vector<Moderation> moderation;

    // What the quality manager sent: bit rates, custom messages (the buffer's bytes, zero included),
    // error-correction modes, video-in switches by remote id.
    struct SentCustomMsg {
        DWORD destination;
        std::string bytes;
    };
    std::vector<LONG> bitRates;
    std::vector<SentCustomMsg> customMsgs;
    LONG errorCorrection = 1;
    std::vector<LONG> errorCorrectionSets;
    std::vector<DWORD> videoInOn;
    std::vector<DWORD> videoInOff;
};

// A state that takes every event and keeps it.
class RecordingState : public BaseHandler {
public:
    RecordingState(CVideoCallMgr* mgr, VCallCommandHandler* commands) : BaseHandler(mgr, commands, u"Recording") {}
    bool Handle(int code, CAObject* event) override
    {
        fed.push_back({code, CObjPtr<CAObject>(event)});
        return true;
    }
    struct Fed {
        int code;
        CObjPtr<CAObject> record;
    };
    std::vector<Fed> fed;
};

class RecordingWindows : public IVCallWindows {
public:
    DWORD maxVideoUsers = 4;
    DWORD serverCheckPeriod = 0;
    DWORD ringSeconds = 0;
    bool callWindow = true;
    bool hardwareAllowed = false;
    LRESULT showAnswer = 0;
    std::vector<int> markedModes;
    std::vector<std::pair<int, bool>> alerts;
    std::vector<int> sharingRestarts;
    void MarkRenderModeEntry(int mode) override { markedModes.push_back(mode); }
    void SetCallAlert(int alert, bool on) override { alerts.emplace_back(alert, on); }
    std::vector<std::pair<int, LONG>> commands;
    void CallWindowCommand(int code, LONG value) override { commands.emplace_back(code, value); }
    std::vector<std::u16string> devicesOff;
    bool cameraDevice = true;
    void SetDeviceOff(const std::u16string& name) override { devicesOff.push_back(name); }
    bool HasCameraDevice() override { return cameraDevice; }
    std::vector<std::pair<std::u16string, CVCUser*>> watchCommands;
    void WatchTogetherCommand(const std::u16string& command, CVCUser* from) override
    {
        watchCommands.emplace_back(command, from);
    }
    void WatchTogetherStatusRequest(CVCUser* from) override { watchCommands.emplace_back(u"?", from); }
    std::vector<std::u16string> adverts;
    void ShowVideoAd(const std::u16string& campaignId, const std::u16string& sharer, bool) override
    {
        adverts.push_back(campaignId + u" " + sharer);
    }
    int sidePanelCloses = 0;
    std::u16string roomText;
    bool roomFlag = false;
    void CloseSidePanel() override { ++sidePanelCloses; }
    void SetRoomText(const std::u16string& text, bool room) override
    {
        roomText = text;
        roomFlag = room;
    }
    std::u16string RoomText() override { return roomText; }
    void RestartSharing(int mode) override { sharingRestarts.push_back(mode); }
    std::vector<int> notices;
    void ShowNotice(int notice) override { notices.push_back(notice); }
    std::map<std::u16string, int> buttonStates;
    std::vector<bool> speakersMuted;
    int DeviceButtonState(const std::u16string& name) override
    {
        const auto it = buttonStates.find(name);
        return it == buttonStates.end() ? -1 : it->second;
    }
    void SetDeviceButtonState(const std::u16string& name, int state) override { buttonStates[name] = state; }
    void SetSpeakersMuted(bool muted) override { speakersMuted.push_back(muted); }
    bool HardwareAccelerationAllowed() override { return hardwareAllowed; }
    struct Sent {
        UINT message;
        std::u16string text;
        LPARAM lParam = 0;
    };
    std::vector<Sent> sent;
    std::vector<std::u16string> refreshed;
    std::vector<std::pair<int, LONG>> states;
    std::vector<std::pair<int, bool>> buttons;
    std::vector<UINT> postedToCallWindow;
    int deviceRegistrations = 0;
    int roomPopupsKilled = 0;
    int callWindowRestores = 0;
    void RestoreCallWindow() override { ++callWindowRestores; }

    DWORD MaxVideoUsers() override { return maxVideoUsers; }
    DWORD ServerCheckPeriod() override { return serverCheckPeriod; }
    DWORD RingSeconds() override { return ringSeconds; }
    bool popupVisible = false;
    bool IncomingPopupVisible(WPARAM) override { return popupVisible; }
    // The handle the main window answers for a new incoming-call pop-up.
    LRESULT popupHandle = 0;
    LRESULT SendToMainDlg(UINT message, const std::u16string* text, LPARAM lParam) override
    {
        sent.push_back({message, text ? *text : std::u16string(), lParam});
        return message == WM_SHOW_CALL_WINDOW ? showAnswer : message == WM_SHOW_CALL_POPUP ? popupHandle : 0;
    }
    struct ToPopup {
        WPARAM popup;
        UINT message;
        std::u16string text;
        LPARAM kind;
        DWORD timeout;
    };
    std::vector<ToPopup> toPopup;
    void SendToPopup(WPARAM popup, UINT message, const std::u16string& text, LPARAM kind, DWORD timeoutMs) override
    {
        toPopup.push_back({popup, message, text, kind, timeoutMs});
    }
    std::vector<std::u16string> adsShown;
    std::vector<std::pair<bool, bool>> adsEnded;
    int captionRefreshes = 0;
    bool roomHandOff = false;
    std::vector<CObjPtr<CConnectToRoom>> roomsHandedOver;
    void ShowInCallAd(const std::u16string& campaign, const std::u16string& sharer, bool silent) override
    {
        adsShown.push_back(campaign + u"|" + sharer + (silent ? u"|silent" : u""));
    }
    void EndInCallAd(bool player, bool adWindow) override { adsEnded.emplace_back(player, adWindow); }
    void RefreshCaption() override { ++captionRefreshes; }
    bool RoomHandOffTest() override { return roomHandOff; }
    void HandRoomToCallWindow(CConnectToRoom* request) override { roomsHandedOver.emplace_back(request); }
    void KillRoomPopup(const std::u16string&) override { ++roomPopupsKilled; }
    bool HasCallWindow() override { return callWindow; }
    // The call window's view answer (none set: not ready).
    std::function<bool()> microphoneAllowed;
    bool CallWindowAllowsMicrophone() override { return microphoneAllowed && microphoneAllowed(); }
    bool advertShown = false;
    bool CallWindowShowsAdvert() override { return advertShown; }
    bool childAlive = false;
    bool CallWindowChildAlive() override { return childAlive; }
    bool blockingChild = false;
    bool participantView = false;
    int watchViewCloses = 0;
    bool BlockingChildShown() override { return blockingChild; }
    bool ParticipantViewActive() override { return participantView; }
    void CloseWatchTogetherView() override { ++watchViewCloses; }
    int creditPages = 0;
    void ShowCreditPurchase() override { ++creditPages; }
    void AddCallDevices(IAVDeviceControl*) override { ++deviceRegistrations; }
    void RefreshDevice(const std::u16string& name) override { refreshed.push_back(name); }
    void SetCallWindowState(int item, LONG value) override { states.emplace_back(item, value); }
    void SetCallWindowButton(int item, bool enabled) override { buttons.emplace_back(item, enabled); }
    bool PostToCallWindow(UINT message, WPARAM, LPARAM) override
    {
        postedToCallWindow.push_back(message);
        return true;
    }
    // What the tests here leave alone: nothing reaches the main window by post, its error correction is
    // not chosen, the call window has one unnamed monitor and its panels and full screen stay as they are.
    void PostObjectsToMainDlg(UINT, CAObject*, CAObject*) override {}
    LONG VideoErrorCorrection() override { return -1; }
    std::u16string MonitorName(int) override { return {}; }
    int ActiveMonitors() override { return 1; }
    void RefreshParticipants() override {}
    void SetFullScreen(bool, CVCUser*, bool) override {}
};

class RecordingSounds : public IVCallSounds {
public:
    std::vector<int> played;
    std::vector<int> stopped;
    bool throwOnStop = false;

    void PlaySound(int id) override { played.push_back(id); }
    std::vector<std::u16string> named;
    void PlayNamedSound(const std::u16string& name) override { named.push_back(name); }
    void StopFacility(int id) override
    {
        if (throwOnStop)
            throw std::runtime_error("sound manager gone");
        stopped.push_back(id);
    }
};

class RecordingRender : public IVCallRender {
public:
    std::mutex lock;
    bool has3D = true;
    bool hasShader2 = true;
    std::vector<std::vector<DWORD>> videoFormats;
    int stateUpdates = 0;
    int frameCleans = 0;
    // What the connecting view and the call tiles were told, one line each.
    std::vector<std::u16string> shown;
    void CallFailed() override { shown.push_back(u"CallFailed"); }
    void StartConnect() override { shown.push_back(u"StartConnect"); }
    // How often call control handed the render manager a sink of its callbacks.
    int sinkInstalls = 0;
    void SetRenderEvents(RenderEngine::RenderEvents*) override { ++sinkInstalls; }
    void SwitchingToConf() override { shown.push_back(u"SwitchingToConf"); }
    void SwitchUser(const std::u16string& from, const std::u16string& to, CVCUser*) override
    {
        shown.push_back(u"SwitchUser " + from + u" " + to);
    }
    void CallBusy(const std::u16string& caller, const std::u16string& callee) override
    {
        shown.push_back(u"CallBusy " + caller + u" " + callee);
    }
    void CallAccepted(const std::u16string& caller, const std::u16string& callee, bool flag) override
    {
        shown.push_back(u"CallAccepted " + caller + u" " + callee + (flag ? u" 1" : u" 0"));
    }
    void SetVideoFormats(const std::vector<DWORD>& formats) override { videoFormats.push_back(formats); }
    bool Check3DSupport() override { return has3D; }
    bool CheckPixelShader2Support() override { return hasShader2; }
    void UpdateState() override { ++stateUpdates; }
    void CleanFrameMgr() override { ++frameCleans; }
    std::vector<CVCUser*> statusOf;
    std::vector<std::pair<bool, bool>> indicators;

    void ParticipantStatus(CVCUser* user) override
    {
        std::lock_guard<std::mutex> g(lock);
        statusOf.push_back(user);
    }
    void SetRecordingIndicator(bool on, bool own) override { indicators.emplace_back(on, own); }
    // Also media threads.
    std::vector<CVCUser*> clientFrames;
    std::vector<CVCUser*> clientsUp;
    void ClientFrame(CVCUser* user) override
    {
        std::lock_guard<std::mutex> g(lock);
        clientFrames.push_back(user);
    }
    void ClientUp(CVCUser* user) override { clientsUp.push_back(user); }
    // Media threads.
    std::vector<std::pair<DWORD, CObjPtr<CVideoFrame>>> desktopFrames;
    std::vector<std::pair<DWORD, DWORD>> audioMixes;
    void DesktopViewFrame(DWORD remoteId, CVideoFrame* frame) override
    {
        std::lock_guard<std::mutex> g(lock);
        desktopFrames.emplace_back(remoteId, CObjPtr<CVideoFrame>(frame));
    }
    void AudioMix(DWORD value1, DWORD value2) override
    {
        std::lock_guard<std::mutex> g(lock);
        audioMixes.emplace_back(value1, value2);
    }
    // Not recorded.
    void RenderModeChangeInfo(CVCUser*, int) override {}
    void ShowCallUI(CVCUser*, CVCUser*, bool) override {}
    void SessionEnded() override {}
    void StopConnect() override {}
    void ConnectFailed() override {}
    void EndOfCall() override {}
    void ClientDown(DWORD) override {}
    void CancelCall(const std::u16string&, const std::u16string&) override {}
    void StopWaiting() override {}
    void SetHighQualitySender(CVCUser*, DWORD, DWORD) override {}
    void StartSkypeCall() override {}
    void Unlock() override {}
};

class ScriptedDevices : public IVCallDevices {
public:
    bool hardwareH264 = false;
    bool HardwareH264Available() override { return hardwareH264; }
    std::vector<std::u16string> cameras;
    int audioRefreshes = 0;

    bool FindVideoDevice(const std::u16string& name, std::u16string& found, bool& hd) override
    {
        for (const auto& c : cameras) {
            if (std::equal(c.begin(), c.end(), name.begin(), name.end(),
                           [](char16_t a, char16_t b) { return std::tolower(a) == std::tolower(b); })) {
                found = c;
                hd = false;
                return true;
            }
        }
        return false;
    }
    bool GetFirstVideoDevice(std::u16string& found, bool& hd) override
    {
        if (cameras.empty())
            return false;
        found = cameras.front();
        hd = false;
        return true;
    }
    void RefreshAudioDevices() override { ++audioRefreshes; }
};

class RecordingUsage : public IVCallUsage {
public:
    float spent = 0;
    std::vector<std::pair<DWORD, LONG>> statistics;
    std::vector<std::pair<std::u16string, int>> stoppedTracking;
    // The usage-metric events handed over, as the sender would send them.
    std::vector<std::string> metrics;

    void AddMetric(CMetricEventBase* event) override
    {
        std::unique_ptr<CMetricEventBase> owned(event);
        metrics.push_back(owned->Serialize(""));
    }

    void StopTracking(DWORD, const std::u16string& id, int kind) override { stoppedTracking.emplace_back(id, kind); }

    void SetStatistic(DWORD id, LONG value) override { statistics.emplace_back(id, value); }
    float SpentCredits() override { return spent; }
};

// Call-signalling messages and in-call custom messages as "<kind> <to> ..." lines, in sending order.
class RecordingMessages : public IVCallMessenger {
public:
    std::vector<std::u16string> sent;

    // Application messages sent: addressee, type id and the message. Cancels, ends of call and call
    // information are also written to `sent` as "CANCEL <to>", "ENDOFCALL <to>" and
    // "CALLINFO <to> <from> <about> <answer>".
    struct SentAIMsg {
        std::u16string to;
        WORD type;
        ComPtr<IAIMsg> message;
    };
    std::vector<SentAIMsg> sentAIMsgs;
    bool connected = true;
    bool IsConnected() override { return connected; }
    void SendAIMsg(const std::u16string& to, IAIMsg* message) override
    {
        sentAIMsgs.push_back({to, message->GetType(), message});
        if (message->GetType() == AIMSGID_VIDEO_CANCEL)
            sent.push_back(u"CANCEL " + to);
        else if (message->GetType() == AIMSGID_VIDEO_ENDOFCALL)
            sent.push_back(u"ENDOFCALL " + to);
        else if (auto info = AIMsgAs<CImplAIMsg_VIDEO_CALL_INFO>(message))
            sent.push_back(u"CALLINFO " + to + u" " + info->GetFrom() + u" " + info->GetTo() + u" " +
                           CallAnswerName(info->GetAnswer()));
    }
};

class RecordingHistory : public IVCallHistory {
public:
    int ended = 0;
    std::vector<CObjPtr<CGUIUser>> incoming;
    std::vector<std::pair<std::u16string, int>> outgoing;
    void OnEndCall() override { ++ended; }
    void PutIncoming(CGUIUser* contact) override { incoming.emplace_back(contact); }
    void OnOutgoing(const std::u16string& id, int result) override { outgoing.emplace_back(id, result); }
    // How incoming calls ended before connecting: id and outcome.
    std::vector<std::pair<std::u16string, std::u16string>> incomingEnds;
    void OnIncoming(const std::u16string& id, const std::u16string& outcome) override
    {
        incomingEnds.emplace_back(id, outcome);
    }
    CObjPtr<CGUIUsers> current;
    CObjPtr<CGUIUsers> CurrentCallUsers() override { return current; }
    // Not recorded.
    void PutOutgoing(CGUIUsers*) override {}
    void OnConnected(const std::u16string&, bool) override {}
    void PutAccepted(CGUIUser*) override {}
    DWORD TakePhoneTimeSoFar() override { return 0; }
};

// Quality control whose bit-rate table is 100 per level, 10000 more for the high-definition entry.
class ScriptedQuality : public IVCallQuality {
public:
    DWORD Bitrate(int level, bool hd) override { return DWORD(level) * 100 + (hd ? 10000 : 0); }
    int frameRate = 15;
    int FrameRate() override { return frameRate; }
    int resends = 0;
    int adaptationClears = 0;
    std::vector<std::pair<int, DWORD>> viewUsers;
    void ResendBW() override { ++resends; }
    void ClearAdaptation() override { ++adaptationClears; }
    void SetViewUser(int mode, DWORD remoteId) override { viewUsers.emplace_back(mode, remoteId); }
    // The standard packet size as the media's quality value; the rest not recorded.
    DWORD QualityValue() override { return 548; }
    void Stop() override {}
    void RemoveUser(DWORD) override {}
    void DelayAdaptation(bool) override {}
};

// The hosts of a call manager made of test doubles; the messenger is left to the test that has one.
inline VCallHosts HostsOf(IVCallWindows& windows, IVCallSounds& sounds, IVCallRender& render, IVCallDevices& devices,
                          IVCallUsage& usage, IVCallHistory& history, IVCallQuality& quality)
{
    VCallHosts hosts;
    hosts.windows = &windows;
    hosts.sounds = &sounds;
    hosts.render = &render;
    hosts.devices = &devices;
    hosts.usage = &usage;
    hosts.history = &history;
    hosts.quality = &quality;
    return hosts;
}

// Observer events the call manager sends, by type id.
class EventRecorder : public CObserver {
public:
    ~EventRecorder() override { DetachAll(); }
    std::vector<WORD> types;
    std::vector<LONG> callStatuses;
    std::vector<int> sharingFlags;
    std::vector<std::pair<std::u16string, int>> renderModes;
    void OnNotify(CEvtBase* event) override
    {
        types.push_back(event->GetType());
        if (auto* status = dynamic_cast<CEvt_CALL_STATUS*>(event))
            callStatuses.push_back(status->m_Status);
        if (auto* sharing = dynamic_cast<CEvt_SHARING_MODE_CHANGED*>(event))
            sharingFlags.push_back(sharing->m_Flags);
        if (auto* mode = dynamic_cast<CEvt_VIEWRENDER_MODE_CHANGED*>(event))
            renderModes.emplace_back(mode->m_pUser ? mode->m_pUser->GetId() : std::u16string(), mode->m_Mode);
        CObserver::OnNotify(event);
    }
    size_t Count(WORD type) const { return size_t(std::count(types.begin(), types.end(), type)); }
};

// A headless GUI loop for the call manager's time-outs while it lives; the manager's timers, which
// belong to the loop, are stopped before it goes.
class ScopedCallLoop {
public:
    explicit ScopedCallLoop(CVideoCallMgr& mgr) : m_mgr(mgr) { win::ui::SetProcessGuiLoop(&m_loop); }
    ~ScopedCallLoop()
    {
        m_mgr.StopClientDownTimeout(u"");
        m_mgr.StopPhoneCallTimeout(u"");
        m_mgr.StopSharingTimeout();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    ScopedCallLoop(const ScopedCallLoop&) = delete;
    ScopedCallLoop& operator=(const ScopedCallLoop&) = delete;

private:
    win::ui::HeadlessLoop m_loop;
    CVideoCallMgr& m_mgr;
};

// A call state that records what it is fed after the common step.
class RecordingCallState : public BaseHandler {
public:
    RecordingCallState(CVideoCallMgr* mgr, VCallCommandHandler* commands) : BaseHandler(mgr, commands, u"Recording") {}
    bool Handle(int code, CAObject* event) override
    {
        fed.emplace_back(code, CObjPtr<CAObject>(event));
        return true;
    }
    size_t Count(int code) const
    {
        return size_t(std::count_if(fed.begin(), fed.end(), [&](const auto& f) { return f.first == code; }));
    }
    std::vector<std::pair<int, CObjPtr<CAObject>>> fed;
};

class CallMgrTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        InitContactModel();
        LogInit();
        ASSERT_TRUE(IsLogActive());
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        // The main window makes the contact of an id it does not know yet.
        main.userById = [](const std::u16string& id) { return User(id).Detach(); };
        RegisterHosts(windows, sounds, render, usage, messages);
        // The call options are read beside the program: a folder of the test's own.
        m_programFolder = Root() + "/bin";
        std::filesystem::create_directories(m_programFolder);
        win::SetProgramPathForTesting(win::Utf8ToUtf16(m_programFolder + "/velmo"));
        auto client = std::make_unique<ScriptedAvsClient>();
        avs = client.get();
        // The quality manager's passes are driven by the tests that need them.
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        qoc.clock = [this] { return qocNow.load(); };
        mgr = std::make_unique<CVideoCallMgr>(std::move(client), std::move(qoc));
        mgr->Attach(&events);
    }
    void TearDown() override
    {
        mgr.reset();
        SetVCallHosts({});
        win::SetProgramPathForTesting(u"");
        log_tests::LogTest::TearDown();
    }

    // The log records so far (the log is closed for reading and opened again).
    std::vector<log_tests::LogRecord> Records()
    {
        LogShutdown();
        log_tests::DecodedLog log = Decode(0);
        EXPECT_EQ(log.error, "");
        LogInit();
        return log.records;
    }
    size_t CountLines(const std::vector<log_tests::LogRecord>& records, const std::u16string& text) const
    {
        return size_t(std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.text == text; }));
    }
    const log_tests::LogRecord* FindLine(const std::vector<log_tests::LogRecord>& records,
                                         const std::u16string& text) const
    {
        auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.text == text; });
        return it == records.end() ? nullptr : &*it;
    }

    // Puts a call up with the given users in its list: telephone numbers as telephone lines, everyone
    // else as regular users.
    void StartCall(const std::vector<std::u16string>& ids)
    {
        for (const auto& id : ids)
            mgr->AddUserToList(id, User(id)->GetUserType() == USER_PHONE_NUMBER, 0);
        mgr->m_bNoCall = 0;
    }
    // Registers the fixture's doubles, with these in place of the recording windows, sounds, render
    // manager, usage and messages.
    void RegisterHosts(IVCallWindows& w, IVCallSounds& s, IVCallRender& r, IVCallUsage& u, RecordingMessages& m)
    {
        VCallHosts hosts = HostsOf(w, s, r, devices, u, history, quality);
        hosts.messenger = &m;
        SetVCallHosts(hosts);
    }
    // A participant of the relay session with its client up.
    CObjPtr<CVCUser> ConnectParticipant(const std::u16string& id, DWORD rid)
    {
        CObjPtr<CVCUser> user = mgr->GetCVCUser(id);
        user->SetRemoteId(rid);
        user->m_bClientUp = 1;
        mgr->AddAVSUser(user.Get());
        return user;
    }
    static CObjPtr<CGUIUser> User(const std::u16string& id)
    {
        int created = 0;
        return GetOrCreateUser(id, created, true);
    }

    // The custom messages the client was given, rebuilt from their bytes (the zero byte dropped), with
    // their destinations; and of the statuses among them the sharing flags and render mode.
    struct SentMessage {
        DWORD to;
        std::shared_ptr<ICustomMessage> message;
    };
    std::vector<SentMessage> MessagesSent() const
    {
        std::vector<SentMessage> out;
        for (const auto& m : avs->customMsgs) {
            std::string text = m.bytes;
            if (!text.empty() && text.back() == '\0')
                text.pop_back();
            out.push_back({m.destination, std::shared_ptr<ICustomMessage>(CreateCustomMessage(text))});
        }
        return out;
    }
    std::vector<CVCUserStatus> StatusesSent() const
    {
        std::vector<CVCUserStatus> out;
        for (const auto& m : MessagesSent())
            if (auto* status = dynamic_cast<CM_Status*>(m.message.get()))
                out.push_back(status->Status());
        return out;
    }
    std::vector<std::pair<int, int>> SharingAndModeSent() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& s : StatusesSent())
            out.emplace_back(s.SharingFlags(), s.VideoQuality());
        return out;
    }

    // Writes the call options file beside the program.
    void WriteCallOptions(const std::string& text)
    {
        std::ofstream(m_programFolder + "/velmo.ini") << text;
    }

    std::string m_programFolder;
    velmo_test::ScopedMainDlgHost main;
    RecordingWindows windows;
    RecordingSounds sounds;
    RecordingRender render;
    ScriptedDevices devices;
    RecordingUsage usage;
    RecordingMessages messages;
    RecordingHistory history;
    ScriptedQuality quality;
    EventRecorder events;
    ScriptedAvsClient* avs = nullptr;
    // The quality manager's clock (ms).
    std::atomic<int64_t> qocNow{1000000};
    std::unique_ptr<CVideoCallMgr> mgr;
};

// A call manager of the signed-in "me@velmo.com/Home" on the headless GUI loop, whose tick clock the
// test moves on by hand.
class TimeoutTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        win::FreezeTickClock(true); // the clock moves only with Advance
        m_savedOffset = win::GetTickOffset();
        win::ui::SetProcessGuiLoop(&loop);
        CallMgrTest::SetUp();
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        mgr->ResetForSignIn();
    }
    void TearDown() override
    {
        CallMgrTest::TearDown(); // the manager's timers belong to this loop
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
    }
    // Moves the clock on and runs whatever fell due.
    void Advance(int64_t ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        while (loop.PumpPending()) {
        }
    }
    // (The log is read once, at the end of a test: reading it starts a new one.)
    CObjPtr<CVCUser> Participant(const std::u16string& id) { return mgr->GetCVCUser(id); }

    win::ui::HeadlessLoop loop;
    int64_t m_savedOffset = 0;
};

// A conference call of the signed-in "me@velmo.com" whose state records what it is fed.
class ConferenceCallTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        mgr->RefreshOwnParticipant();
        state = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
        mgr->GetCommandHandler().ReplaceHandler(kInCallConference, state);
        mgr->GetCommandHandler().SwitchTo(kInCallConference);
        mgr->m_bNoCall = 0;
    }
    void TearDown() override
    {
        CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
    }
    std::shared_ptr<RecordingCallState> state;
};

// A call manager of the signed-in "me@velmo.com/Home" whose idle state records what it is fed.
class SignedInCallTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        mgr->ResetForSignIn();
        state = std::make_shared<RecordingState>(mgr.get(), &mgr->GetCommandHandler());
        mgr->GetCommandHandler().ReplaceHandler(kIdleCall, state);
    }
    void TearDown() override
    {
        state->fed.clear();
        mgr.reset();
        CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
    }
    std::shared_ptr<RecordingState> state;
};


// A signed-in call manager whose call states are driven by hand: the events are fed to the current
// state one by one, with a central relay server known.
class CallStatesTest : public SignedInCallTest {
protected:
    void SetUp() override
    {
        SignedInCallTest::SetUp();
        mgr->SetServerList(u"relay.velmo.com:443");
        mgr->m_NextServerCheck = ~0ULL;
        mgr->m_CenterServer = u"relay.velmo.com";
    }
    // Feeds one event to the current state; whether it was taken.
    bool Feed(int code, CAObject* record)
    {
        CObjPtr<CAObject> hold(record);
        return mgr->GetCommandHandler().GetCurrent()->Process(code, record);
    }
    int State() const { return mgr->GetCommandHandler().GetCurrentIndex(); }
    // The answers sent, as "<to> <answer>" with "alien " before those to the bridge's callers.
    std::vector<std::u16string> Answers() const
    {
        std::vector<std::u16string> out;
        for (const auto& m : messages.sentAIMsgs) {
            if (auto a = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER_ALIEN>(m.message.Get()))
                out.push_back(u"alien " + m.to + u" " + CallAnswerName(a->GetAnswer()));
            else if (auto b = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(m.message.Get()))
                out.push_back(m.to + u" " + CallAnswerName(b->GetAnswer()));
        }
        return out;
    }
    size_t Count(const std::vector<int>& v, int x) const { return size_t(std::count(v.begin(), v.end(), x)); }
    size_t Joins() const { return size_t(std::count(avs->calls.begin(), avs->calls.end(), "JoinSession")); }
};

} // namespace vcall_tests
