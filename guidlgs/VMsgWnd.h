// The video-message window: one window records a new message, plays a received, sent or saved one,
// replies to it or forwards it, and chooses its recipients; it also views a message file given on the
// command line. It records and plays through its own webcam and microphone recorder, whose preview it
// places in its video area, and is driven by the controller bar along its bottom edge. The recorder
// calls back on its own thread; every callback only posts to the window, and the window does the rest
// on the GUI thread. GUI thread only, apart from the CRecorderNotify operations.
#pragma once

#include "guidlgs/Controller.h"
#include "guidlgs/VMsgControls.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/DropTarget.h"
#include "guiutils/EditEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/VODMgr.h"
#include "platform/threads/MsgQueue.h"
#include "recording/Recorder.h"
#include "rosterui/GroupTreeEx.h"
#include "runtime/Observer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAddContactsDlg;
class CMessageBoxDlg;

// The window's private messages.
inline constexpr UINT WM_VM_TIME = 1025;
inline constexpr UINT WM_VM_TIME_LIMIT = 1026;
inline constexpr UINT WM_VM_UPDATE_BTNS = 4033;
inline constexpr UINT WM_VM_REC_STATE = 4083;
inline constexpr UINT WM_VM_CAPTURE_OPENED = 4084;
inline constexpr UINT WM_VM_RENDER_OPENED = 4085;
inline constexpr UINT WM_VM_VIDEO_STATE = 4086;
inline constexpr UINT WM_VM_FILE_LOADED = 4087;
inline constexpr UINT WM_VM_REC_MODE = 4088;
inline constexpr UINT WM_VM_MIC_LEVEL = 4100;
inline constexpr UINT WM_VM_SPK_LEVEL = 4101;

// Controls and commands of the window.
enum VMsgWndIds : UINT {
    IDC_VM_BACK = 2050,
    IDC_VM_SEND = 2051,
    IDC_VM_ADD = 2052,
    IDC_VM_REMOVE = 2053,
    IDC_VM_SAVEAS = 2054,
    IDC_VM_SLIDER = 2056,
    IDC_VM_ERROR = 2057,
    IDC_VM_HELP = 2058,
    IDC_VM_AUDIOONLY = 2059,
    IDC_VM_LOADING = 2060,
    IDC_VM_REPLY = 2061,
    IDC_VM_FORWARD = 2062,
    IDC_VM_SUBJECT = 5134,
    IDC_VM_EMAIL = 5137,
    IDC_VM_CAMERA_ON = 5143,
    IDC_VM_CAMERA_OFF = 5146,
    IDC_VM_MOBILE = 5694,
    IDC_VM_YOUTUBE = 5717,
};

inline constexpr UINT_PTR IDT_VM_NO_SPEECH = 1;

// What the main window hears from the window: the finished message to send (`extra` 1: the send
// window opens minimized).
class CVMsgWnd_Notify {
public:
    virtual void OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra) = 0;

protected:
    ~CVMsgWnd_Notify() = default;
};

class CVMsgWnd : public CVelmoBaseDlg,
                 public CRecorderNotify,
                 public CGuiNotifier,
                 public CDropTargetBinder,
                 public CObserver {
public:
    static constexpr UINT IDD = 5105;
    enum Mode : int { kModeNew = 0, kModeOpen = 1, kModeReply = 2, kModeForward = 3, kModeViewer = 4 };
    static constexpr int kBodyWidth = 634, kBodyHeight = 526, kBorder = 8;
    static constexpr int kModuleId = 1; // the main window's module of the window
    static constexpr UINT kNoSpeechMs = 10000;
    static constexpr DWORD kPlayedStatistic = 17;
    static constexpr DWORD kFirstRecordingActivity = 6; // the main window's first-time activity code
    // Status-line codes.
    enum Status : int { kStWebcamLoading = 0, kStMessageLoading = 1, kStCameraOn = 2, kStCameraOff = 3, kStNoCamera = 4,
                        kStRecording = 5, kStStoppedRecording = 6, kStStopped = 7, kStPlaying = 8, kStMessageTime = 9 };
    // Ready bits: the open results that arrived.
    enum : int { kReadyMic = 1, kReadySpeakers = 2, kReadyCamera = 4, kReadyFile = 8, kReadyAll = 15 };

    // `entry` the message record (null in the viewer); `backend` the recorder's sound back end (null:
    // the one in use).
    CVMsgWnd(int mode, hist::CVODMgrEntry* entry, std::shared_ptr<audio::IBackend> backend = nullptr);
    ~CVMsgWnd() override;

    // The modeless window (the main window's modules 1 and 2); FALSE when it could not be made.
    BOOL Create();
    // Runs the window modally (the viewer); its result.
    int DoModal();
    void SetLanguage(const std::u16string& code);
    void SetFilePath(const std::u16string& path) { m_sFilePath = path; }
    void SetListener(CVMsgWnd_Notify* listener) { m_pListener = listener; }
    // The main window closes the window without asking about its recording: no draft is kept when a
    // recording ends from now on, and closing keeps a new recording as a draft without a question.
    void SetCloseWithoutAsking(bool on) { m_bCloseWithoutAsking = on; }
    bool IsCloseWithoutAsking() const { return m_bCloseWithoutAsking; }
    // The main window, before it closes the window itself: an open Drafts question of a window ends
    // as cancelled (the question is kept in a process-wide slot while it is shown).
    static void CancelCloseQuestion();
    static CMessageBoxDlg* OpenCloseQuestion();

    int GetMode() const { return m_nMode; }
    int GetHelpTopic() const override;
    // Enter, Escape and Space aimed anywhere but at the subject edit are swallowed (TRUE).
    BOOL PreTranslateMessage(MSG* msg);

    // Moves the window to another mode (see the mode table of the window).
    void SetMode(int mode);
    void UpdateTexts(bool replacePrompt);
    void ApplyLayout(bool allowAdd);

    // Ends the recorder, the tree's observation and the picker (closing flag set first).
    void PrepareClose();
    // Keeps the recording as a draft: the record gets its id, state 5, the message file and its
    // fields, and joins the video-message history (or tells it about the change). When the file
    // cannot be written, the record and an earlier draft file stay as they were.
    void SafeMsgToDraft();
    // Writes the recorder's message to `path` with the subject edit's text as the record's subject;
    // true when the file is in place.
    bool SaveRecording(const std::u16string& path);
    // The recorder holds content recorded in the new-message or reply mode.
    bool HasNewRecording();

    // While a guard lives the window is busy: disabled, with the wait cursor.
    class BusyGuard {
    public:
        explicit BusyGuard(CVMsgWnd& wnd);
        ~BusyGuard();
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;

    private:
        CVMsgWnd& m_wnd;
    };
    bool IsBusy() const { return m_nBusy > 0; }
    // Closing (WM_CLOSE): asks whether to keep a new recording in Drafts, keeps or removes it, and
    // ends the window; false when the user cancelled and the window stays.
    bool CloseWindow();
    // Ends the window: a modal one with `result`, a modeless one is destroyed.
    void EndWindow(int result);

    // ---- drafts, reply, forward, Save As ----
    void OnReply();
    void OnForward();
    void OnBack();
    void OnSaveAs();

    // ---- recipients and sending ----
    void OnAddEmail();
    void OnAddMobile();
    void OnAddYouTube();
    void OnRemoveRecipients();
    void OnSend();
    // Whether contacts with these ids may be dropped on the window: never on a message that is
    // e-mail only, the viewer or a stored message outside the outbox and Drafts; never when one of
    // them is a Skype, buddy or social-network chat contact.
    bool CanDropUsers(const std::vector<std::u16string>& ids) const;
    bool CanDrop(DWORD keyState, int x, int y, DWORD& effect) override;
    // "name;number" as the mobile dialog gives it: the name before the first ";" and the number after
    // it (empty fields skipped); false when there is no number.
    static bool SplitNameAndNumber(const std::u16string& entry, std::u16string& name, std::u16string& number);
    CAddContactsDlg* GetPicker() const { return m_pPicker; }
    hist::CVODMgrEntry* GetSource() const { return m_pSource.Get(); }
    CCheckBoxMulti& AddContactsBox() { return m_AddContacts; }

    // ---- CRecorderNotify (recorder's threads): each only posts to the window ----
    void Recorder_OnStateChanged(DWORD state) override;
    void Recorder_OnMicLevel(WORD level, bool voice) override;
    void Recorder_OnPlayLevel(DWORD level) override;
    void Recorder_OnRecordTime(DWORD ms) override;
    void Recorder_OnPlayTime(DWORD ms) override;
    void Recorder_OnTimeLimit() override;
    void Recorder_OnAudioCaptureStatus(DWORD status) override;
    void Recorder_OnAudioRenderStatus(DWORD status) override;
    void Recorder_OnVideoStatus(DWORD status) override;
    void Recorder_OnVideoDevice(const std::u16string& name) override;
    void Recorder_OnFileLoaded(DWORD result, const std::u16string& subject) override;
    void Recorder_OnRecModeChanged(DWORD mode) override;
    void Recorder_OnPlayFinished() override;

    // The UI language changed: every text again.
    void OnLangChanged() override;
    // Device events of the media device manager and the main window.
    void OnNotify(CEvtBase* event) override;

    void OnDraw(HDC dc) override;

    // What the window shows (for its owner and its tests).
    int GetStatus() const { return m_nStatus; }
    DWORD GetRecState() const { return m_nRecState; }
    int GetReadyBits() const { return m_nReady; }
    bool IsRecorderReady() const { return m_bRCreated; }
    bool IsChanged() const { return m_bChanged; }
    bool IsClosing() const { return m_bClosingNow; }
    DWORD GetCurrentTime() const { return m_nCurrentTime.load(); }
    bool IsFromCase() const;
    bool IsTreeShown() const { return m_nMode != kModeViewer; }
    bool AreRecipientsEditable() const;
    std::u16string HeaderText() const;
    std::u16string StatusText(int code) const;
    static COLORREF StatusColour(int code) { return code >= 5 && code <= 8 ? 0x33FF66 : 0xFFFFFF; }
    std::u16string GetSubject() const;
    // The duration line's value ("%.2d:%.2d"), empty when the recorder state shows none.
    std::u16string DurationText();
    DWORD GetMaxSeconds() const { return m_nMaxSeconds; }
    hist::CVODMgrEntry* GetEntry() const { return m_pEntry.Get(); }
    CRecorder* GetRecorder() const { return m_pRecorder.get(); }
    CController& Controller() { return m_Controller; }
    CErrorMsg& ErrorStrip() { return m_Error; }
    CVMSlider& Slider() { return m_Slider; }
    CBtnEx& Button(UINT id);
    CEditMsgVelmo& SubjectEdit() { return m_Subject; }
    CGroupTreeEx& RecipientTree() { return m_Tree; }
    // The body rectangle in widget coordinates (where OnDraw's body lies in a grab).
    RECT BodyInWidget() const;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool eventFilter(QObject* watched, QEvent* event) override;

    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnNcDestroyMsg(WPARAM, LPARAM);
    LRESULT OnTimerMsg(WPARAM id, LPARAM);
    LRESULT OnTimeChanged(WPARAM, LPARAM);
    LRESULT OnTimeLimit(WPARAM, LPARAM);
    LRESULT OnRecStateChanged(WPARAM, LPARAM state);
    LRESULT OnCaptureOpened(WPARAM, LPARAM result);
    LRESULT OnRenderOpened(WPARAM, LPARAM result);
    LRESULT OnVideoState(WPARAM, LPARAM state);
    LRESULT OnFileLoaded(WPARAM, LPARAM result);
    LRESULT OnRecMode(WPARAM, LPARAM mode);
    LRESULT OnMicLevel(WPARAM level, LPARAM speech);
    LRESULT OnSpeakerLevel(WPARAM level, LPARAM);
    LRESULT OnVMUpdateBtns(WPARAM, LPARAM);
    LRESULT OnControllerNotify(WPARAM code, LPARAM value);
    LRESULT OnErrorMsgClosed(WPARAM code, LPARAM);
    LRESULT OnCheckBoxToggled(WPARAM, LPARAM id);
    LRESULT OnContactsPickerClosed(WPARAM, LPARAM);
    LRESULT OnAddUsers(WPARAM, LPARAM ids);
    LRESULT OnDropUsers(WPARAM, LPARAM users);
    LRESULT OnTreeButtonDown(WPARAM, LPARAM);
    LRESULT OnRButtonDownTree(WPARAM, LPARAM);
    LRESULT OnLButtonDClickedTree(WPARAM, LPARAM);
    void OnAddContactsClicked();
    // A press on the window: the base dialog's handling, then the window takes the focus (off the
    // subject edit, say).
    void OnLButtonDown(UINT flags, POINT pt);
    void OnHelpButton();
    void OnSubjectChanged();
    void OnCameraOn();
    void OnCameraOff();

private:
    void CheckReady();
    void UpdateCameraButton();
    void SelectCamera(const std::u16string& name);
    void ShowLoading(bool show);
    void ShowPreview(bool video);
    void ReportPlayed();
    void SetStatus(int code);
    void SetSubjectText(const std::u16string& subject);
    void SetPrompt(const std::u16string& prompt, bool force);
    bool HasContent();
    void PostToSelf(UINT message, WPARAM wParam, LPARAM lParam);
    void RepaintBody(const RECT& bodyRelative);
    void DrawStatusLine(HDC dc, const RECT& body);
    // The recipients in both the tree and the record.
    void AddRecipient(CGUIUser* user);
    void RemoveRecipient(CGUIUser* user);
    bool HasRecipientNamed(const std::u16string& userName) const;
    CObjPtr<CGUIUsers> SelectedRecipients() const;
    CGUIUsers* Recipients() const { return m_pEntry ? m_pEntry->m_pUsers.Get() : nullptr; }
    void RefreshPicker();
    void ClosePicker();
    void RepaintHeader();
    void MoveTreeToItsPlace();
    // Takes a draft out of the history and deletes its file.
    void DiscardDraft(hist::CVODMgrEntry* entry);
    // The source record's mode after Back or a changed mode: layout, the mode, the tree's place.
    void SwitchMode(int mode);

    int m_nMode;
    bool m_bModal = false;
    hist::DynObjPtr<hist::CVODMgrEntry> m_pEntry;
    hist::DynObjPtr<hist::CVODMgrEntry> m_pSource;
    std::unique_ptr<CRecorder> m_pRecorder;
    std::u16string m_sFilePath;
    std::u16string m_sLanguage;
    std::u16string m_sTimeText;
    std::mutex m_subjectLock; // the subject from the file: written on the recorder's thread
    std::u16string m_sFileSubject;
    CVMsgWnd_Notify* m_pListener = nullptr;
    bool m_bEmailOnly = false;
    bool m_bClosingNow = false;
    bool m_bSavedOnClose = false;
    bool m_bChanged = false;
    bool m_bCloseWithoutAsking = false;
    int m_nBusy = 0;
    DWORD m_nMaxSeconds = RecorderParams::kDefaultTimeLimit / 1000;
    DWORD m_nReplyMaxSeconds = RecorderParams::kDefaultTimeLimit / 1000;
    // The recorder's status as the window last heard it.
    bool m_bRCreated = false;
    DWORD m_nMicResult = 2;
    DWORD m_nSpeakerResult = 2;
    DWORD m_stVideoCap = 2;
    DWORD m_nFileResult = 0;
    DWORD m_nRecMode = 0;
    DWORD m_nRecState = CRecorderBase::rState_Stopped;
    int m_nReady = 0;
    bool m_bMute = false;
    bool m_bCameraOnRequest = false;
    std::atomic<DWORD> m_nCurrentTime{0};
    int m_nStatus = 0;
    // The window's handle for the recorder's threads; cleared when the window goes.
    std::atomic<HWND> m_hSelf{nullptr};

    CController m_Controller;
    CVMSlider m_Slider;
    CErrorMsg m_Error;
    CPicAudioOnly m_AudioOnly;
    CAnimGifCntrl m_Loading;
    CEditMsgVelmo m_Subject;
    CGroupTreeEx m_Tree{FALSE, this};
    bool m_bTreeMade = false;
    CBtnEx m_btnBack, m_btnSend, m_btnSaveAs, m_btnReply, m_btnForward, m_btnRemove, m_btnHelp, m_btnEmail,
        m_btnMobile, m_btnYouTube;
    CCheckBoxMulti m_AddContacts{2073}; // the face of the send-files window's Add
    CAddContactsDlg* m_pPicker = nullptr;
    BitmapCore m_TopStrip, m_CameraOnIcon, m_CameraOffIcon, m_Divider, m_DetailIcon;
    HBITMAP m_hTopPattern = nullptr;
};
