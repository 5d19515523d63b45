// The receiving window of one received-files offer: it shows the sender, the subject and the
// received-files folder, and one row per offered file (CDownloadInfoDlg) in a scrolling list; every
// row downloads its file at once. When every file arrived the button reads "Close" and closing takes
// the offer out of the file history; an offer with a file that did not arrive stays there. While the
// window is open the offer holds the file history loaded. GUI thread only.
#pragma once

#include "guidlgs/DownloadInfoDlg.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ScrollDialog.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/FilesMgr.h"
#include "model/GUIUserPic.h"
#include "platform/ui/ToolTip.h"

#include <memory>
#include <string>
#include <vector>

class CDownloadDlg;

inline constexpr UINT IDC_DOWNLOAD_BUTTON = 6062;
inline constexpr UINT IDC_DOWNLOAD_FROM = 6063;
inline constexpr UINT IDC_DOWNLOAD_SUBJECT = 6064;
inline constexpr UINT IDC_DOWNLOAD_FOLDER = 6065;
inline constexpr UINT IDC_DOWNLOAD_FOLDER_LABEL = 6403;

// The rows of the receiving window, 37 pixels each on white.
class CDownloadFileScrollDlg : public CScrollDialog {
public:
    static constexpr UINT IDD = 6049;
    static constexpr int kRowWidth = 380, kRowHeight = 37;

    explicit CDownloadFileScrollDlg(CDownloadDlg* owner);
    ~CDownloadFileScrollDlg() override;

    BOOL Create();
    void SetEntry(hist::CFilesMgrEntry* entry) { m_pEntry = hist::DynObjPtr<hist::CFilesMgrEntry>(entry); }
    // A row for one file, started at once, below the others.
    void AddFile(const std::u16string& wid, const std::u16string& name, const std::u16string& folder, ULONGLONG size);
    // Whether the receiving window may close: asks while a row still downloads for a signed-in user.
    bool CloseOK();

    // Read and counted by the rows.
    CDownloadDlg* GetOwner() const { return m_pOwner; }
    size_t GetRowCount() const { return m_Rows.size(); }
    CDownloadInfoDlg* GetRow(size_t i) const { return i < m_Rows.size() ? m_Rows[i].get() : nullptr; }
    UINT m_nArrived = 0;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Escape asks the receiving window to close.
    void OnCancel() override;
    LRESULT OnEraseBkgnd(HDC dc);
    // The rows go (a file still being written goes with its row); the hold on the file history is
    // given back; an offer whose files all arrived leaves the history.
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    CDownloadDlg* m_pOwner;
    hist::DynObjPtr<hist::CFilesMgrEntry> m_pEntry;
    std::vector<std::unique_ptr<CDownloadInfoDlg>> m_Rows;
};

class CDownloadDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6061;
    static constexpr int kModule = 15;
    static constexpr int kWidth = 423, kHeight = 318;
    static constexpr int kHelpTopic = 43;
    static constexpr int kStripCell = 14;
    static constexpr UINT kHeaderPicture = 6433, kButtonStrip = 2017;

    explicit CDownloadDlg(hist::CFilesMgrEntry* entry, win::ui::Window* parent = nullptr);
    ~CDownloadDlg() override;

    // The window, placed in the work area's size and shown.
    BOOL Create();
    std::u16string GetFileId() const { return m_pEntry ? m_pEntry->m_sId : std::u16string(); }
    // Every row arrived: "Close", and the window comes to the front.
    void OnAllDownloaded();

    hist::CFilesMgrEntry* GetEntry() const { return m_pEntry.Get(); }
    CDownloadFileScrollDlg& FileList() { return m_List; }
    CBtnEx& Button() { return m_btnClose; }
    CStaticEx& SenderLine() { return m_From; }
    CStaticEx& SubjectLine() { return m_Subject; }
    CStaticEx& FolderLink() { return m_Folder; }
    CStaticEx& FolderLabel() { return m_FolderLabel; }
    const std::u16string& GetTitle() const { return m_sTitle; }
    const std::u16string& GetFolder() const { return m_sFolder; }
    const std::u16string& GetSubject() const { return m_sSubject; }
    win::ui::ToolTipCtrl& ToolTip() { return m_Tip; }
    bool IsFolderHover() const { return m_bFolderHover; }
    // The hot areas (window coordinates): the link and the subject cut to their texts.
    QRect FolderHotArea() const;
    QRect SubjectHotArea() const;
    // Whether the window is being closed through its caption icon.
    bool IsClosingByIcon() const { return m_bClosing != FALSE; }

    void OnLangChanged() override;
    int GetHelpTopic() const override { return kHelpTopic; }
    void OnDraw(HDC dc) override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void OnButton();
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);

private:
    void SetTexts();
    void Layout();
    void SetParams();
    // The texts that follow the catalogue and the offer.
    void SetOfferTexts();

    hist::DynObjPtr<hist::CFilesMgrEntry> m_pEntry;
    CBtnEx m_btnClose;
    CStaticEx m_From;
    CStaticEx m_Subject;
    CStaticEx m_Folder;
    CStaticEx m_FolderLabel;
    BitmapCore m_Header;
    CDownloadFileScrollDlg m_List{this};
    std::u16string m_sTitle;
    UINT m_nFiles = 0;
    std::u16string m_sTotalSize;
    std::u16string m_sFolder;
    std::u16string m_sSubject;
    CGUIUserPic m_Picture;
    win::ui::ToolTipCtrl m_Tip;
    bool m_bFolderHover = false;
    SIZE m_FolderText{};
    SIZE m_SubjectText{};
    bool m_bParamsSet = false;
};
