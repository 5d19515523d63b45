// The watch-together player: a child window of the call window that shows one service page (start,
// movie, end-of-movie or in-call ad page) and shares its playback with the other participants. The
// page tells the player what the local user did (element events that the page turns into messages);
// the player sends what is to be shared to the participants as watch-together commands of call
// control, runs the commands they send in the page through its script functions, and reports the
// videos watched as usage metrics. A worker fetches the videos' thumbnails. GUI thread only, apart
// from the thumbnail worker.
#pragma once

#include "guidlgs/EventBrowserPages.h"
#include "platform/ui/Window.h"
#include "vcalldlg/PlayerCommand.h"
#include "vcalldlg/YoutubeThumbnails.h"

#include <deque>
#include <memory>
#include <string>

class CVCallDlg;
class CVCUser;
class CVideoCallMgr;
class BitmapCore;

// The page states.
enum PlayerPageState : int32_t {
    kPlayerNoPage = 0,
    kPlayerStartPage = 1,
    kPlayerMovieLoading = 2,
    kPlayerMovieReady = 3,
    kPlayerEndPage = 4,
    kPlayerSilentAd = 5,
    kPlayerSharedAd = 6,
};

// The page's script functions, in the order of their names (kPlayerScriptNames).
enum PlayerScriptFunction : int {
    kScriptPause = 0,
    kScriptPlay = 1,
    kScriptStatus = 2,
    kScriptSetVolume = 3,
    kScriptGetVolume = 4,
    kScriptOnMaximize = 5,
    kScriptMute = 6,
    kScriptUnMute = 7,
    kScriptDeleteOpenGraphPost = 8,
};
inline constexpr const char16_t* kPlayerScriptNames[] = {
    u"VelmoPlayer.pause",   u"VelmoPlayer.play",   u"VelmoPlayer.status",
    u"VelmoPlayer.setVolume", u"VelmoPlayer.getVolume", u"VelmoPlayer.onMaximize",
    u"VelmoPlayer.mute",    u"VelmoPlayer.unMute", u"VelmoPlayer.deleteOpenGraphPost"};

// The command words of a command text's first field, in their order.
inline constexpr const char16_t* kPlayerCommandWords[] = {u"pause", u"play", u"end", u"minimize", u"maximize", u"unmute"};

// The pages the player shows (GetPageUrl).
enum PlayerPageKind : int {
    kPageStart = 1,
    kPagePlayer = 2,
    kPageEndMovie = 4,
    kPageInCallAd = 5,
};

// Destroys a page window of the player family, drops it and takes it out of the browser focus list.
void DestroyPlayerPage(std::unique_ptr<CEventBrowserWatchTogetherPlayer>& page);

class CYouTubeDlg : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kLeft = 12, kTop = 118, kWidth = 346, kHeight = 283;
    static constexpr UINT_PTR IDT_WT_MAXIMIZE_ECHO = 11801;
    static constexpr UINT kMaximizeEchoMs = 1000;
    // The most commands kept while the movie page loads (a peer feeds the queue).
    static constexpr size_t kMaxQueuedCommands = 16;
    // The values of ParseCmd.
    static constexpr int kCmdPaused = 0, kCmdPlaying = 1, kCmdNothing = 11;

    CYouTubeDlg();
    ~CYouTubeDlg() override;

    // Makes the window a child `id` of the call window at its place and runs WM_CREATE (page and
    // worker); false when the window could not be made.
    bool Create(win::ui::Window* parent, int id);

    // ---- What the call window and call control ask ----
    void NavigateToMovie(const std::u16string& movieId, const std::u16string& movieUrl,
                         const std::u16string& movieName, const std::u16string& postOG, BOOL play, BOOL initiator,
                         double position);
    void ResetToStartPage(BOOL navigate);
    // A participant's command; the participant's name is announced with the result.
    void OnRemoteCommand(const std::u16string& commandText, CVCUser* participant);
    // Parses and runs a command text: kCmdPaused, kCmdPlaying or kCmdNothing.
    int ParseCmd(const std::u16string& commandText);
    void RequestStatus() { CallPlayerScript(kScriptStatus); }
    void RequestVolume() { CallPlayerScript(kScriptGetVolume); }
    void SetVolume(double level) { CallPlayerScript(kScriptSetVolume, {}, false, level); }
    void SetMute(bool mute) { CallPlayerScript(mute ? kScriptMute : kScriptUnMute); }
    void SetMaximized(bool maximized);
    void DeleteOpenGraphPost(const std::u16string& storyId) { CallPlayerScript(kScriptDeleteOpenGraphPost, storyId); }
    void ReportPlaybackEnd(BOOL skipWhenIdle, BOOL roomAware);
    bool IsMoviePage() const { return m_nPageState == kPlayerMovieLoading || m_nPageState == kPlayerMovieReady; }
    bool IsAdPlaying() const { return m_nPageState == kPlayerSilentAd || m_nPageState == kPlayerSharedAd; }
    // Plays an in-call ad in the page: silently for this side, or the placeholder of a shared one.
    void StartAd(BOOL shared, BOOL received);

    // The address of a page kind from the sign-in parameters; empty without them or for another kind.
    std::u16string GetPageUrl(int kind) const;

    // ---- State the call window and the tests read ----
    int32_t GetPageState() const { return m_nPageState; }
    CEventBrowserWatchTogetherPlayer* GetPage() const { return m_pPage.get(); }
    const std::u16string& GetMovieId() const { return m_strMovieId; }
    size_t GetQueuedCount() const { return m_Queued.size(); }
    bool IsEchoSuppressed() const { return m_bEchoSuppression; }
    // The page the player last asked for (or its start page) has reported its load.
    bool IsPageLoaded() const { return m_bPageLoaded; }
    const std::shared_ptr<BitmapCore>& GetLastThumbnail() const { return m_pLastThumbnail; }
    CYouTubeThumbnails& Thumbnails() { return m_Thumbnails; }
    // The participant the next page player event goes to alone; -1 for none.
    int64_t m_nStatusTarget = -1;
    // The page volume remembered around push-to-talk; -1 when not set.
    float m_fVolume = -1.0f;
    // Set by the call window while the volume is lowered for talk.
    bool m_bVolumeDucked = false;

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnPagePlayerEvent(WPARAM, LPARAM);
    LRESULT OnStartSearch(WPARAM, LPARAM);
    LRESULT OnThumbnail(WPARAM, LPARAM);
    LRESULT OnPlayerVolumeMsg(WPARAM, LPARAM);
    LRESULT OnMovieRTMStateMsg(WPARAM, LPARAM);
    LRESULT OnPassToCallWindow(UINT message, WPARAM wParam);
    LRESULT OnUnmuteMsg(WPARAM wParam, LPARAM) { return OnPassToCallWindow(WM_WT_UNMUTE, wParam); }
    LRESULT OnOpenGraphMsg(WPARAM wParam, LPARAM);
    LRESULT OnCloseMsg(WPARAM wParam, LPARAM) { return OnPassToCallWindow(WM_WT_CLOSE, wParam); }
    // The ad page's reports: the ad started, it completed (1) or the user shared it (0), no ad.
    LRESULT OnAdStarted(WPARAM, LPARAM);
    LRESULT OnAdStatus(WPARAM, LPARAM);
    LRESULT OnNoAd(WPARAM, LPARAM);

    void CreateBrowser();
    void DestroyBrowser();
    void FitPage();
    void Navigate(const std::u16string& address);
    bool HasBrowser() const { return m_pPage && !m_pPage->IsDestroyed(); }
    // The page shows the player page (whatever its query).
    bool IsMoviePageShown() const;
    // A script function of the page with its arguments; only while the movie page is ready.
    void CallPlayerScript(PlayerScriptFunction function, const std::u16string& text = {}, bool flag = false,
                          double value = 0.0);
    void OnPageEvent(const std::u16string& text);
    void OnMovieEnded();
    void OnMovieRTMEvent(const std::u16string& state, const std::u16string& code, const std::u16string& videoId);
    void OnPlayerVolume(double volume);
    void StartThumbnail(const std::u16string& videoId);
    // The Facebook access token where the page may get it (an https page on the player page's host),
    // else empty.
    std::u16string AccessTokenFor(const std::u16string& address) const;
    std::u16string ConferenceId() const;
    int32_t ParticipantCount(bool roomAware) const;
    static CVCallDlg* CallDlg();
    static CVideoCallMgr* CallMgr();
    void SendVideoEnded(const std::u16string& confId, const std::u16string& videoId, DWORD startTime,
                        bool timelinePublish, bool roomAware);

private:
    std::unique_ptr<CEventBrowserWatchTogetherPlayer> m_pPage;
    int32_t m_nPageState = kPlayerNoPage;
    std::deque<std::u16string> m_Queued;
    bool m_bFirstPlayNotice = false;
    std::u16string m_strMovieId;
    std::u16string m_strMovieUrl;
    std::u16string m_strMovieName;
    bool m_bTimelinePublish = false;
    bool m_bInitiator = false;
    std::shared_ptr<BitmapCore> m_pLastThumbnail;
    DWORD m_dwMovieStartTime = 0;
    DWORD m_dwAdStartTime = 0;
    bool m_bEchoSuppression = false;
    bool m_bAdEndReported = false;
    struct PreviousMovie {
        DWORD startTime = 0;
        std::u16string videoId;
        std::u16string confId;
        bool timelinePublish = false;
    } m_Previous;
    std::u16string m_strFailedMovie;
    CYouTubeThumbnails m_Thumbnails;
    bool m_bDestroyed = false;
    bool m_bPageLoaded = false;
};
