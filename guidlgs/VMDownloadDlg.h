// The download window of one received video message: it fetches the message file (from the service,
// or for a buddy's message from its direct address), shows the progress, marks the message watched
// on the service and has the main window open it. A failed or cancelled download leaves no file. The
// main window opens it as module 16. GUI thread only.
#pragma once

#include "guidlgs/TransferDlg.h"
#include "guiutils/StaticEx.h"
#include "model/GUIUserPic.h"
#include "model/TransferFileMgrEx.h"
#include "model/VODMgr.h"
#include "platform/ui/ProgressCtrl.h"
#include "services/Downloads.h"
#include "services/HttpEng.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

inline constexpr UINT IDC_VMDL_STATUS = 6058, IDC_VMDL_BAR = 6059, IDC_VMDL_SIZES = 6060, IDC_VMDL_FROM = 6435,
                      IDC_VMDL_SUBJECT = 6436;

class CVMDownloadDlg : public CTransferDlg, public SOAPUtils::CEvents, public CNetProgress {
public:
    static constexpr UINT IDD = 6057;
    static constexpr int kModule = 16;
    static constexpr int kWidth = 394, kBodyHeight = 188;

    explicit CVMDownloadDlg(hist::CVODMgrEntry* entry, win::ui::Window* parent = nullptr);
    ~CVMDownloadDlg() override;

    // The modeless window, not shown; FALSE when it could not be made.
    BOOL Create();
    // Begins the transfer. 1.
    int StartDownload();
    // The sender and subject lines.
    void SetParams();

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnProgress(DWORD received, DWORD total) override;

    void CreateControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void OnDraw(HDC dc) override;

    // The text a failure shows: 404 from the service, a full disk, anything else.
    static std::u16string FailureText(SYSUtils::IErrorInfoEx* error);

    // What the window holds (for the main window and its tests).
    hist::CVODMgrEntry* GetEntry() const { return m_pEntry.Get(); }
    bool IsBuddy() const { return m_bBuddy; }
    bool IsFailed() const { return m_bFailed; }
    bool IsFinished() const { return m_bFinished; }
    bool IsReplyReceived() const { return m_bReplyReceived; }
    int GetPos() { return m_Bar.GetPos(); }
    std::u16string GetSizes() { return m_Sizes.GetWindowText(); }
    std::u16string GetFromLine() { return m_From.GetWindowText(); }
    std::u16string GetSubjectLine() { return m_Subject.GetWindowText(); }
    HANDLE GetAbortEvent() const { return m_hAbort; }
    const CGUIUserPic& SenderPicture() const { return m_Picture; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnUrlDownloadEvent(WPARAM code, LPARAM value);
    void OnCancelButton();

private:
    void ShowProgress(ULONGLONG received, ULONGLONG total);
    void OnDownloadFinished();
    void ShowFailure(const std::u16string& text);
    void ReleaseStream();

    hist::DynObjPtr<hist::CVODMgrEntry> m_pEntry;
    bool m_bBuddy = false;
    bool m_bEmailOnly = false;
    bool m_bFailed = false, m_bReplyReceived = false, m_bFinished = false;
    CTransferFileMgrEx m_Downloader;
    HANDLE m_hAbort = nullptr;
    ComPtr<WEBUtils::IStreamFileAutoDelete> m_pStream;
    NetUsage m_usage;
    CStaticEx m_Status, m_Sizes, m_From, m_Subject;
    win::ui::ProgressCtrl m_Bar;
    CGUIUserPic m_Picture;
};
