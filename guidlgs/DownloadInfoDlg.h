// One row of the receiving window: it downloads one offered file from the file service into the
// received-files folder and shows it, with the file's icon and name, while downloading a progress bar
// with the transferred and total sizes, afterwards "Download completed" or "Download failed" and, for
// an arrived file, an "Open" link. A file that does not arrive whole is deleted; an arrived one stays.
// GUI thread only; the request runs on the shared web worker.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "model/BitmapCore.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"
#include "services/Downloads.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CDownloadFileScrollDlg;

inline constexpr UINT IDC_DINFO_SIZE = 6055;
inline constexpr UINT IDC_DINFO_PROGRESS = 6056;
inline constexpr UINT IDC_DINFO_DOWNLOADING = 6054;
inline constexpr UINT IDC_DINFO_STATE = 6066;
inline constexpr UINT IDC_DINFO_NAME = 6067;

class CDownloadInfoDlg : public win::ui::Dialog,
                         public CGuiNotifier,
                         public SOAPUtils::CEvents,
                         public CNetProgress {
public:
    static constexpr UINT IDD = 6050;
    static constexpr int kWidth = 380, kHeight = 39;
    enum State { kNotStarted = 0, kDownloading = 1, kCompleted = 2, kFailed = 3 };
    // SetState's kinds.
    enum Kind { kShowProgress = 0, kShowFailed = 1, kShowCompleted = 2 };
    static constexpr UINT kFailedIcon = 6945, kCompletedIcon = 2049;
    static constexpr COLORREF kFailedBack = 0xE8FFFF, kFailedText = 0x000099, kCompletedBack = 0xF7FDF7;
    static constexpr RECT kLinkRect{316, 11, 356, 26};

    explicit CDownloadInfoDlg(CDownloadFileScrollDlg* list);
    ~CDownloadInfoDlg() override;

    // The row as a child of its list.
    BOOL Create();
    // Starts the download of the file `wid` offered as `name` of `size` bytes into `folder`.
    void Start(const std::u16string& wid, const std::u16string& name, const std::u16string& folder, ULONGLONG size);

    int GetState() const { return m_nState; }
    const std::u16string& GetFileName() const { return m_sFileName; }
    // The file being written or written; empty when none was made.
    std::u16string GetTargetPath() const { return m_sTargetPath; }
    // The name the row shows: the saved file's once it is made (it can differ from the offered one),
    // else the offered name. Its tip is the saved file's full path.
    std::u16string ShownName() const;
    std::u16string NameTip() const { return m_sTargetPath.empty() ? m_sFileName : m_sTargetPath; }
    CStaticEx& SizeText() { return m_Size; }
    CStaticEx& NameText() { return m_Name; }
    CStateStatic& StateLine() { return m_StateLine; }
    win::ui::ProgressCtrl& ProgressBar() { return m_Progress; }

    void SetProgress(DWORD total, DWORD transferred);
    void SetState(int kind);

    // The web request's sinks (GUI thread).
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    // Ignored once the download ended.
    void OnProgress(DWORD done, DWORD total) override;
    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonDown(UINT flags, POINT point);

private:
    void RefreshTexts();
    void Layout();
    void SetStyles();
    void ShowStateControls(int kind);
    // "Open": the virus warning unless the user turned it off, then the desktop's program for the file.
    void OpenArrivedFile();

    CDownloadFileScrollDlg* m_pList;
    CStaticEx m_Size;
    win::ui::ProgressCtrl m_Progress;
    CStaticEx m_Downloading;
    CStateStatic m_StateLine;
    CStaticEx m_Name;
    std::u16string m_sFileName;
    ULONGLONG m_nSize = 0;
    BitmapCore m_Icon;
    ComPtr<WEBUtils::IStreamFileAutoDelete> m_pFile;
    std::u16string m_sTargetPath;
    NetUsage m_usage;
    win::ui::ToolTipCtrl m_Tip;
    bool m_bToolShown = false;
    int m_nState = kNotStarted;
};
