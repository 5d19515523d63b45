// The recorded calls window: the recorded-calls store in four views (local files, in process,
// uploading, uploaded) on the history frame, with the commands of each view: view, save as, rename,
// remove, upload (plain or to the video site), pause, resume and cancel uploads, retry a failed
// conversion, download a published recording, copy its address or embed code, open the recordings'
// folder. It keeps the store's list of published recordings current through the service and answers a
// command client that asked for an upload or for that list. Modeless; the main window opens it as
// module 12. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/StaticEx.h"
#include "history/HistoryBaseDlg.h"
#include "history/VCLRListCtrl.h"
#include "services/CmdClientReplies.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>
#include <vector>

class CVCLRMngmtDlg : public CHistoryBaseDlg<CVCLRListCtrl>, public SOAPUtils::CEvents {
public:
    enum : UINT {
        IDD = 9069,
        IDC_YOUTUBE = 9735, IDC_RETRY = 9099, IDC_CANCEL_UPLOAD = 9621, IDC_PAUSE = 9622, IDC_RESUME = 9623,
        IDC_DOWNLOAD = 9624, IDC_COPY_EMBED = 9662, IDC_COPY_URL = 9671, IDC_OPEN_FOLDER = 9077, IDC_HINT = 9078,
        IDC_EMBED = 9661, IDC_URL = 9672,
    };
    // The rows' menus and their commands.
    enum : UINT {
        IDR_MENU_LOCAL = 9091, IDR_MENU_UPLOADING = 9651, IDR_MENU_UPLOADED = 9652,
        IDM_RENAME = 9092, IDM_VIEW = 9093, IDM_SAVE_AS = 9094, IDM_REMOVE = 9095, IDM_REMOVE_PUBLISHED = 9657,
        IDM_UPLOAD = 9659, IDM_UPLOAD_YOUTUBE = 9737, IDM_PAUSE = 9653, IDM_RESUME = 9654, IDM_CANCEL = 9655,
        IDM_DOWNLOAD = 9656,
    };
    static constexpr int kKind = 12, kHelpTopic = 52;
    static constexpr int kPlayerModule = 36, kDownloadModule = 40, kUploadModule = 41;
    // The command client's pending action.
    enum PendingAction : int { kPendingNone = 0, kPendingUpload = 1, kPendingPublished = 3 };
    // The service's list: loaded, being asked for, failed.
    enum ServerListState : int { kServerLoaded = 0, kServerLoading = 1, kServerFailed = 2 };

    CVCLRMngmtDlg();
    ~CVCLRMngmtDlg() override;

    // The command client to answer (null for the user) and its action (kPendingUpload,
    // kPendingPublished); the client must outlive the window or be handed again.
    void SetClient(ICmdClientReplies* client, int action);
    // The window was made for a client: it works unseen and closes itself once the action is done.
    void MarkOpenedForClient() { m_bCloseWhenDone = true; }
    // The client's upload of the recording named `recordingId` (its name or file id), with the text
    // handed on to the upload window.
    void RequestApiUpload(const std::u16string& recordingId, const std::u16string& text);

    // ---- the frame's overridables ----
    int GetHelpTopic() const override { return kHelpTopic; }
    void ApplyOwnTexts() override;
    void InitOwnControls() override;
    void LayoutOwnControls() override;
    void UpdateButtons() override;
    void UpdateViewCounts() override;
    void OnBtnAction() override;
    void OnBtnNew() override { UploadRecording(false); }
    void OnBtnEdit() override;
    void OnBtnRemove() override;
    void OnItemRightClick() override;
    void FillViews() override;
    std::u16string GetViewHeading(int view) override { return GetViewTitle(view); }
    std::u16string GetViewTitle(int view) override;
    void UpdateNoItemsText() override;

    // ---- its own commands ----
    virtual void OnBtnRetry();
    virtual void OnBtnCancel();
    virtual void OnBtnPause();
    virtual void OnBtnResume();
    virtual void OnBtnDownload();
    void OnRename();
    void UploadRecording(bool toYouTube);
    void OnBtnOpenFolderClicked();
    void OnCopy(UINT id);
    void RequestPublishedFiles(bool showStatus);
    // Lays the window out for `view`: its controls, the list's height and the offsets below it.
    void LayoutForView(int view);
    // The retry link's span in the empty-list label: from the label's left + w1 + 34, w2 wide.
    void SetRetryLinkArea();

    // ---- the published list's replies ----
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    // ---- state, as the window shows it ----
    int GetServerListState() const { return m_nServerList; }
    int GetPendingAction() const { return m_nPendingAction; }
    bool IsYouTubeHidden() const { return m_bYouTubeHidden; }
    CBtnEx& GetOwnButton(UINT id);
    CEditMsg& GetEmbedField() { return m_edEmbed; }
    CEditMsg& GetUrlField() { return m_edUrl; }
    CStaticEx& GetHint() { return m_stHint; }
    // The first selected row's entry, or null.
    hist::CVCLRMgrEntry* FirstSelected() const;
    std::vector<hist::CVCLRMgrEntry*> SelectedEntries() const;
    // Switches to `view` (as a click on the selector does).
    void ShowView(int view);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnDraw(HDC dc) override;

private:
    // The sink of the removal request: its reply is the new published list.
    class CRemovePublished final : public SOAPUtils::CEvents {
    public:
        explicit CRemovePublished(CVCLRMngmtDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    private:
        CVCLRMngmtDlg& m_dlg;
    };

    LRESULT OnCreateOwn(WPARAM wParam, LPARAM lParam);
    void OnDestroyOwn();
    bool OnOwnCommand(UINT id);
    // Refills the view (the frame's switch to the current view), or only the state outside view 3.
    void RefreshAfterServer();
    void MessageBox(const std::u16string& text, const std::u16string& caption = u"Recorded files");
    void DrawFieldFrame(HDC dc, CEditMsg& field, CBtnEx& copy, const std::u16string& caption);
    hist::CVCLRMgrEntry* FindApiRecording() const;
    // Whether the main window is the application's main dialog.
    static bool HasMainDialog();

    CBtnEx m_btnYouTube, m_btnRetry, m_btnCancel, m_btnPause, m_btnResume, m_btnDownload, m_btnCopyEmbed, m_btnCopyUrl,
        m_btnOpenFolder;
    CStaticEx m_stHint;
    CEditMsg m_edEmbed, m_edUrl;
    CRemovePublished m_RemovePublished{*this};
    NetUsage m_usagePublished, m_usageRemove;

    int m_nServerList = kServerLoaded;
    bool m_bYouTubeHidden = true;
    ICmdClientReplies* m_pClient = nullptr;
    int m_nPendingAction = kPendingNone;
    std::u16string m_sApiRecording, m_sApiText;
    bool m_bCloseWhenDone = false;
    bool m_bShownFields = false;
};
