// The call manager: the single call controller of the client. Every input to a call becomes a call
// event that passes through ProcessEvent to the current call-state handler; after every event the
// participants whose status changed are published. Everything here runs on the GUI thread, except the
// participant objects and the collections with their own locks, which media threads also touch.
#pragma once

#include "avsctrl/AvsClient.h"
#include "avsctrl/AvsParams.h"
#include "devices/DesktopCapMgr.h"
#include "im/AIMsg.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "netutils/ProxyParams.h"
#include "netutils/VideoCapabilityInfo.h"
#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"
#include "services/CallMgr.h"
#include "services/CreditsTracker.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "services/TimerNode.h"
#include "services/UIMarshal.h"
#include "vcall/AVDeviceControl.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/QOCMgr.h"
#include "vcall/VCUser.h"
#include "vcall/VCallCommandHandler.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct CCallTimeouts;
class ClientDownTimeout;
class AvsClientEvents;
class QocMgrEvents;
class CVideoFrame;
class CM_Status;
class WatchTogetherGetStatusTimeout;

// An id without its resource: cut before the first "\\" or "/".
std::u16string BareId(const std::u16string& id);

#include "vcall/PopInfo.h"

// Whether the contact list holds a contact (subscribed, phone-book or social-network chat) that is
// busy, online or away. The call window asks it.
bool HasOnlineContacts();
class CMetricEvent_VideoStarted;
// The video-started usage metric ("1020") with the fields every call event carries.
std::unique_ptr<CMetricEvent_VideoStarted> NewVideoStartedMetric();
// The credit left in hundredths, to the nearest whole number with halves going up; 0 when none is left.
LPARAM CreditInHundredths(float credit);
// Ends the in-call advert in the main window's call window (advert window and player closed); nothing
// without a call window.
void EndInCallAd();

class CVideoCallMgr;
// The call manager registered as the lower layers' call manager, or null without one.
CVideoCallMgr* GetVideoCallMgr();

class CVideoCallMgr : public CSubject,
                      public SOAPUtils::CEvents,
                      public CObserver,
                      public IAVDeviceControl,
                      public ICallMgr,
                      public IDesktopShareHost {
public:
    // The sound of a refused, declined or unanswered call ("NO_RESPONSE"), which the call-state
    // handlers play through SoundGuard.
    static constexpr int kSoundNoResponse = 7;
    // The video format of the outgoing camera video while a desktop is shared.
    static constexpr int kSharingVideoFormat = 2;

    // Builds the call manager around its media-session client and registers it as the call manager
    // of the lower layers. Its quality manager is built with `qocOptions`.
    explicit CVideoCallMgr(std::unique_ptr<CAvsClient> avsClient, CQOCMgr::Options qocOptions = {});
    ~CVideoCallMgr() override;
    CVideoCallMgr(const CVideoCallMgr&) = delete;
    CVideoCallMgr& operator=(const CVideoCallMgr&) = delete;

    // The one funnel of call events. Never raises.
    void ProcessEvent(int code, CAObject* event);
    // Publishes the participants whose status changed; `user`, when given, is marked changed first.
    void FlushParticipantStatus(CVCUser* user = nullptr);
    // Asks the main window for the call window; true when vcDlgCreated was fed.
    bool ShowDlg(bool flag);
    // The call window went away.
    void OnCloseDlg();

    // Makes the own participant the one of the signed-in user's full id.
    void RefreshOwnParticipant();
    // A user signed in: the own participant anew, the other participants forgotten, the signed-in
    // user observed.
    void ResetForSignIn();
    // The user signed out: the own participant made again from the own user name, the other
    // participants forgotten, the own contact no longer observed, the call statistics cleared.
    void ResetForSignOut();
    void SetRecording(bool on);
    void SetLocalPorts(WORD tcp, WORD udp, WORD third);
    void SetAddress(const std::u16string& text, bool external);
    void BuildInternalAddressList();
    bool IsOwnAddress(const std::u16string& address) const;
    void ScheduleServerCheck();
    static std::u16string NewSessionId();
    // The system time in FILETIME units (100 ns since 1601, UTC).
    static ULONGLONG FileTimeNow();

    ComPtr<CUIMarshal> GetUIMarshal();
    void ReleaseUIMarshal();
    CObjPtr<CGUIUsers> GetCallContacts() const { return m_pCallContacts; }

    // ---- The call user list: one record per user id, with a telephone and a regular leg ----
    // Lists a user (its contact made when missing); `billing` is kept for telephone lines only.
    void AddUserToList(const std::u16string& id, bool phone, BYTE billing);
    // Lists the user and marks that leg as in the call; ignored while the call is being torn down.
    void AddUserToCall(const std::u16string& id, bool phone, BYTE billing);
    // Clears the leg's mark of a user that is not in the call with that leg.
    void RemoveFromList(const std::u16string& id, bool phone);
    // Takes one leg of a user out of the call with its participant, time-outs and telephone line; the
    // call ends when the list empties, unless it is a room or hosted on the own relay server.
    void RemoveFromCall(const std::u16string& id, bool phone);
    // Takes every listed user out of the call, both legs.
    void RemoveAllFromCall();
    // A listed contact's presence changed: one that went away is taken out of the call.
    void OnUserStatusChanged(CGUIUser* contact);
    bool IsUserInCall(CGUIUser* contact);
    bool CanAddUserToCall(bool phone);
    // Whether a caller may call us; a refused one is answered with vcReject.
    bool IsCallerAccepted(const std::u16string& id);
    // Removes from `users` everyone listed with the telephone (phone) or the regular mark.
    void RemoveListedUsers(CGUIUsers* users, bool phone);
    // The relay participant of an id whose telephone-line mark equals `phone`.
    CObjPtr<CVCUser> FindParticipantById(const std::u16string& id, bool phone);
    // The participant an IM id belongs to: the same account, and the same resource where both name
    // one; with `inSession` only one that has its relay id.
    CObjPtr<CVCUser> FindParticipantByImId(const std::u16string& imId, bool inSession);
    bool IsUserNotConnected(const std::u16string& id);
    void SetRejectedUsers(bool add, const std::u16string& id = {});
    CObjPtr<CGUIUsers> GetRejectedUsers() const { return m_pRejectedUsers; }
    void ClosePopup();
    void DumpUsers();
    // The records in list order, each held: walks that remove users while they go use this.
    std::vector<CObjPtr<CVCUserInfo>> GetCallUsersSnapshot() const;
    // Empties the list without the per-user steps (the end of a call has already done them).
    void ClearCallUsers();

    // ---- Lookups, records and counts ----
    // The record of an id in any of its forms: as given, lower case, bare, by prefix or alias, or
    // case-blind with its resource. `keepResource` gives a record found by the bare id the full id.
    CObjPtr<CVCUserInfo> FindCallUser(const std::u16string& id, bool keepResource = false);
    bool IsIdInCall(const std::u16string& id) { return static_cast<bool>(FindCallUser(id)); }
    bool IsLegInCall(const std::u16string& id, bool phone);
    bool IsLegConnected(const std::u16string& id, bool phone);
    CObjPtr<CVCUserInfo> GetCallUserAt(size_t index) const { return m_UserInfos.GetAt(index); }
    CObjPtr<CVCUserInfo> GetOrCreateCallUser(const std::u16string& id);
    CObjPtr<CVCUserInfo> AddPhoneCallUser(const std::u16string& id, const std::u16string& text, BYTE flag);
    CObjPtr<CVCUserInfo> AddRegularCallUser(const std::u16string& id, BYTE alien);
    void RemovePhoneCallUser(const std::u16string& id);
    void RemoveRegularCallUser(const std::u16string& id);
    CObjPtr<CVCUserInfo> GetAliasRecord(const std::u16string& key) const { return m_AliasMap.Lookup(key); }
    // Files a record under another id of its contact (a null record removes the alias).
    void SetAliasRecord(const std::u16string& key, CVCUserInfo* info) { m_AliasMap.SetAt(key, CObjPtr<CVCUserInfo>(info)); }
    CObjPtr<CGUIUsers> MakeUserCollection(const std::u16string& id = {});
    DWORD GetCallUsersCount(bool withSelf);
    DWORD GetPhoneUsersCount();
    DWORD GetConnectedRegularCount();
    DWORD GetConnectedAlienCount();
    DWORD GetLegsInCallCount();
    DWORD GetRelayUsersCount() const { return static_cast<DWORD>(m_AVSUsers.GetCount()); }

    // ---- Telephone lines (VideoCallMgrPhone.cpp) ----
    // The gateway's result for the dialled number, in SIP status numbering.
    void OnPhoneMakeCallRes(const std::u16string& number, DWORD callId, DWORD code);
    void OnPhoneClientUp(DWORD callId, const std::u16string& number);
    void OnPhoneClientDown(DWORD callId);
    // Gives an unnamed telephone contact the next "Phone user (%d)" name.
    void SetPhoneUserName(CGUIUser* contact);
    // Credits left for billing, never negative.
    float GetAvailableCredits();

    void ResetCallState();
    void NotifyCallStatus(LONG status, LONG value);

    // Participants.
    CObjPtr<CVCUser> GetSelfUser() const { return m_pSelfUser; }
    // A new collection of the call's participants that joined the session and whose media client is
    // up, keyed by their relay ids.
    CObjPtr<CVCUsers> GetActiveParticipants() const;

    // The call window's controls that an outside program may use, one bit each (every bit set at
    // start), and the bits that may be set while the call window is open.
    DWORD callControlMask = 0xFFFFFFFF;
    DWORD allowedControlMask = 0xFFFFFFFF;
    // An outside program enables (`enable`) or disables call-window controls: enabling sets the
    // given bits, while the call window is open only those it allows; disabling clears them.
    void EnableCallControls(bool enable, DWORD bits);
    // The participant of an id, made (and, unless quiet, announced to the call window) when missing;
    // none for an empty id.
    CObjPtr<CVCUser> GetCVCUser(const std::u16string& id, bool quiet = false);
    // Makes the participant of an id anew, filed under the id and filled from its contact.
    CObjPtr<CVCUser> AddVCUser(const std::u16string& id);
    // A contact notification: presence first, then the participant of the contact.
    void OnContactChanged(CGUIUser* contact, DWORD changeMask);
    void UpdateParticipantFromContact(CGUIUser* contact, CVCUser* user, DWORD changeMask);
    // The picture file of a contact (by user name) becomes the contact's picture and that of its
    // participant in the session; nothing for a contact without one.
    void SetParticipantPicture(const std::u16string& fileName, CGUIUser* contact);
    // Files the linked id (the identity a call user answered or called under) in the id's call-user
    // record. The record, or null when the linked id is empty or the id has no record.
    CObjPtr<CVCUserInfo> StoreLinkedId(const std::u16string& id, const std::u16string& linkedId);
    // The picture cached for the record's linked id becomes its contact's picture and that of its
    // participant in the session; the current picture stays when none is cached.
    void UpdateCallUserPicture(CVCUserInfo* record);
    // The contact's picture, loaded now, becomes that of the other contact `to` and of its participant in
    // the session (the main window's step after it fetched a picture the alias merge asked for).
    void RefreshParticipantPicture(CGUIUser* from, CGUIUser* to);
    // The id the local user takes part under: the full id with the newer call protocol outside rooms.
    std::u16string GetLocalCallId();
    // The render manager, taken on first use and given up by ResetCallState; each take hands it the
    // call manager's render callbacks anew (InstallRenderEvents).
    IVCallRender& GetRenderMgr();
    // The render side's change of render mode, passed on to the observers.
    void OnRenderChanged(BYTE a, BYTE b, BYTE c);
    void StartVideoOut(bool restartTimers);
    void EjectFromCall(const std::u16string& user, DWORD remoteId) { m_pAvsClient->ModerationCommand(user, remoteId, 0); }
    void MuteUser(const std::u16string& user, DWORD remoteId) { m_pAvsClient->ModerationCommand(user, remoteId, 1); }
    void UnmuteUser(const std::u16string& user, DWORD remoteId) { m_pAvsClient->ModerationCommand(user, remoteId, 2); }
    // The dial pad's tones to a telephone participant, through the call's media-session client.
    void PlayDtmf(DWORD remoteId, const std::u16string& digits) { m_pAvsClient->PlayDtmf(remoteId, digits); }
    // Files a participant under its remote id among the connected ones (media threads read them).
    void AddAVSUser(CVCUser* user);
    CVCUsers& GetAVSUsers() { return m_AVSUsers; }
    void UpdateUserState(CVCUser* user, bool publish);

    // ---- Call media and device status (VideoCallMgrMedia.cpp) ----
    // The results of the media-session client's switches of the own media.
    void OnAudioInOnRes();
    void OnAudioOutOnRes();
    void OnAudioOutOffRes();
    void OnVideoOutOffRes();
    // `formatIndex` is the video format the capture runs in, -1 when it did not start.
    void OnVideoOutOnRes(LONG result, int formatIndex);
    void OnVideoInOnRes(CVideoInState* result);
    void OnVideoInOffRes(CVideoInState* result);
    // The device capability reports: speakers and microphone present or not, the camera's status.
    void OnAudioRenderStatus(DWORD present);
    void OnAudioCaptureStatus(DWORD present);
    void OnVideoCaptureStatus(DWORD status);
    // The own status record as CM_Status to one participant, or to all with 0; nothing before the
    // capabilities of the session are known or while the own relay id is 0.
    void SendStatus(DWORD remoteId = 0);
    // Asks every participant for its status.
    void SendQueryStatus();
    // The participant's picture goes black and the observers and renderers are told.
    void StopParticipantVideo(CVCUser* user);
    // Media thread: stores a participant's decoded (and encoded) frame. Never raises.
    void StoreVideoFrame(DWORD remoteId, CVideoFrame* decoded, CVideoFrame* encoded);

    // The call window.
    void SetCallWindowState(int item, LONG value);
    void SetCallWindowButton(int item, bool enabled);
    void ResetCallWindowItems();
    void RefreshDeviceButton(const std::u16string& name);

    // ---- Received custom messages (VideoCallMgrCustom.cpp) ----
    // A custom message text from the relay session or from IM, sent by the participant of relay id
    // `sender`: a text that names another sender, own and repeated messages dropped.
    void OnCustomMessage(const std::u16string& text, DWORD sender);
    // Senders the duplicate filter of custom messages keeps at most.
    static constexpr size_t kMaxCustomMsgSenders = 256;
    // The own connection-quality flags (status field 10) under `mask` become `value`.
    void SetQosFlags(BYTE mask, BYTE value);
    // A call-info notification: a call placed inside the call by `from` to `to` and its answer code.
    void OnCallInfo(const std::u16string& from, const std::u16string& to, WORD code);
    // ---- Device switches and call-window relays (VideoCallMgrDevices.cpp) ----
    // The call window's camera list gained a device.
    void AddVideoDevice(const std::u16string& name);
    // Whether the call uses the camera (an empty id: the configured camera).
    bool IsCameraInUse(const std::u16string& deviceId);
    // Each does nothing without the call window.
    void CallWindowCommand(int code, LONG value);
    void SetCallAlert(int alert, bool on) override;
    // Hands one chunk of the shared local desktop to the media-session client (the capture's thread).
    // The local desktop capture's host (registered by the constructor): its chunks go to the
    // media-session client, its restart comes back as RestartDesktopCapture, and a stall shows the
    // call window's notice 10.
    void SendDesktopViewFrame(CDskViewFrame* frame) override { m_pAvsClient->SendDesktopViewFrame(frame); }
    void RestartDesktopSharing(int) override { RestartDesktopCapture(); }
    void ShowSharingNotice(int stalled) override;
    // Removes the alerts 5, 4, 3, 1, 8, 9, 11 and 12.
    void ClearCallAlerts();
    void RefreshCallPanels();

    // ---- Render modes and desktop sharing (VideoCallMgrRender.cpp) ----
    // Switches the local render mode; during a switch the request waits (only the newest). A direct
    // switch, without restarting the video, only with `allowDirect` while the camera was never on.
    void SetMeRenderMode(int mode, bool allowDirect, bool clearAlerts);
    // The outgoing-video result: the switch is over; a waiting camera switch, then a waiting render-mode
    // request, runs once.
    void ReplayModeRequest();
    // The outgoing video stopped or started: the switch is over, a waiting camera switch runs once.
    void RunWaitingCamSwitch();
    // A participant's render mode changed; a high mode makes it the view user.
    void SetViewRenderMode(CVCUser* user, int mode);
    CObjPtr<CVCUser> GetViewUser() const { return m_pViewUser; }
    CObjPtr<CVCUser> GetDesktopSharingUser() const { return m_pDesktopSharer; }
    // The local user starts or stops sharing its desktop.
    void SetDesktopSharingState(bool start, bool withTimeout, bool keepCamera);
    // A participant's sharing flags changed (0 stopped, 5 starting, 1 sharing, 2 restarted, 4 stopping).
    void OnDesktopViewModeChanged(CVCUser* user, int flags);
    // Creates or re-parameterises the capture of the local desktop while the local user is the sender.
    void StartDesktopSharing(int monitor, int mode, int param);
    // Also from the media-session client's thread.
    CObjPtr<CDesktopCapMgr> GetDesktopCapMgr();
    void RestartDesktopCapture();
    // Tells the observers that the local sharing restarted (event flags 2; the stored flags stay 1).
    void AnnounceSharingRestart();
    // Switches the local sharing between its full-area and its side-bar form: while the local user is
    // the one sharing, the observers get a sharing-mode change with flags 2; otherwise nothing.
    void SwitchSharingMode();
    // The call sounds after a call event: the ring loop stopped, then the outgoing or incoming ring.
    void SoundChange(int code);

    // Call signalling towards the other users: the outgoing-call and relay-message sides fill these.
    void SendCallQuery(CGUIUsers* users, BYTE conference, BYTE newCall, BYTE viaEvent, BYTE join, BYTE phone,
                       BYTE noQuery);
    void SendEndCallToPeers();
    // The end of the call to every regular user in the call but the local user.
    void SendEndOfCall();
    // Cancels an outgoing call: the callee told (not a telephone line), the render side and the users
    // of the call told.
    void SendCancel(const std::u16string& from, const std::u16string& to, bool phone);
    // Cancels the calls to everyone still being called and tells the users of the call.
    void SendCancelToAll();
    // Sends an application message to a user: not to telephone entries nor applet ids, and only while the
    // service's IM connection is up.
    void SendAIMsgToUser(const std::u16string& id, IAIMsg* message);
    // Call information (a call from `from` to `about` with an answer code) to one user.
    void SendCallInfoTo(const std::u16string& to, const std::u16string& from, const std::u16string& about,
                        BYTE answer);

    // The bit rate of a render mode: "Bitrate" of the call options times 1000 when set, else the
    // bandwidth table's initial entry; the one-on-one maximum wins over both for an HD camera. A mode
    // outside the table takes the "Standard" row.
    DWORD GetVideoBitrate(int mode, bool hd);
    // The bit rate the common capability set gives for a video format's picture size, raised to the
    // quality manager's minimum of the format's render mode; 0 when the set gives none.
    DWORD GetFormatBitrate(int format);
    // The frame rate of a video format: the capability set's per-size value when below the quality
    // manager's frame rate F (no value never counts), else F; 0 becomes F.
    int GetFrameRateForFormat(int format);
    // The picture formats the renderers take, handed to the render manager (none without pixel shaders 2.0).
    void SetSupportedVideoFormats();
    void ReverseServerList();
    // The local address, or the external one when there is none.
    std::u16string GetOwnServerAddress() const;
    // The relay server of the current call: its kind (1 own, 2 the other party's, 3 central) and host.
    void GetRelayServerInfo(std::u16string& host, int& kind) const;
    // The address of the call's caller: the calling peer's external address for an answered call, else
    // this client's own.
    std::u16string GetCallerAddress() const;
    // The current conference id, empty outside a conference.
    std::u16string GetConferenceId() const { return m_ConfId; }
    // Whether a participant of the call has the service's banner mark.
    bool AnyParticipantBannerFlag() const;
    // Others may still join this call's conversation (the call window asks before it ends the call).
    bool ConversationStaysOpen() const { return m_bConversationStaysOpen != 0; }
    BYTE m_bConversationStaysOpen = 0;
    // Small above seven connected regular participants, else the configured default mode.
    int GetDefaultRenderMode();
    // Whether the camera the media-session client uses is a high-definition one (false outside a call).
    bool IsCameraHD();
    const VideoCapabilityInfo& GetVideoCaps() const { return m_VideoCaps; }
    // Whole seconds of the telephone call so far.
    LONG GetCallDuration() const;
    // Leaves the relay session: frames cleaned, adaptation stopped, queued client callbacks dropped.
    void LeaveSession();
    // Tells the one-on-one peer which relay server to join (kind as seen from here: 1 ours, 2 the
    // peer's, 3 the central one) and keeps it as the kind of the current join.
    void SendConnectToServer(int16_t kind);
    // The kind of relay server a join goes to.
    int GetServerKind(CJoinSessionParams* params);

    // ---- Hosting choice and session join (VideoCallMgrHosting.cpp) ----
    // Joins the relay session on a server of the kind (1 own embedded, 2 the peer's embedded, 3 central);
    // a kind without a usable address feeds vcConnectFail with the join's parameters.
    void ConnectTo(int16_t kind);
    // The one-on-one connect procedure: 1 start, 2 own join succeeded, 3 own join failed, 6 fall back to
    // the central server.
    void ConnectStep(int16_t step);
    // Joins on the central server whose peer is told here: 2 succeeded, 3 failed, 6 (re)join.
    void OnConnect(int16_t step);
    // Joins whose peers learn the result otherwise: 2 succeeded, 3 failed.
    void OnJoinResult(int16_t step);
    // Tells the peer the own join's result on a server of the kind.
    void ReportConnectResult(int16_t kind, bool connected);
    // Tells the peer that both sides are in the session.
    void SendConnected(const std::u16string& peerId);
    // Starts a join: any current session left, the join's stamp kept as the current one.
    void zJoinSession(CJoinSessionParams* params);
    // Whether a join result belongs to the join in progress (a late result of an abandoned one does not).
    bool IsCurrentJoin(const CJoinSessionParams* params) const { return params && params->m_Stamp == m_JoinStamp; }
    // The same for a join result as a call event carries it; an event without the join's parameters is
    // no result of the current join.
    bool IsCurrentJoinEvent(CAObject* event) const { return IsCurrentJoin(dynamic_cast<CJoinSessionParams*>(event)); }
    // Creates the media of the joined session, once per session, then switches on what may go on.
    void CreateMedia();
    // After a successful join on the central server that stands first in the server list.
    void ReorderServerList();

    // ---- Session join details, relay-server list, participant arrival (VideoCallMgrJoin.cpp,
    // VideoCallMgrServers.cpp) ----
    // Tells a caller where the own embedded relay server listens.
    void SendCalleeInfo(const std::u16string& userId);
    // Relays an in-call custom message over IM: to `targetId`, or with an empty one to every other
    // participant of the session; never to telephone numbers or mobile contacts.
    void SendCustomMsgOverIM(const std::u16string& text, const std::u16string& targetId);
    // The invitation time-out of a call to a social-network contact without an account: armed for
    // 2000 ms (again when armed), and what its expiry does.
    void StartDirOraTimeout();
    void OnDirOraTimeout();
    // Asks the service for its relay servers (GetVideoServices2).
    void RequestServerList();
    // The text of the first element named "name" in a reply; false without one or on any failure.
    static bool ParseServerListReply(NETUtils::IXmlNamedNode* reply, std::u16string& text);
    // Rebuilds the server list from "host:port;host:port" (the call options' "Servers" win); false when
    // no host remains or without `apply`.
    bool UpdateServerList(const std::u16string& text, bool apply);
    // The server list of the sign-in reply; the next check is scheduled when it gave hosts.
    void SetServerList(const std::u16string& text);
    // A client came up in the session: the own one, a remote participant or a telephone line.
    void ClientUp(const std::u16string& id, DWORD remoteId, bool isPhone);
    // A contact in the call under two ids: the record that carried the alias leaves the call and the
    // other one takes its name and picture; `id` becomes that contact's JID. With `keep` the merged
    // record is answered.
    CObjPtr<CVCUserInfo> MergeAliasRecord(std::u16string& id, bool& keep);
    void MergeAliasFor(CVCUserInfo* record);

private:
    // Files an arriving participant for the call statistics, or opens its record again.
    void NoteArrival(const std::u16string& id, CGUIUser* contact, bool isPhone);
    void MergeAliasPicture(CGUIUser* from, CGUIUser* to);

public:
    // A telephone call whose session is up is dialled, unless billing is on and the credits are out
    // (then it is refused and the purchase page shown); `supportNumberIsFree` skips the credit test for
    // the service's support number.
    void CheckPhoneCredits(bool supportNumberIsFree);
    // A rate request of the telephone call is outstanding.
    BYTE m_bRatePending = 0;

    // ---- Outgoing calls, call queries and answers (VideoCallMgrOutgoing.cpp) ----
    // A call to the users (null: the state decides whom); an empty collection does nothing.
    void CallTo(CGUIUsers* users, CObserver* owner, BYTE phone, DWORD origin);
    void StartCall(CGUIUsers* users, BYTE conference, BYTE phone, BYTE noQuery);
    // A new call query of the current call (one reference).
    ComPtr<CImplAIMsg_VIDEO_CALL_QUERY> BuildCallQuery(BYTE conference, BYTE join);
    // Invites one more user into the running call.
    void SendCallQueryTo(const std::u16string& id, bool noSend);
    // The local user's answer to the incoming-call pop-up: 1 accept, 2 chat, 0 reject, -1 time-out.
    void CallAnswer(const std::u16string& callerId, int answer);
    // Sends an answer code to a caller; `outside`: the caller is outside the service.
    void SendAnswer(const std::u16string& callerId, BYTE code, bool outside);

    // Reloads the relay server list and the call options from section "config" of "velmo.ini" beside the
    // program ("Servers", "NormalVideoFormat", "ConfOnly", "CodecInfo", "hw"), decides the announced
    // codecs and sets the default render mode.
    void LoadCallConfig();
    // The video format of normal calls, process-wide: 3 unless the call options say otherwise.
    static int GetNormalVideoFormat();
    const std::vector<std::u16string>& GetAvsServers() const { return m_AvsServers; }
    // The replies of the call manager's web requests (GUI thread).
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    // Readies the manager for a new call: call options and server list reloaded, no server kind, the
    // participants of the previous call forgotten.
    void PrepareNewCall();
    // Whether the own video stays off at the start of a call: always for a telephone call or a query that
    // asks for it, else unless the user chose to show the own video automatically.
    void ChooseOwnVideo(bool phone, bool queryVideoOff);

    // Switches the call's media on (once per join) and tells the observers that the call is accepted.
    int Activate();
    // Asks the client to receive the video of every other participant not received yet, and announces
    // the participants to the observers and renderers; the number of participants looked at.
    DWORD zUsersVideoInOn();
    // The common clean-up of a call: every timer and credit track stopped, the session left, the call
    // window reset, the users told, the participants emptied and the call's relay-size statistics posted.
    void EndCall();
    // The call window after a call: the calls shown cancelled, the window closed, the render side told,
    // the recording indication off.
    void ResetCallWindowAfterCall();
    // The call window's (or the main window's) end-of-call command: a pending web request aborted, then
    // vcEndOfCall to the call-state machine.
    void OnEndOfCall();
    // The relay-size statistics of the call (8 with the largest relay size above 1; 6 for two, with 63
    // on a central server); the size starts again at 0.
    void PostRelaySizeStatistics();
    // Empties the call's object references and the watch-together requests in flight.
    void ClearCallObjects();
    // The four marks that a render mode's statistic was posted in this call, cleared as one.
    void ClearRenderModeCounts();
    // No call is under way any more; a clean-up that had begun is over with it.
    void SetCallIdle()
    {
        m_bNoCall = 1;
        m_bCallEnding = 0;
    }

    // Lets a call-state handler play its own sound in place of the end-of-call sound: while a guard
    // holds the manager, EndCall plays none. Constructed empty; only the first Play of the first live
    // guard plays.
    class SoundGuard {
    public:
        SoundGuard() = default;
        ~SoundGuard();
        SoundGuard(const SoundGuard&) = delete;
        SoundGuard& operator=(const SoundGuard&) = delete;
        // Plays the sound unless this guard already holds a manager or another guard holds this one;
        // the manager that keeps its end sound back, or null when this guard played nothing new.
        CVideoCallMgr* Play(CVideoCallMgr* manager, int soundId);

    private:
        CVideoCallMgr* m_pMgr = nullptr;
    };
    // Ends the capture of the own desktop; the sharing flags and the sender stay as they are.
    void StopDesktopSharing();
    // The desktop of the sharing sender is no longer shown (the sender left): a remote sender's view
    // ends as its stop would end it, the own sharing is stopped at once.
    void EndDesktopView(CVCUser* sender);

    // ---- Telephone calls and participant video (VideoCallMgrCalls.cpp) ----
    // Calls a telephone number (trimmed) of a telephone contact; refused, with its log line, while
    // another telephone call is set up or for a number of blanks only. `mode` is kept with the call,
    // `owner` follows the call's notifications.
    void MakeCall(CGUIUser* contact, const std::u16string& number, DWORD mode, CObserver* owner);
    // Drops the participant or telephone line of a relay id from the call (the others told first when
    // it is the connected telephone) and reports the call's length and the credit left to the main
    // window; id 0 does nothing.
    void DropCall(DWORD remoteId);
    // Stops and restarts receiving one participant's video; its flags are published either way.
    void UserPauseVideo(DWORD remoteId);
    void UserResumeVideo(DWORD remoteId);
    // A user ended the call: without a sender the whole call ends, else that user leaves it (its
    // pop-up closed); false, with nothing done, when the sender is not in the call.
    bool UserEndedCall(const CEndCall* end);
    // A cancel as the outside-caller and room states take it (logged): whether it is addressed to the
    // local user (any resource) and comes from a user of the call; one from outside the call is logged.
    bool IsCancelForThisCall(const CCancelCall& cancel);

    // ---- Time-outs (CallTimeouts.cpp) ----
    // Client down: 5000 ms after a participant's client went down it leaves the call (ids compared as
    // user ids). Stopping with an empty id stops all of them.
    void StartClientDownTimeout(CVCUser* user);
    void StopClientDownTimeout(const std::u16string& id);
    // A telephone line unanswered for 60000 ms is rejected (ids compared as text).
    void StartPhoneCallTimeout(CGUIUser* contact);
    void StopPhoneCallTimeout(const std::u16string& id);
    // The change phase of desktop sharing ends 2000 ms after a start or a stop.
    void StartSharingTimeout();
    void StopSharingTimeout();
    bool IsSharingTimeoutArmed() const;
    // The change phase of the own desktop sharing is over: the flags sent and published.
    void OnSharingTimeout();
    // The current telephone line is answered as rejected.
    void RejectPhoneCall(CGUIUser* contact);
    // The client-down time-out of a participant fired.
    void OnClientDownTimeout(const std::u16string& id);
    // Sends call information (from, about `to`, an answer code) to the users of the list.
    void SendCallInfo(const std::u16string& from, const std::u16string& to, BYTE answer);
    // The time-out node of a participant id or telephone contact id, or null.
    CTimerNode* FindClientDownTimer(const std::u16string& id) const;
    CTimerNode* FindPhoneCallTimer(const std::u16string& id) const;

    // ---- The call list (CallInfo.cpp): calls placed inside the running call, in placing order ----
    void zAddCall(const std::u16string& from, const std::u16string& to, bool phone);
    // One call from the local user to each user of the collection.
    void zAddCallTo(CGUIUsers* users, bool phone);
    void zDelCallTo(const std::u16string& to);
    void zDelCallFrom(const std::u16string& from);
    // The local user's calls to that user, which an answer of theirs ends (with or without resource).
    void zDelOwnCallTo(const std::u16string& to);
    CObjPtr<CCallInfo> zFindCall(const std::u16string& from, const std::u16string& to);
    bool UserInCallList(const std::u16string& id);
    // The local user's ordinary calls, telephone calls or both.
    int zCountMyCalls(bool ordinary, bool phone);
    void zDumpCalls();
    const std::vector<CObjPtr<CCallInfo>>& GetCallList() const { return m_Calls; }
    // What the render side shows of the calls.
    void NotifyCallAccepted(const std::u16string& from, const std::u16string& to, bool accepted);
    void NotifyCallBusy(const std::u16string& from, const std::u16string& to);
    void NotifyCallCancel(const std::u16string& from, const std::u16string& to);
    void ShowCallUI(const std::u16string& from, const std::u16string& to, bool phone);
    // The ring timer of an own call to `callee` ran out: the call is cancelled as a time-out.
    void OnRingTimeout(const std::u16string& callee, bool phone);
    // The local user cancels the outgoing call to `id`; `flag` 1 for a ring time-out.
    void CancelCall(const std::u16string& id, bool phone, BYTE flag);
    void LeaveListAfterCall(const std::u16string& from, const std::u16string& to, bool phone);
    // Empties the call list, its ring timers stopped.
    void ClearCallList();
    // Takes the calls placed by a user who leaves the call out of the list, with their callees.
    void DropCallsPlacedBy(const std::u16string& id);
    // Whether an id is the local user's (compared as user ids).
    bool IsLocalUserId(const std::u16string& id) const;

    // Participant time records: filed when a participant's media come up (kind 0 regular, 1 applet,
    // 2 telephone), closed at the end of the call.
    void FileParticipantTime(const std::u16string& id, int kind, ULONGLONG now);
    // Empties the participant time records and the per-kind periods and forgets which kinds took part.
    void ResetCallStatistics();
    // Per kind the count and the whole seconds: regular, applet, telephone.
    void GetParticipantTimeTotals(DWORD totals[6]) const;
    // The participant time record of a user name, or null.
    CObjPtr<CVCUserForStatistics> GetParticipantTime(const std::u16string& name) const;
    // Appends the call-user record of a participant whose media came up.
    void AddConnectedUserInfo(CVCUserInfo* info) { m_ConnectedUserInfos.emplace_back(info); }

    // ---- User collections (VideoCallMgrCollections.cpp) ----
    // Contacts of the call-user records (all, or those in the call with their regular leg), keyed by
    // lower-case user name; a record without a contact under the empty key.
    CObjPtr<CGUIUsers> GetCallUsers();
    CObjPtr<CGUIUsers> GetInCallUsers();
    // The relay participants that are not telephone lines, and the telephone lines whose client is up,
    // keyed by remote id.
    CObjPtr<CVCUsers> GetClientUsers();
    CObjPtr<CVCUsers> GetConnectedPhoneLines();
    int GetConnectedPhoneLinesCount();
    // The two counts the call window's action menus test for zero, each read over the participant
    // list under its lock. Flagged participants: the remote ones whose media client is up and that
    // take part with video (their status record's telephone byte clear). Phone participants: the
    // telephone lines whose client is up.
    int CountFlaggedParticipants() const;
    int CountPhoneParticipants() const;
    // The call window's request to call further users; the report code goes with the call.
    void InviteToCall(CGUIUsers* users, int reportCode);
    // The users the current-call record lists, for the call window.
    CObjPtr<CGUIUsers> GetCurrentCallUsers();
    // The quality manager's quality (0-100), -1 while it is idle.
    int GetQuality();

    // ---- Watch-together and in-call adverts (VideoCallMgrWatch.cpp) ----
    // A player command to one participant (0: all); nothing before the own client is in the session.
    void SendWatchTogetherCommand(const std::u16string& command, DWORD remoteId);
    void SendWatchTogetherStatusReq(DWORD remoteId);
    // Queues a status request; one request goes out every 3000 ms, in the order of asking.
    void GetWatchTogetherStatus(DWORD remoteId);
    void OnWatchTogetherGetStatusTimer();
    // A change of the player (kind 0 pause, 1 play, 2 end, 4 shared advert, 5 silent advert, 6 closed).
    void NotifyWatchTogether(int kind, const std::u16string& text);
    // The player's tile: the pseudo participant "watchtogether" with remote id 0xFFFFFFFF.
    CObjPtr<CVCUser> GetWatchTogetherUser();
    // Shares the current in-call advert with all participants.
    void ShareInCallAd();
    const std::vector<DWORD>& GetWatchTogetherPending() const { return m_WatchTogetherPending; }
    bool IsWatchTogetherCycleRunning() const { return m_pWatchTogetherTimeout != nullptr; }

    // ---- Incoming-call pop-up and dropping of paid calls (PopInfo.cpp) ----
    // Creates the pop-up of a call query (the main window answers the pop-up's handle).
    void ShowIncomingPopup(CCallQuery* query, int kind);
    // A further call query while the pop-up is open: the pop-up updated, the incoming ring restarted.
    void UpdateIncomingPopup(const std::u16string& callerId, int kind);

    // ---- Web requests of calls (VideoCallMgrWeb.cpp) ----
    class RequestRoomParams;
    class GetRateRequest;
    class CDetectVelmoID;
    // A room request of the call-state machine: its value and room id kept, any pending room request
    // replaced by a new one, the render side told that the connection starts.
    void SendRoomRequest(CConnectToRoom* request);
    // A telephone call that is to be billed asks for its rate (kind 1) unless a request is pending.
    void RequestPhoneRate(CGUIUser* contact);
    // Asks whether a social-network chat contact has an account of the service.
    void StartDetectVelmoID(CGUIUser* contact);
    bool IsRoomRequestPending() const { return m_pRoomRequest != nullptr; }
    bool IsRateRequestPending() const { return m_pRateRequest != nullptr; }
    // Replies and failures of account detections handled so far.
    DWORD GetDetectionsAnswered() const;
    // The invitation timer of a social-network contact without an account (2000 ms).
    bool IsDirOraTimeoutArmed() const { return m_pDirOraTimeout && m_pDirOraTimeout->IsArmed(); }
    // The value of the room request.
    WORD m_nRoomValue = 0;
    // The room's user limit ("maxusers"); 0 until a reply set it.
    DWORD m_nRoomMaxUsers = 0;
    BYTE m_bDetectingId = 0;
    // timeGetTime() at which the detection's pending send-call was stored.
    DWORD m_SendCallStart = 0;

    // ---- Room calls (VideoCallMgrRoom.cpp) ----
    // The main window's room entry; false (nothing done) while a call is under way, ending or waiting
    // for an account detection.
    bool ConnectToRoom(const std::u16string& roomId, const std::u16string& language, const std::u16string& key,
                       WORD value);
    // The call window hands back a room request it was given.
    bool ConnectToRoomRequest(CConnectToRoom* request);
    // Places the local user into a room on a known server and group, ending a running call first.
    void StartRoomCall(const std::u16string& server, const std::u16string& group, const std::u16string& roomId);
    bool IsCurrentRoom(const std::u16string& server, const std::u16string& group, const std::u16string& roomId) const;
    bool GetRoomId(std::u16string& roomId) const;

    // ---- Call reports and end-of-call statistics (VideoCallMgrReports.cpp) ----
    // One attempt to bring a contact into the call (usage metric "1020"); none for telephone numbers.
    void SendVideoStartedReport(const std::u16string& callerStatus, const std::u16string& startCallStatus,
                                const std::u16string& confId, const std::u16string& peerId, int defaultParts);
    // The one-on-one call became a conference (usage metric "1021").
    void SendVideoEndedReport(const std::u16string& reason, const std::u16string& confId,
                              const std::u16string& duration);
    // The participants of each kind and their seconds, posted as usage statistics when the call window
    // closes; the records are reset afterwards.
    void PostCallStatistics();
    // A participant of kind 1 (applet or social-network chat), of kind 2 (telephone) took part.
    BYTE m_bAppletSocialSeen = 0;
    BYTE m_bPhoneLegSeen = 0;

    // ICallMgr
    void SetCredits(float total, float added) override;
    float GetCredits() override { return GetAvailableCredits(); }
    float GetMoneyBalance() override { return m_fCallCredit; }
    void SetIncludedTime(DWORD milliseconds) override;
    DWORD GetIncludedTime() override { return m_dwCallIncludedTime; }
    void LowerBalances(DWORD includedMs, float money) override;
    bool IsDropGuarded() override { return m_bDropGuard != 0; }
    void DropAllCalls() override;
    DWORD GetRegularUsersCount() override;
    std::u16string GetCallPeerName(int& kind) override;
    float GetAddCallerRate() override { return m_fPhoneRate; }
    bool IsAddCallerCharged() override { return m_bPhoneFromCredits != 0; }
    DWORD GetCurrentCallPhoneTime() override { return CallHistory().TakePhoneTimeSoFar(); }

    // The billing tracker of the paid items of calls, made with the manager.
    CCreditsTracker* GetCreditsTracker() const { return m_pCreditsTracker.Get(); }

    // IAVDeviceControl
    void ActivateSpk(bool on) override;
    void ActivateMic(bool on) override;
    void ActivateCam(bool on) override;
    bool IsSpeakerOff() override { return m_pSelfUser && m_pSelfUser->m_Status.SpeakerState() == 0; }
    bool IsMicrophoneOff() override { return m_pSelfUser && m_pSelfUser->m_Status.MicState() == 0; }
    bool IsCameraOff() override { return m_pSelfUser && m_pSelfUser->m_Status.CameraState() == 0; }
    bool IsSpeakerAvailable() override { return m_pSelfUser && m_pSelfUser->m_Status.SpeakerPresent(); }
    bool IsMicrophoneAvailable() override;
    bool IsCameraAvailable() override { return m_pSelfUser && m_pSelfUser->m_Status.CameraPresent(); }
    void SetSpkVolume(LONG volume) override { m_pAvsClient->SetSpkVolume(volume); }
    void SetMicVolume(LONG volume) override { m_pAvsClient->SetMicVolume(volume); }
    void SetAudioDevice(const std::u16string& clsid, bool flag) override;
    void SetVideoDevice(const std::u16string& camera) override;

    // ---- Media-session and quality results (VideoCallMgrAvs.cpp) ----
    // A new session is about to be joined: a fresh media-session sink posting through the current GUI
    // marshal, filed in the media parameters; the quality sink moves to that marshal too.
    CObjPtr<AvsClientEvents> NewSessionEvents();
    CQOCMgr& GetQocMgr() { return *m_pQocMgr; }
    QocMgrEvents& GetQocEvents() { return *m_pQocEvents; }

    void AvsClient_OnClientUp(const std::u16string& id, DWORD remoteId);
    void AvsClient_OnClientDown(const std::u16string& id, DWORD remoteId);
    void AvsClient_OnAudioInOnRes(LONG value);
    void AvsClient_OnAudioInOffRes();
    void AvsClient_OnAudioOutOnRes(LONG value);
    void AvsClient_OnAudioOutOffRes();
    void AvsClient_OnAudioRenderStatus(LONG status);
    void AvsClient_OnAudioCaptureStatus(LONG status);
    void AvsClient_OnVideoCaptureStatus(LONG status);
    void AvsClient_OnError(SYSUtils::IErrorInfoEx* error, LONG code);
    void AvsClient_OnVideoOutOffRes();
    void AvsClient_OnVideoOutOnRes(LONG result, DWORD remoteId);
    void AvsClient_OnVideoInOnRes(CVideoInState* record);
    void AvsClient_OnVideoInOffRes(CVideoInState* record);
    void AvsClient_OnCustomMsg(LONG value, const std::u16string& text);
    void AvsClient_OnAudioInfo(CAObject* info);
    void AvsClient_OnInboundConnectionStatus(CConnectionStatus* status);
    void AvsClient_OnOutboundConnectionStatus(CConnectionStatus* status);
    void AvsClient_OnAudioInDelay(LONG delay);
    void AvsClient_OnAudioOutDelay(LONG delay);
    void AvsClient_OnCodecInfoChange(const std::u16string& text);
    void AvsClient_OnSignalActivityStatusChanged(WORD status);
    void AvsClient_OnPhoneMakeCallRes(CCallParams* call, DWORD value1, DWORD value2);
    void AvsClient_OnPhoneClientUp(DWORD remoteId, CAObject* info);
    void AvsClient_OnPhoneClientDown(DWORD remoteId);
    void OnQocProblem(BYTE kind, BYTE level);
    // The quality manager started adapting the bandwidth (its statistic 7).
    void OnQocBwChange();
    void SendCM(const std::u16string& recipient, const std::u16string& message);
    void OnVideoPause(DWORD remoteId);
    void OnVideoResume(DWORD remoteId);
    // Media threads: they touch only m_AVSUsers (own lock), participants and the render manager.
    void OnVideoFrame(DWORD remoteId, CVideoFrame* frame, CVideoFrame* companion);
    void OnDesktopViewFrame(DWORD remoteId, CVideoFrame* frame);
    void OnDesktopViewState(LONG state);
    void OnUserVideoFlag(LONG kind, DWORD remoteId, LONG value);
    void OnRenderNotify(DWORD value1, DWORD value2);
    const VideoCapabilityInfo& GetCapabilities() const { return m_Capabilities; }
    // The length of a kind's presence span so far, in whole seconds (0 regular, 1 applet, 2 telephone).
    DWORD GetKindSeconds(int kind) { return SpanOf(kind).seconds; }

    // Edge flags of the packet-loss evaluation; both cleared when a join starts.
    BYTE m_bSendStable = 0;
    BYTE m_bReceiveStable = 0;
    // 2 once the camera's capture status arrived; 0 at every join.
    LONG m_CaptureReport = 0;

    CAvsClient& GetAvsClient() { return *m_pAvsClient; }
    VCallCommandHandler& GetCommandHandler() { return m_CommandHandler; }
    CMediaParams* GetMediaParams() const { return m_pMediaParams.Get(); }

    // State read by the call-state handlers and by the windows.
    // No call is under way.
    BYTE m_bNoCall = 1;
    // The clean-up of a call has begun (set first by EndCall) and no call-state handler has been entered
    // since; it decides how a cancel is carried out.
    BYTE m_bCallEnding = 0;
    BYTE m_bRoomCall = 0;
    BYTE m_bSelfCanHost = 0;
    // The device capabilities of this session were reported (the camera's status arrived): audio is
    // switched and the own status announced only from then on.
    BYTE m_bMediaActive = 0;
    BYTE m_bOwnVideoOff = 0;
    // The video flag of the accepted call query (read by the call window).
    BYTE m_bQueryVideoFlag = 0;
    BYTE m_bMicOff = 0;
    BYTE m_bSpeakerOff = 0;
    BYTE m_bSharingView = 0;
    BYTE m_bPhoneBilling = 0;
    BYTE m_bRecording = 0;
    BYTE m_bConfOnly = 0;
    BYTE m_bConnected = 0;
    BYTE m_bAccepted = 0;
    // The call is hosted on the own embedded relay server.
    BYTE m_bLocalServerCall = 0;
    // Outgoing video was started with H.264 or VP8 in this call.
    BYTE m_bH264Used = 0;
    BYTE m_bVp8Used = 0;
    // How many times a render manager was taken with the render callbacks installed.
    DWORD m_nRenderTakes = 0;
    LONG m_RecordingCount = 0;
    // While above 0 the end-of-call sound is kept back.
    LONG m_SoundGuard = 0;
    DWORD m_CallUsersCount = 0;
    DWORD m_VideoStartMetrics = 0;
    // timeGetTime() when an outgoing call started; read once when video reception first starts.
    DWORD m_CallStartTick = 0;
    std::u16string m_CenterServer;
    // The kind of relay server of the current join: 1 local, 2 other, 3 center.
    int m_nServerKind = 0;
    // Objects held for the length of a call.
    std::vector<CObjPtr<CAObject>> m_CallObjects;
    // Participants (relay ids) still to be asked for their watch-together status, in asking order.
    std::vector<DWORD> m_WatchTogetherPending;
    // The own join and the peer's join: 0 none, 1 joined, 2 failed, 3 joining; the kind of server the
    // peer reported on (as seen from here).
    int16_t m_OwnConnectState = 0;
    int16_t m_CalleeConnectState = 0;
    BYTE m_CalleeServerKind = 0;
    // The peer offered its embedded relay server.
    BYTE m_bPeerCanHost = 0;
    // The stamp of the join in progress.
    DWORD m_JoinStamp = 0;
    // Where the current call was started from.
    DWORD m_SendCallOrigin = 0;
    // A call whose queries wait for the server list, and whether that request is running.
    CObjPtr<CSendCall> m_pPendingSendCall;
    // A failed server-list request ends the waiting call instead of letting it go on.
    BYTE m_bListFailureEndsCall = 0;
    // The "Servers" call option: when set it replaces every received server list.
    std::u16string m_ServersOverride;
    // The proxy of the current join.
    CObjPtr<CProxyParams> m_pProxyParams;
    // The most relay participants seen in the call.
    LONG m_nMaxRelayUsers = 0;
    // Copied into a telephone line's participant when the dialled line comes up.
    BYTE m_nPhoneUpMode = 0;
    // The local extension bits of the status record (bit 0 watch-together).
    DWORD m_nWatchTogetherBits = 0;
    // The pending call to a social-network contact and its invitation time-out.
    CObjPtr<CSendCall> m_pSendCall;
    std::unique_ptr<CTimerNode> m_pDirOraTimeout;
    BYTE m_bWebRequestActive = 0;
    std::u16string m_PeerId;
    std::u16string m_RoomId;
    std::u16string m_ConfId;
    // The conference id names a room (handed to the call window with the id).
    BYTE m_bConfRoom = 0;
    std::u16string m_InternalAddresses;
    std::u16string m_ExternalAddress;
    std::u16string m_LocalAddress;
    WORD m_LocalPorts[3] = {};
    // The money balance and the included time (ms), each as the account's copy and the call's copy.
    float m_fCreditsBalance = 0.0f;
    float m_fCallCredit = 0.0f;
    DWORD m_dwIncludedTime = 0;
    DWORD m_dwCallIncludedTime = 0;
    // Keeps the paid calls up when billing reports keep failing.
    BYTE m_bDropGuard = 0;
    // 100 ns units since 1601, UTC.
    ULONGLONG m_NextServerCheck = 0;
    // The telephone line being dialled, from placing it to its answer or rejection, with the number as
    // dialled, the gateway's id of the leg (0 while none) and its billing.
    CObjPtr<CGUIUser> m_pPhoneUser;
    std::u16string m_strPhoneNumber;
    DWORD m_nPhoneCallId = 0;
    float m_fPhoneRate = 0.0f;
    BYTE m_bPhoneFromCredits = 0;
    // 1 while a rejection plays its sound.
    int m_nPhoneSoundGuard = 0;
    // Seconds of telephone participants that left the call.
    LONG m_nPhoneSeconds = 0;
    // The active telephone call (the current telephone contact).
    struct CallPhoneRecord {
        CObjPtr<CGUIUser> m_pUser;
        std::u16string m_Number;
        bool IsActive() const { return m_pUser || !m_Number.empty(); }
        // Releases the contact and empties the number.
        void Reset()
        {
            m_pUser = nullptr;
            m_Number.clear();
        }
    } m_PhoneCall;
    DWORD m_PhoneCallRid = 0;
    // The extra value the telephone call was placed with.
    DWORD m_PhoneCallMode = 0;
    // Ticks of the telephone call: its start and its latest.
    DWORD m_PhoneStartTick = 0;
    DWORD m_PhoneLatestTick = 0;
    CObjPtr<CPopInfo> m_pPopInfo;
    CObjPtr<CCallQuery> m_pAnsweredQuery;
    CObjPtr<CVCUser> m_pDesktopSharer;
    // The remote participant sending in a high mode.
    CObjPtr<CVCUser> m_pViewUser;
    // A start of the outgoing video waits for its result (a camera or render-mode switch).
    BYTE m_bVideoOutStarted = 0;
    // The call starts with the camera off: set by a room call's flags or by a telephone leg's arrival,
    // cleared when the camera first comes on. A one-to-one call starts with it clear, so that its
    // camera comes on once a camera is reported.
    BYTE m_bCamOffAtStart = 0;
    // A render-mode request waiting for the outgoing-video result (runs when Done is clear).
    BYTE m_bModeRequestDone = 1;
    int m_nModeRequest = 0;
    BYTE m_bModeRequestArg1 = 0;
    BYTE m_bModeRequestArg2 = 0;
    // A camera switch waiting for the outgoing-video result (runs when Done is clear).
    BYTE m_bCamRestartDone = 1;
    BYTE m_bCamRestartOn = 0;
    // Statistic 9 (camera switched off) was sent in this run.
    BYTE m_bCamOffCounted = 0;
    int m_nModeBeforeSharing = 0;
    BYTE m_bCamOffBeforeSharing = 0;
    BYTE m_bViewHighCounted = 0;
    BYTE m_bViewSuperCounted = 0;
    // The own video's statistic of High (128) or Super (129) was posted in this call.
    BYTE m_bHighModeCounted = 0;
    BYTE m_bSuperModeCounted = 0;
    // The local render mode asked for last, and the one calls start in.
    int m_nRenderMode = 0;
    int m_nDefaultRenderMode = 0;
    // The raw audio-render, audio-capture and video-capture statuses last reported (0 available); their
    // alerts are raised once the capabilities are known.
    LONG m_nRenderStatus = 0;
    LONG m_nCaptureStatus = 0;
    LONG m_nVideoCaptureStatus = 0;
    // The media of the session were created (set even when the creation failed).
    BYTE m_bMediaCreated = 0;
    // Statistic 98 (a participant records) was sent in this call.
    BYTE m_bRecordingCounted = 0;
    // The last accepted custom-message sequence number of each sender; emptied at every join.
    std::map<DWORD, DWORD> m_CM_UserID2MsgIDMap;
    // Tick of the last accepted custom message.
    DWORD m_LastCustomMsgTick = 0;

    // Empties the active telephone call record and forgets its relay remote id.
    void ResetPhoneCall();

    // ---- Call signalling received from the other clients ----
    // A call-signalling application message from `from` (the sender's full id). Never raises.
    void OnAIMsg(const std::u16string& from, IAIMsg* message);
    // Forgets the calls from one user to the other (compared as user ids).
    void zDelCall(const std::u16string& from, const std::u16string& to);

    // Call-protocol version of the service; above 0 the callee infos are kept per sender instance.
    LONG m_VCallProtocol = 0;
    // The sign-in reply's "vcall_protocol": a value below 0 (none given) keeps the current one.
    void SetVCallProtocol(LONG value)
    {
        if (value > -1)
            m_VCallProtocol = value;
    }
    LONG GetVCallProtocol() const { return m_VCallProtocol; }
    // The room's video-user limit.
    LONG m_RoomVideoLimit = 0;
    LONG m_PhoneUserCounter = 1;
    // The call query last taken (for the call or its pop-up): an answer follows its extension level.
    ComPtr<IAIMsg> m_pLastCallQuery;
    // The other side's address information, by sender id, in the order received.
    map_object_t<std::u16string, CCalleeInfo> m_CalleeInfos;
    // The service's bridge for calls from outside users (its id; the call option "OutsideCallBridge");
    // empty: a sender whose own contact already is an outside-user contact (user type 4).
    std::u16string m_OutsideCallBridge;

private:
    void OnMsgCustom(const std::u16string& from, CImplAIMsg_VIDEO_AVS_CM* msg);
    void OnMsgCallQuery(const std::u16string& from, CImplAIMsg_VIDEO_CALL_QUERY* msg);
    void OnMsgCalleeInfo(const std::u16string& from, CImplAIMsg_VIDEO_CALLEE_INFO* msg);
    void OnMsgConnectToServer(const std::u16string& from, CImplAIMsg_VIDEO_CONNECT_TO_SERVER* msg);
    void OnMsgCalleeResult(const std::u16string& from, CImplAIMsg_VIDEO_CALLEE_RESULT* msg);
    void OnMsgConnected(const std::u16string& from);
    void OnMsgCallAnswer(const std::u16string& from, CImplAIMsg_VIDEO_CALL_ANSWER* msg);
    void OnMsgCancel(const std::u16string& from);
    void OnMsgCancelBroadcast(const std::u16string& from, CImplAIMsg_VIDEO_CANCEL_BROADCAST* msg);
    void OnMsgEndOfCall(const std::u16string& from);
    void OnMsgCallInfo(CImplAIMsg_VIDEO_CALL_INFO* msg);
    void OnMsgCallQueryAlien(const std::u16string& from, CImplAIMsg_VIDEO_CALL_QUERY_ALIEN* msg);
    // Whether `from` may relay calls from users outside the service.
    bool IsOutsideCallBridge(const std::u16string& from, CGUIUser* contact);

    void OnNotify(CEvtBase* event) override;
    // A participant's status record, and a participant's question for the own one.
    void OnStatusMessage(const CM_Status& message, DWORD sender, const std::u16string& text);
    // The duplicate filter: true when `sequence` is the first from `sender` above the last one taken.
    bool TakeCustomMsgSequence(DWORD sender, DWORD sequence);
    // The call query being decided and its sender: an answer to that sender follows this query.
    ComPtr<IAIMsg> m_pQueryInProgress;
    std::u16string m_QueryInProgressFrom;
    void OnQueryStatus(DWORD from);
    // The key a record is filed under (its own id may since have taken a resource).
    std::u16string KeyOf(const CVCUserInfo& info) const;
    void DeleteCallUser(CVCUserInfo& info);
    template <class Pred>
    DWORD CountCallUsers(Pred pred) const;
    void PublishChanged();
    // Hands a newly taken render manager a new sink of the call manager's render callbacks
    // (VCRenderEvents: its render-mode change reaches OnRenderChanged, its sharing requests the
    // desktop-sharing code) and counts the take.
    void InstallRenderEvents(IVCallRender& render);
    IVCallRender* m_pRenderMgr = nullptr;
    ClientDownTimeout* FindClientDownNode(const std::u16string& id) const;
    template <class Match>
    void RemoveCalls(Match match);
    // Removes the central server of the call from the front of the list after its join failed.
    void DropFailedCentralServer();
    // The own join of the central server succeeded: the call is in the conference state with media.
    void CentralSessionUp(bool supportNumberIsFree);
    // It failed: the failure shown and sounded, the server dropped, the call ended (`tellUsers`: the
    // users of the call are told first).
    void CentralSessionFailed(bool tellUsers);

    // The presence span of one participant kind and its whole seconds.
    struct KindSpan {
        ULONGLONG start = 0;
        ULONGLONG end = 0;
        DWORD seconds = 0;
    };
    KindSpan& SpanOf(int kind);
    // The packet-loss evaluation of one direction.
    void EvaluateLoss(double loss, bool outbound);
    // Whether a participant of the kind other than `id` is still among the call's users.
    bool OtherOfKindRemains(int kind, const std::u16string& id);

    VCallCommandHandler m_CommandHandler;
    std::unique_ptr<CAvsClient> m_pAvsClient;
    // Built with the client and ended before it (it calls the client from its own thread).
    CObjPtr<QocMgrEvents> m_pQocEvents;
    std::shared_ptr<CQOCMgr> m_pQocMgr;
    VideoCapabilityInfo m_Capabilities;
    std::map<std::u16string, CObjPtr<CVCUser>> m_ParticipantsById;
    CVCUsers m_ChangedUsers;
    CVCUsers m_AVSUsers;
    CObjPtr<CVCUser> m_pSelfUser;
    map_object_t<std::u16string, CVCUserInfo> m_UserInfos;
    // Other ids of the call's contacts, each to the record it merges into.
    map_object_t<std::u16string, CVCUserInfo> m_AliasMap;
    CObjPtr<CGUIUsers> m_pRejectedUsers{new CGUIUsers};
    BYTE m_bRejectedInUse = 0;
    CObjPtr<CGUIUsers> m_pCallContacts;
    CObjPtr<CMediaParams> m_pMediaParams;
    // The capability set the local client announces.
    VideoCapabilityInfo m_VideoCaps{kDefaultCodecInfo};
    // The capture of the local desktop while it is shared; the media-session client's thread reads it.
    CObjPtr<CDesktopCapMgr> m_pDesktopCapMgr;
    CriticalSection m_DesktopCapLock;
    ComPtr<CUIMarshal> m_pUIMarshal;
    std::vector<std::u16string> m_AvsServers;
    std::unique_ptr<CCallTimeouts> m_pTimeouts;
    std::vector<CObjPtr<CCallInfo>> m_Calls;
    std::map<std::u16string, CObjPtr<CVCUserForStatistics>> m_ParticipantTimes;
    KindSpan m_RegularSpan, m_AppletSpan, m_PhoneSpan;
    std::vector<CObjPtr<CVCUserInfo>> m_ConnectedUserInfos;
    NetUsage m_NetUsage;
    CObjPtr<CCreditsTracker> m_pCreditsTracker;
    std::unique_ptr<WatchTogetherGetStatusTimeout> m_pWatchTogetherTimeout;
    std::unique_ptr<RequestRoomParams> m_pRoomRequest;
    std::unique_ptr<GetRateRequest> m_pRateRequest;
    std::unique_ptr<CDetectVelmoID> m_pDetectIdSink;
};
