// The send window of one recorded video message: it uploads the message file with the message's
// description to the service in one request, shows the progress, offers "Retry" after a failure and
// hands the sent message to the main window. When the account's settings offer video-site uploads,
// its lower half holds the upload page, which sends the same file to the user's channel; that
// transfer has a section of its own. The main window opens it as module 6. GUI thread only.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "guiutils/StateStatic.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/VODMgr.h"
#include "platform/ui/ProgressCtrl.h"
#include "services/HttpEng.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <memory>
#include <string>

class CMessageBoxDlg;
class CUploadBrowserDlg;

inline constexpr UINT IDC_SENDVMSG_SERVER_BAR = 6532;
inline constexpr UINT IDC_SENDVMSG_YOUTUBE_BAR = 6533;
inline constexpr UINT IDC_SENDVMSG_CALLNOTE = 6538;
inline constexpr UINT IDC_SENDVMSG_CLOSE = 2034;

class CSendVMsg : public CVelmoBaseDlg, public SOAPUtils::CEvents, public CNetProgress, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6531;
    static constexpr int kModule = 6;
    static constexpr int kHelpTopic = 8;
    static constexpr int kWidth = 432, kBodyHeight = 338, kCompactBodyHeight = 110, kCallNoteHeight = 25;
    static constexpr DWORD kYouTubeStatistic = 195;
    // 0: the user's channel is the only recipient (no server upload); 1: no channel among the
    // recipients; 2: the channel among others.
    enum Mode : int { kModeYouTubeOnly = 0, kModeServer = 1, kModeBoth = 2 };

    // Raises SYSUtilsException when the message file cannot be opened.
    explicit CSendVMsg(hist::CVODMgrEntry* entry, win::ui::Window* parent = nullptr);
    ~CSendVMsg() override;

    // The modeless window, not shown; FALSE when it could not be made.
    BOOL Create();
    // Starts (or, after a failure, restarts) the sending; 0 after a failure it has shown.
    int SendMsg();
    // The recipients line and its tool tip (SendMsg builds them anew each time).
    void BuildRecipientTexts();
    // The close request: asks while something is still on its way.
    void CloseWindow();

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnProgress(DWORD sent, DWORD total) override;
    void OnLangChanged() override;
    void OnTrafficChanged() override;
    void OnDraw(HDC dc) override;
    int GetHelpTopic() const override { return kHelpTopic; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // What the window holds (for the main window and the tests).
    int GetMode() const { return m_nMode; }
    bool IsCompact() const { return m_bCompact; }
    bool IsEmailOnly() const { return m_bEmailOnly; }
    DWORD GetFileSize() const { return m_nFileSize; }
    bool IsServerRunning() const { return m_bServerRunning; }
    bool IsServerFailed() const { return m_bServerFailed; }
    bool IsServerDone() const { return m_bServerDone; }
    bool IsYouTubePending() const { return m_bYouTubePending; }
    bool IsYouTubeFailed() const { return m_bYouTubeFailed; }
    const std::u16string& GetRecipientsLine() const { return m_sRecipients; }
    const std::u16string& GetRecipientsTip() const { return m_sRecipientsTip; }
    const std::u16string& GetServerSizes() const { return m_sServerSizes; }
    const std::u16string& GetServerPercent() const { return m_sServerPercent; }
    const std::u16string& GetYouTubeSizes() const { return m_sYouTubeSizes; }
    const std::u16string& GetYouTubePercent() const { return m_sYouTubePercent; }
    const std::u16string& GetPageAddress() const { return m_sPageAddress; }
    RECT GetRetryRect() const { return m_rcRetry; }
    hist::CVODMgrEntry* GetEntry() const { return m_pEntry.Get(); }
    win::ui::ProgressCtrl& ServerBar() { return m_barServer; }
    win::ui::ProgressCtrl& YouTubeBar() { return m_barYouTube; }
    CStateStatic& CallNote() { return m_CallNote; }
    CUploadBrowserDlg* UploadPage() const { return m_pPage.get(); }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void OnCloseCommand();
    void OnLButtonDown(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    LRESULT OnHttpUploadFile(WPARAM wParam, LPARAM lParam);

private:
    void LayoutControls();
    void ShowSendFailed();
    std::u16string SizesText(ULONGLONG bytes) const;
    std::u16string PercentText(ULONGLONG bytes) const;
    void InvalidateBody(int left, int top, int right, int bottom);
    void InvalidateServerStatus();
    // The message file opened for reading; raises SYSUtilsException.
    ComPtr<SYSUtils::IStreamFile> OpenMessageFile() const;
    bool HasYouTubeRecipient() const;

    hist::DynObjPtr<hist::CVODMgrEntry> m_pEntry;
    int m_nMode = kModeServer;
    bool m_bEmailOnly = false;
    bool m_bCompact = false;
    DWORD m_nFileSize = 0;
    bool m_bServerRunning = false, m_bServerFailed = false, m_bServerDone = false;
    bool m_bYouTubePending = false, m_bYouTubeFailed = false;
    // The user cancelled the running upload: the window is hidden and goes when the request ends.
    bool m_bCancelled = false;
    std::u16string m_sRecipients, m_sRecipientsTip;
    std::u16string m_sServerTitle, m_sServerSizes, m_sServerPercent;
    std::u16string m_sYouTubeTitle, m_sYouTubeSizes, m_sYouTubePercent;
    std::u16string m_sPageAddress;
    RECT m_rcRetry{};
    bool m_bTipShown = false;
    NetUsage m_usage;
    std::unique_ptr<BitmapCore> m_iconFailed, m_iconDone;
    win::ui::ProgressCtrl m_barServer, m_barYouTube;
    CStateStatic m_CallNote;
    std::unique_ptr<CUploadBrowserDlg> m_pPage;
};
