// How call control reaches the parts of the program that stand above it or have not been wired to it:
// the windows, the render manager, the sounds, the call recorder, the device lists, usage reporting
// and quality control. The application registers its implementations at start-up; a host not
// registered falls back to one that answers "nothing there" (a process without that part).
#pragma once

#include "model/GUIUser.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <string>
#include <vector>

struct IAIMsg;

class CGUIUsers;
class CConnectToRoom;
class CMetricEventBase;

class CVCUser;
class CCallQuery;
class CVideoFrame;
struct IAVDeviceControl;
namespace RenderEngine {
class RenderEvents;
}

// Main-window messages of calls.
inline constexpr UINT WM_SHOW_CALL_WINDOW = 0x0FE6;
inline constexpr UINT WM_SHOW_CALL_POPUP = 0x0FE9;
// Sent to the incoming-call pop-up: a further call query (caller id text, kind).
inline constexpr UINT WM_UPDATE_CALL_POPUP = 0x0FF9;
// Posted with wParam 1: the video chat room dialog in its inactive-room form.
inline constexpr UINT WM_ROOM_NOT_ACTIVE = 0x104A;
inline constexpr UINT WM_CLOSE_CALL_POPUP = 0x0FDA;
inline constexpr UINT WM_CALL_REFUSED = 0x0FF1;
inline constexpr UINT WM_NEW_SESSION_ID = 0x0FF2;
inline constexpr UINT WM_CALL_CANCELLED_BY = 0x104B;
// The main window fetches the picture of a contact (wParam) for another id of it (lParam).
inline constexpr UINT WM_FETCH_ALIAS_PICTURE = 0x10B4;
// The main window opens its chat module for the users of the collection (wParam), to invite them.
inline constexpr UINT WM_INVITE_TO_CHAT = 0x10B6;
// Sounds of telephone results.
inline constexpr int kSoundPhoneBusy = 18;
inline constexpr int kSoundPhoneNotFound = 19;
inline constexpr int kSoundPhoneAnswered = 20;
// Call-window messages.
inline constexpr UINT WM_AUDIO_DEVICES_CHANGED = 0x043B;
// The participant the call window's view shows changed.
inline constexpr UINT WM_RENDER_USERCHANGED = 0x043D;
// A menu action for the call window: a CEvt_VCMENU in wParam, whose one reference the window takes.
inline constexpr UINT WM_VCMENU = 0x102B;

// The main window and the call window as call control uses them (GUI thread).
struct IVCallWindows {
    // The main window's limit of video users in a call.
    virtual DWORD MaxVideoUsers() = 0;
    // The main window's ring time-out of outgoing calls in seconds, a service setting (0: not set).
    virtual DWORD RingSeconds() = 0;
    // The main window's server-check period in minutes (0: not set).
    virtual DWORD ServerCheckPeriod() = 0;
    // Sends a message to the main window; `text` carries the wParam text of those messages that take
    // one. Answers what the main window answers, 1 without one.
    virtual LRESULT SendToMainDlg(UINT message, const std::u16string* text, LPARAM lParam) = 0;
    // Closes the room pop-up of a caller; an empty id closes any.
    virtual void KillRoomPopup(const std::u16string& id) = 0;
    // Whether the call window exists and has a window handle.
    virtual bool HasCallWindow() = 0;
    // Restores the call window when it is minimised.
    virtual void RestoreCallWindow() = 0;
    // The call window is showing an advertisement (a call query then finds the user busy).
    virtual bool CallWindowShowsAdvert() = 0;
    // Creates the camera, microphone and speaker controls over `control` and registers them on the
    // call window's device panel under "CAMERA", "MIC" and "SPK"; nothing without a panel.
    virtual void AddCallDevices(IAVDeviceControl* control) = 0;
    // Redraws the device control registered under the name; nothing without a panel.
    virtual void RefreshDevice(const std::u16string& name) = 0;
    virtual void SetCallWindowState(int item, LONG value) = 0;
    virtual void SetCallWindowButton(int item, bool enabled) = 0;
    virtual bool PostToCallWindow(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Posts a message to the main window carrying one reference to each object (either may be null).
    virtual void PostObjectsToMainDlg(UINT message, CAObject* wParam, CAObject* lParam) = 0;
    // Whether the call window lets the microphone be open while a shared video is paused or plays
    // (push-to-talk, the video paused or ended).
    virtual bool CallWindowAllowsMicrophone() = 0;
    // Whether the call window shows its participant view, and whether a blocking child window is up.
    virtual bool ParticipantViewActive() = 0;
    virtual bool BlockingChildShown() = 0;
    // Refreshes the call window's list of the call's users.
    virtual void RefreshParticipants() = 0;
    // Whether the incoming-call pop-up `popup` (the handle the main window answered for its show) is
    // still shown: a call answered or cancelled while it is lets its ring go on.
    virtual bool IncomingPopupVisible(WPARAM popup) = 0;
    // Whether the child window embedded in the call window is a live window, visible or not.
    virtual bool CallWindowChildAlive() = 0;
    // The call window's command entry (7 recording indication with the own flag, 8 off, 9 repaint).
    virtual void CallWindowCommand(int code, LONG value) = 0;
    // The call window's device manager: a device shown as off, and whether it knows any camera.
    virtual void SetDeviceOff(const std::u16string& name) = 0;
    virtual bool HasCameraDevice() = 0;
    // A participant's watch-together command for the player, and its request for the player's status.
    virtual void WatchTogetherCommand(const std::u16string& command, CVCUser* from) = 0;
    virtual void WatchTogetherStatusRequest(CVCUser* from) = 0;
    // Shows an in-call video advert; `silent` false: shared by the participant named.
    virtual void ShowVideoAd(const std::u16string& campaignId, const std::u16string& sharerName, bool silent) = 0;
    // The main window's video error-correction mode (-1: none chosen).
    virtual LONG VideoErrorCorrection() = 0;
    // The call window's speakers are muted or not (its watch-together player and advert follow).
    virtual void SetSpeakersMuted(bool muted) = 0;
    // The state a device button of the call window shows (-1 without active device buttons), and a new one.
    virtual int DeviceButtonState(const std::u16string& name) = 0;
    virtual void SetDeviceButtonState(const std::u16string& name, int state) = 0;
    // Marks the entry of a render mode in the call window's video-settings menu.
    virtual void MarkRenderModeEntry(int mode) = 0;
    // Adds (on) or removes an alert of the call window's alert list; nothing without its window.
    virtual void SetCallAlert(int alert, bool on) = 0;
    // Closes the call window's watch-together view when it shows.
    virtual void CloseWatchTogetherView() = 0;
    // Asks the call window to start the desktop sharing again in a capture mode (1 whole monitor).
    virtual void RestartSharing(int mode) = 0;
    // Adds a notice to the call window's notice list (10: the desktop sharing stalled).
    virtual void ShowNotice(int notice) = 0;
    // The name of a monitor key of the monitor chooser, and how many monitors are active.
    virtual std::u16string MonitorName(int monitor) = 0;
    virtual int ActiveMonitors() = 0;
    // Whether the sign-in reply allowed hardware acceleration ("windows_hardware_acceleration").
    virtual bool HardwareAccelerationAllowed() = 0;
    // Opens the calling-credit purchase page in the main window's web pop-up.
    virtual void ShowCreditPurchase() = 0;
    // Sends a message (caller id text, kind) to the incoming-call pop-up window, waiting at most
    // `timeoutMs` for it; the answer is not used.
    virtual void SendToPopup(WPARAM popup, UINT message, const std::u16string& text, LPARAM kind, DWORD timeoutMs) = 0;
    // The call window's in-call advert display: shows the advert of a campaign shared by `sharer`.
    virtual void ShowInCallAd(const std::u16string& campaignId, const std::u16string& sharer, bool silent) = 0;
    // The call window's in-call advert end; nothing without the call window.
    virtual void EndInCallAd(bool closePlayer, bool closeAdWindow) = 0;
    virtual void RefreshCaption() = 0;
    // The main window's room hand-off: true when a room request goes through the call window.
    virtual bool RoomHandOffTest() = 0;
    // Gives the request to the call window (made or brought forward first), which hands it back.
    virtual void HandRoomToCallWindow(CConnectToRoom* request) = 0;
    // Closes the call window's side panel.
    virtual void CloseSidePanel() = 0;
    // The call window's room text and room flag.
    virtual void SetRoomText(const std::u16string& text, bool room) = 0;
    virtual std::u16string RoomText() = 0;
    // The call window's full-screen switch: on or off, the participant shown, and the end-call flag.
    virtual void SetFullScreen(bool on, CVCUser* user, bool endCall) = 0;

protected:
    ~IVCallWindows() = default;
};

// The render manager (its operations are queued to its own thread).
struct IVCallRender {
    virtual void RenderModeChangeInfo(CVCUser* user, int mode) = 0;
    // A participant to show, and (also from the media threads) its new frame.
    virtual void ClientUp(CVCUser* user) = 0;
    virtual void ClientFrame(CVCUser* user) = 0;
    virtual void ParticipantStatus(CVCUser* user) = 0;
    // Every render engine refreshes its view of the call state.
    virtual void UpdateState() = 0;
    // Calls placed inside the call: the callee is busy; the call is shown as being placed.
    virtual void CallBusy(const std::u16string& caller, const std::u16string& callee) = 0;
    virtual void ShowCallUI(CVCUser* caller, CVCUser* callee, bool phone) = 0;
    virtual void SetRecordingIndicator(bool on, bool ownRecording) = 0;
    virtual void SessionEnded() = 0;
    // The call is connected (the connecting view stops), or its join failed.
    virtual void StopConnect() = 0;
    virtual void ConnectFailed() = 0;
    // The room or telephone call attempt failed; the connecting view starts.
    virtual void CallFailed() = 0;
    virtual void StartConnect() = 0;
    // The callee of a call switched from one id to another (its participant given).
    virtual void SwitchUser(const std::u16string& from, const std::u16string& to, CVCUser* user) = 0;
    virtual void EndOfCall() = 0;
    // A participant left (its relay id; 0 for all).
    virtual void ClientDown(DWORD remoteId) = 0;
    // A call placed inside the call was cancelled, or is over (accepted with flag 0).
    virtual void CancelCall(const std::u16string& caller, const std::u16string& callee) = 0;
    virtual void CallAccepted(const std::u16string& caller, const std::u16string& callee, bool flag) = 0;
    // Waiting for a participant is over.
    virtual void StopWaiting() = 0;
    // The one-on-one call is moving to a central server as a conference.
    virtual void SwitchingToConf() = 0;
    // The high-quality view, when the render manager offers one, takes the high-quality video sender.
    virtual void SetHighQualitySender(CVCUser* sender, DWORD value1, DWORD value2) = 0;
    // Every render engine empties its frame store.
    virtual void CleanFrameMgr() = 0;
    // Every render engine shows that the user's call-me link works (the call-me link was enabled).
    virtual void StartSkypeCall() = 0;
    // Media threads: a desktop-view frame of a remote id, and the audio mix of a recorded call.
    virtual void DesktopViewFrame(DWORD remoteId, CVideoFrame* frame) = 0;
    virtual void AudioMix(DWORD value1, DWORD value2) = 0;
    // The picture formats (four-character codes) the renderers take straight from the camera.
    virtual void SetVideoFormats(const std::vector<DWORD>& formats) = 0;
    // The render engines' probes: Direct3D 9 works, and the primary adapter has pixel shaders 2.0.
    virtual bool Check3DSupport() = 0;
    virtual bool CheckPixelShader2Support() = 0;
    // Installs the sink of the render manager's callbacks (the render manager holds a reference).
    virtual void SetRenderEvents(RenderEngine::RenderEvents* events) = 0;
    // Releases the lock that a full-screen request took.
    virtual void Unlock() = 0;

protected:
    ~IVCallRender() = default;
};

// Sound effects.
struct IVCallSounds {
    virtual void PlaySound(int id) = 0;
    virtual void StopFacility(int id) = 0;
    // A call sound the sound manager knows by name ("I_CALL_SOMEONE", "SOMEONE_CALLS_ME").
    virtual void PlayNamedSound(const std::u16string& name) = 0;

protected:
    ~IVCallSounds() = default;
};

// The live call recording.
struct IVCallRecorder {
    // Enters and leaves the one global recording lock.
    virtual void LockWrite() = 0;
    virtual void UnlockWrite() = 0;
    // Whether a call recording is running (asked under the lock).
    virtual bool IsRecording() = 0;
    virtual void WriteUserState(CVCUser* user) = 0;

protected:
    ~IVCallRecorder() = default;
};

// The capture and playback device lists.
struct IVCallDevices {
    // The camera of that device path, or of that name compared without regard to case: its own
    // spelling of its name and its high-definition flag. False when no such camera is attached.
    virtual bool FindVideoDevice(const std::u16string& name, std::u16string& found, bool& hd) = 0;
    virtual bool GetFirstVideoDevice(std::u16string& found, bool& hd) = 0;
    // Enumerates the audio devices again so that new ones are known.
    virtual void RefreshAudioDevices() = 0;
    // Whether the machine encodes H.264 in hardware.
    virtual bool HardwareH264Available();

protected:
    ~IVCallDevices() = default;
};

// Usage statistics, call billing and usage metrics.
struct IVCallUsage {
    virtual void SetStatistic(DWORD id, LONG value) = 0;
    // Ends the billing of one kind of paid media of a contact at a timeGetTime() value.
    virtual void StopTracking(DWORD time, const std::u16string& id, int kind) = 0;
    // The part of the telephone credit the billing counts as used and has not reported yet (each report
    // lowers the balance itself).
    virtual float SpentCredits() = 0;
    // Hands a usage-metric event over to the metrics sender (which owns it from then on).
    virtual void AddMetric(CMetricEventBase* event);

protected:
    ~IVCallUsage() = default;
};

// Quality-of-connection control.
struct IVCallQuality {
    // The quality value handed to the media.
    virtual DWORD QualityValue() = 0;
    // The bit rate of a quality level; `hd` takes the high-definition entry.
    virtual DWORD Bitrate(int level, bool hd) = 0;
    // The frame rate of the outgoing video.
    virtual int FrameRate() = 0;
    // Clears the bandwidth adaptation (after a camera change).
    virtual void ClearAdaptation() = 0;
    // Stops quality control when the session is left.
    virtual void Stop() = 0;
    // A participant left the call.
    virtual void RemoveUser(DWORD remoteId) = 0;
    // Sends the current bandwidth to the peers again.
    virtual void ResendBW() = 0;
    // The remote participant sending in a high mode: its render mode and relay id.
    virtual void SetViewUser(int mode, DWORD remoteId) = 0;
    // Holds the bandwidth adaptation back after the outgoing video (re)started.
    virtual void DelayAdaptation(bool restartTimers) = 0;

protected:
    ~IVCallQuality() = default;
};

// Call-signalling application messages, sent to a user through the own-service XMPP context.
struct IVCallMessenger {
    // Whether the service's IM connection is up; nothing is sent while it is down.
    virtual bool IsConnected() = 0;
    virtual void SendAIMsg(const std::u16string& to, IAIMsg* message) = 0;

protected:
    ~IVCallMessenger() = default;
};

// The current-call record of the call history.
struct IVCallHistory {
    // Builds the call's history entry at its end.
    virtual void OnEndCall() = 0;
    // An incoming call from a contact.
    virtual void PutIncoming(CGUIUser* contact) = 0;
    // An outgoing call to the users of the collection.
    virtual void PutOutgoing(CGUIUsers* users) = 0;
    // The answer to an outgoing call to a user (bare id): 0 accepted, 1 refused, 2 busy.
    virtual void OnOutgoing(const std::u16string& id, int result) = 0;
    // A participant of the current call is connected or no longer.
    virtual void OnConnected(const std::u16string& id, bool connected) = 0;
    // A contact took part in the current call.
    virtual void PutAccepted(CGUIUser* contact) = 0;
    // A user of the call left it without answering (outcome "Timeout").
    virtual void OnIncoming(const std::u16string& id, const std::u16string& outcome) = 0;
    // The users the current-call record lists for the call, in a new collection (none: empty).
    virtual CObjPtr<CGUIUsers> CurrentCallUsers() = 0;
    // The record's telephone time (ms) not yet read, counted from now on at the next reading; 0
    // without a record.
    virtual DWORD TakePhoneTimeSoFar() = 0;

protected:
    ~IVCallHistory() = default;
};

// The registered implementations; a null member falls back to the defaults above.
struct VCallHosts {
    IVCallWindows* windows = nullptr;
    IVCallRender* render = nullptr;
    IVCallSounds* sounds = nullptr;
    IVCallRecorder* recorder = nullptr;
    IVCallDevices* devices = nullptr;
    IVCallUsage* usage = nullptr;
    IVCallQuality* quality = nullptr;
    IVCallMessenger* messenger = nullptr;
    IVCallHistory* history = nullptr;
};

// Registers the hosts (GUI thread, before the call manager is built; again with an empty record when
// they go). Not owned.
void SetVCallHosts(const VCallHosts& hosts);

IVCallWindows& CallWindows();
IVCallRender& CallRender();
IVCallSounds& CallSounds();
IVCallRecorder& CallRecorder();
IVCallDevices& CallDevices();
IVCallUsage& CallUsage();
IVCallQuality& CallQuality();
IVCallMessenger& CallMessenger();
IVCallHistory& CallHistory();

// Sound ids and facilities used by call control.
inline constexpr int kSoundEndOfCall = 9;
inline constexpr int kSoundFacilityCallLoop = 3;
// Logs and stops the call ringing loop.
void StopCallLoopSound();
// Logs and plays the end-of-call sound.
void PlayEndOfCallSound();
// Logs and plays a call sound by name.
void PlayCallSound(const std::u16string& name);
// Brings a minimised call window back; nothing without a call window.
void RestoreVCallDlg();
