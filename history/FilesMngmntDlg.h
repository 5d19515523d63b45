// The received files window: the file offers contacts sent to the signed-in user. The files of an
// offer are downloaded in its receiving window, offers removed (the files on disk stay), the folder of
// received files opened and the contact menu of the senders shown. The main window opens it as module
// 14; the object deletes itself after its window is gone. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "history/FilesMngmntListCtrl.h"
#include "history/HistoryBaseDlg.h"

class CFilesMngmntDlg : public CHistoryBaseDlg<CFilesMngmntListCtrl> {
public:
    enum : UINT { IDD = 9056, IDC_OPEN_FOLDER = 9057 };
    static constexpr int kKind = 14, kHelpTopic = 43, kSettingsPage = 3, kListHeight = 220;
    static constexpr int kDownloadModule = 15;
    static constexpr UINT kHeaderStrip = 9051, kSelectorIcons = 9052, kSettingsImage = 9084, kDownloadImage = 9054,
                          kRemoveImage = 9055, kOpenFolderImage = 9058, kInfoPicture = 17012;
    static constexpr COLORREF kInfoBack = 0xF7F3EE, kInfoFrame = 0xD1C9C8;
    // The folder line is wrapped into a box when it is this wide or wider.
    static constexpr int kFolderLineWrapWidth = 316;

    CFilesMngmntDlg();
    ~CFilesMngmntDlg() override;

    // ---- the frame's operations ----
    void FillViews() override;
    std::u16string GetViewHeading(int view) override;
    std::u16string GetViewTitle(int view) override;
    void InitOwnControls() override;
    void LayoutOwnControls() override;
    void ApplyOwnTexts() override;
    void UpdateButtons() override;
    void OnBtnAction() override;
    void OnBtnRemove() override;
    void OnItemRightClick() override;
    int GetHelpTopic() const override { return kHelpTopic; }

    CBtnEx& GetOpenFolder() { return m_btnOpenFolder; }
    // Where the "Click 'Open folder' to view the files." line goes for its width, in body coordinates
    // from the body's origin (L, T), and whether it is wrapped.
    static RECT FolderLineRect(int L, int T, SIZE measured, bool* wrapped);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnDraw(HDC dc) override;

private:
    void OnOpenFolder();

    CBtnEx m_btnOpenFolder;
};
