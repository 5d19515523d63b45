// The "New Velmo release" window, run modally over the disabled main window when this version is
// below the oldest the service accepts: Upgrade downloads the installer and starts it once its
// signature verified (CDownloadVelmo), Cancel ends the dialog; Escape and Enter do nothing. After a
// failed download Upgrade stays disabled and the website link is offered; where no key can verify an
// installer, the link is offered at once in place of Upgrade. GUI thread only.
#pragma once

#include "guidlgs/DownloadVelmo.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "platform/ui/ProgressCtrl.h"

#include <string>

class CUpgradeVersionDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6412;
    static constexpr UINT IDC_CANCEL_UPGRADE = 6413, IDC_UPGRADE = 6414, IDC_PROGRESS = 6418;
    static constexpr UINT kButtonStrip = 6943, kHeaderPicture = 6415, kFailureIcon = 6945;
    static constexpr int kBodyWidth = 406, kBodyHeight = 255, kStripCell = 26;
    static constexpr COLORREF kBodyColour = 0xF0F0F0;

    // `version` the announced version (kept, not shown); `path` the installer's base address.
    CUpgradeVersionDlg(win::ui::Window* parent, std::u16string version, std::u16string path);
    ~CUpgradeVersionDlg() override;

    void StartDownload();
    void OnLangChanged() override;

    const std::u16string& GetVersion() const { return m_strVersion; }
    const std::u16string& GetPath() const { return m_strPath; }
    bool IsDownloading() const { return m_bDownloading; }
    bool HasDownloadFailed() const { return m_bDownloadFailed; }
    // The website's download link is shown (and a click on it opens the page): after a failed download,
    // or in place of Upgrade where no key can verify an installer.
    bool IsLinkShown() const { return m_bDownloadFailed || m_bWebsiteOnly; }
    const CDownloadVelmo& Download() const { return m_download; }
    CBtnEx& UpgradeButton() { return m_btnUpgrade; }
    CBtnEx& CancelButton() { return m_btnCancel; }
    win::ui::ProgressCtrl& Progress() { return m_progress; }
    // The failure link's area in client coordinates: as wide as the link text shown.
    RECT LinkRect();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Neither Enter nor Escape ends the dialog: only Cancel and the caption's close do.
    void OnOK() override {}
    void OnCancel() override {}
    void OnCancelButton();
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    void ApplyTexts();
    void OnProgress(DWORD received, DWORD total);
    RECT BodyRect(int left, int top, int right, int bottom) const;

    std::u16string m_strVersion;
    std::u16string m_strPath;
    bool m_bDownloading = false;
    bool m_bDownloadFailed = false;
    bool m_bWebsiteOnly = false;
    CDownloadVelmo m_download;
    CBtnEx m_btnCancel, m_btnUpgrade;
    win::ui::ProgressCtrl m_progress;
    BitmapCore m_header, m_failureIcon;
};
