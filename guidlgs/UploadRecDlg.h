// The recording upload window: it publishes one recorded call on the Messages service in parts,
// resuming where the service's copy ends (every run first asks the service how much it holds), and
// shows the progress; Pause, Retry and a restart of the program all resume rather than start over.
// Each part is a read-only view of the recording handed to the request without copying. The window
// embeds the video-site upload page and shows that second transfer in a row of its own. It is the
// main window's module 41, opened hidden or shown by the recorded-calls window. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StateStatic.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/VCLRMgr.h"
#include "platform/ui/ProgressCtrl.h"
#include "runtime/UnknownGeneric.h"
#include "services/HttpEng.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <memory>
#include <string>

class CMessageBoxDlg;
class CUploadBrowserDlg;

// The recording opened for reading, shared by the views of its parts; closed with its last holder.
class FileMappingGlobal final : public CUnknownGeneric {
public:
    FileMappingGlobal() = default;
    // Opens the file read-only and takes its size; raises the system error. A file of 4 GiB or more
    // is refused (E_INVALIDARG): parts address it with 32-bit offsets.
    void Open(const std::u16string& path);
    HANDLE GetFile() const { return m_hFile; }
    uint64_t GetSize() const { return m_nSize; }

private:
    ~FileMappingGlobal() override;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    uint64_t m_nSize = 0;
};

// One read-only view of the recording: from `offset` rounded down to the view granularity through the
// end of the part. It holds the file and is unmapped with its last holder (the part's stream).
class FileMappingPart final : public CUnknownGeneric {
public:
    explicit FileMappingPart(FileMappingGlobal* global) : m_pGlobal(global) {}
    // Maps the view of [offset, offset + length); raises the system error.
    void Map(DWORD offset, DWORD length);
    // The part's first byte.
    const BYTE* Data() const { return m_pView + m_nSkip; }

private:
    ~FileMappingPart() override;
    ComPtr<FileMappingGlobal> m_pGlobal;
    BYTE* m_pView = nullptr;
    size_t m_nViewLength = 0;
    DWORD m_nSkip = 0;
};

inline constexpr UINT IDC_UPLOADREC_CALLNOTE = 9640;
inline constexpr UINT IDC_UPLOADREC_NAME = 9642;
inline constexpr UINT IDC_UPLOADREC_PAUSE = 9643;
inline constexpr UINT IDC_UPLOADREC_SERVICE_BAR = 9635;
inline constexpr UINT IDC_UPLOADREC_UPLOAD = 9728;
inline constexpr UINT IDC_UPLOADREC_YOUTUBE_BAR = 9734;

class CUploadRecDlg : public CVelmoBaseDlg,
                      public SOAPUtils::CEvents,
                      public CNetProgress,
                      public CGuiNotifier {
public:
    static constexpr UINT IDD = 9631;
    static constexpr int kModule = 41; // MODULE_UPLOAD_RECORDING
    static constexpr int kHelpTopic = 52;
    static constexpr int kWidth = 432;
    static constexpr int kBodyHeight = 132, kBodyHeightWithPage = 353, kCallNoteHeight = 25;
    static constexpr UINT kYouTubeStatistic = 196;
    enum State : int { kReady = 0, kUploading = 1, kPaused = 2, kFailed = 3, kCompleted = 4 };

    // The parts of a run: a tenth of the recording held within 100 KiB..1 MiB, all unsigned 32-bit.
    struct Part {
        DWORD size = 0;   // P
        DWORD count = 0;  // the number of parts
        DWORD index = 0;  // the part that starts at the offset (whole parts before it)
        DWORD length = 0; // the bytes of that part
    };
    static Part ComputePart(DWORD size, DWORD offset);

    CUploadRecDlg(hist::CVCLRMgrEntry* entry, bool startFlag, const std::u16string& name, bool youTubeMode,
                  win::ui::Window* parent = nullptr);
    ~CUploadRecDlg() override;

    // The modeless window, hidden: the main window shows it unless it keeps the upload in the background.
    BOOL Create();

    // Begins or resumes the upload: maps the recording, asks the service how much it holds. Raises the
    // system error when the recording cannot be opened (nothing is sent then).
    void StartUpload();
    // Drops the pending request and keeps the place.
    void Pause();

    // The requests' sinks (GUI thread).
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnProgress(DWORD sent, DWORD total) override;
    void OnTrafficChanged() override;

    void OnDraw(HDC dc) override;
    int GetHelpTopic() const override { return kHelpTopic; }

    // What the window holds (for its owner and its tests).
    int GetState() const { return m_nState; }
    DWORD GetOffset() const { return m_nOffset; }
    DWORD GetPartLength() const { return m_nPartLength; }
    DWORD GetPartIndex() const { return m_nPartIndex; }
    bool IsYouTubeMode() const { return m_bYouTubeMode; }
    bool IsYouTubeHidden() const { return m_bYouTubeHidden; }
    bool IsServiceUploadActive() const { return m_bServiceActive; }
    bool IsYouTubeRunning() const { return m_bYouTubeRunning; }
    bool IsYouTubeFailed() const { return m_bYouTubeFailed; }
    bool IsYouTubeCompleted() const { return m_bYouTubeCompleted; }
    const std::u16string& GetPageAddress() const { return m_sPageAddress; }
    const std::u16string& GetServiceLabel() const { return m_sServiceLabel; }
    const std::u16string& GetServiceSizes() const { return m_sServiceSizes; }
    const std::u16string& GetServicePercent() const { return m_sServicePercent; }
    const std::u16string& GetYouTubeLabel() const { return m_sYouTubeLabel; }
    const std::u16string& GetYouTubeSizes() const { return m_sYouTubeSizes; }
    const std::u16string& GetYouTubePercent() const { return m_sYouTubePercent; }
    const std::u16string& GetPauseText() const { return m_sPauseText; }
    hist::CVCLRMgrEntry* GetEntry() const { return m_pEntry.Get(); }
    CEditEx& NameEdit() { return m_editName; }
    CBtnEx& UploadButton() { return m_btnUpload; }
    CBtnEx& PauseButton() { return m_btnPause; }
    CStateStatic& CallNote() { return m_CallNote; }
    win::ui::ProgressCtrl& ServiceBar() { return m_barService; }
    win::ui::ProgressCtrl& YouTubeBar() { return m_barYouTube; }
    CUploadBrowserDlg* UploadPage() const { return m_pPage.get(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void OnPauseResume();
    void OnUpload();
    LRESULT OnHttpUploadFile(WPARAM wParam, LPARAM lParam);

private:
    void InitControls();
    void SetTexts();
    void Layout();
    void SetState(int state);
    void SendNextPart();
    void Complete();
    void CloseWindow();
    void SetPauseText(const std::u16string& text);
    void SetEntryStatus(int status);
    // "%s/%s" of `bytes` and the recording's size.
    std::u16string SizesText(ULONGLONG bytes) const;
    // A box of this window: an open one is ended first with IDCANCEL.
    int RunBox(int kind, const std::u16string& caption, const std::u16string& text);
    DWORD RecordingSize() const { return m_pEntry ? m_pEntry->m_nSize : 0; }

    hist::CVCLRMgr* m_pStore = nullptr; // held while the window lives
    hist::DynObjPtr<hist::CVCLRMgrEntry> m_pEntry;
    const bool m_bStartFlag;
    bool m_bYouTubeMode;
    bool m_bYouTubeHidden = false;
    bool m_bServiceActive = false;
    bool m_bYouTubeRunning = false;
    bool m_bYouTubeFailed = false;
    bool m_bYouTubeCompleted = false;
    bool m_bNoConfirm = false;
    int m_nState = kReady;
    DWORD m_nOffset = 0;
    DWORD m_nPartLength = 0;
    DWORD m_nPartIndex = 0;
    ComPtr<FileMappingGlobal> m_pMapping;
    NetUsage m_usage;
    std::u16string m_sPageAddress;
    std::u16string m_sServiceLabel, m_sServiceSizes, m_sServicePercent;
    std::u16string m_sYouTubeLabel, m_sYouTubeSizes, m_sYouTubePercent;
    std::u16string m_sPauseText;
    std::unique_ptr<BitmapCore> m_iconFailed, m_iconDone;
    CMessageBoxDlg* m_pOpenBox = nullptr;

    CEditEx m_editName;
    CBtnEx m_btnUpload, m_btnPause;
    CStateStatic m_CallNote;
    win::ui::ProgressCtrl m_barService, m_barYouTube;
    std::unique_ptr<CUploadBrowserDlg> m_pPage;
};
