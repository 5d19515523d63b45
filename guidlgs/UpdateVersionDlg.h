// The "Check for update" window (module 26): compares the program's own version with the current and
// minimum versions the service announces, tells the user, and on Update downloads the installer and
// starts it once its signature verified (CDownloadVelmo). Mode 1 asks the service (GetInitialDetails2)
// and appears with the answer; mode 2 is the notice after a sign-in whose reply named a newer version:
// it takes the sign-in pane's kept version and address and appears after 5 seconds, unless the user
// switched the notices off ("CheckUpdate" of the User settings). Where no key can verify an installer,
// a newer version is offered as the website's download link in place of Update. A version below the
// minimum goes to the main window's forced upgrade instead. Modeless, created hidden; one at a time. GUI thread only.
#pragma once

#include "guidlgs/DownloadVelmo.h"
#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "platform/ui/ProgressCtrl.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CUpdateVersionDlg : public CVelmoBaseDlg, public CGuiNotifier, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 6151;
    static constexpr int kModule = 26;
    static constexpr UINT IDC_CLOSE = 6217, IDC_UPDATE = 6406, IDC_MY_VERSION = 6152, IDC_RESULT = 6311,
                          IDC_CLICK_UPDATE = 6407, IDC_DONT_NOTIFY = 6408, IDC_PROGRESS = 6410, IDC_STATUS = 6411,
                          IDC_SPARE = 6409, IDC_LINK_PLACE = 6153;
    static constexpr UINT kButtonStrip = 2017, kCheckStrip = 2154, kHeaderPicture = 6210, kFailureIcon = 6945;
    static constexpr UINT_PTR IDT_UPDATE_NOTICE = 8200;
    static constexpr UINT kNoticeDelayMs = 5000;
    static constexpr int kBodyWidth = 345, kBodyHeight = 177;
    static constexpr COLORREF kBodyColour = 0xF0F0F0;
    // The results: none yet, below the minimum, up to date, a newer version exists.
    static constexpr int kNoResult = -2, kBelowMinimum = -1, kUpToDate = 0, kNewerVersion = 1;
    // The modes: asked for by the user, the notice after a sign-in.
    static constexpr int kModeCheck = 1, kModeSignInNotice = 2;

    explicit CUpdateVersionDlg(int mode);
    ~CUpdateVersionDlg() override;

    // A second opening only replaces the mode.
    void SetMode(int mode) { m_nMode = mode; }
    int GetMode() const { return m_nMode; }

    // Asks the service (mode 1) or takes the sign-in pane's values (mode 2), then shows the result.
    void CallWebService();
    void DisplayResults();
    // The Update button: the installer's download.
    void StartDownload();
    void SetProgress(DWORD total, DWORD received);

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnLangChanged() override;

    int GetResult() const { return m_nResult; }
    const std::u16string& GetMyVersion() const { return m_strMyVersion; }
    const std::u16string& GetCurrentVersion() const { return m_strVerCur; }
    const std::u16string& GetPath() const { return m_strPath; }
    bool HasDownloadFailed() const { return m_bDownloadFailed; }
    // The website's download link is shown (and a click on it opens the page): after a failed download,
    // or in place of Update where no key can verify an installer.
    bool IsLinkShown() const { return m_bDownloadFailed || m_bWebsiteOnly; }
    const CDownloadVelmo& Download() const { return m_download; }
    CBtnEx& CloseButton() { return m_btnClose; }
    CBtnEx& UpdateButton() { return m_btnUpdate; }
    CStaticEx& ResultLabel() { return m_lblResult; }
    CCheckBoxMulti& DontNotifyBox() { return m_chkDontNotify; }
    win::ui::ProgressCtrl& Progress() { return m_progress; }
    // The failure link's rectangle in client coordinates.
    RECT LinkRect() const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter never closes the window.
    void OnOK() override {}
    void OnCloseButton();
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    void ApplyTexts();
    void InitLabels();
    void OnDownloadFinished();
    void OnDownloadFailed();
    RECT BodyRect(int left, int top, int width, int height) const;
    static DWORD ReadCheckUpdate();
    void WriteCheckUpdate() const;

    int m_nMode;
    int m_nResult = kNoResult;
    std::u16string m_strMyVersion;
    std::u16string m_strVerCur = u"0.0.0.0";
    std::u16string m_strPath;
    int m_nCheckUpdate = 1;
    bool m_bDownloadFailed = false;
    bool m_bWebsiteOnly = false;
    NetUsage m_usage;
    CDownloadVelmo m_download;

    CBtnEx m_btnClose, m_btnUpdate;
    CStaticEx m_lblMyVersion, m_lblResult, m_lblClickUpdate, m_lblSpare, m_lblLinkPlace;
    CCheckBoxMulti m_chkDontNotify;
    win::ui::ProgressCtrl m_progress;
    CStateStatic m_status;
    BitmapCore m_header, m_failureIcon;
};
