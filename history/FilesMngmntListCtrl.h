// The list of the received files window: the file offers of the file-transfer history with their
// icon, sender, time, file names and total size. It follows the store and the senders it shows; rows
// hold a reference on their offer. GUI thread only.
#pragma once

#include "history/HistoryBaseListCtrl.h"
#include "model/BitmapCore.h"
#include "model/FilesMgr.h"
#include "runtime/Observer.h"

#include <string>

class CFilesMngmntListCtrl : public CHistoryBaseListCtrl,
                             public hist::CHistoryMgr<hist::CFilesMgr>::Events,
                             public CObserver {
public:
    static constexpr UINT kFileIcon = 9059, kFileInUseIcon = 9060, kDefaultPicture = 17011, kInUseOverlay = 2106;
    static constexpr COLORREF kInUseText = 0xC0C0C0;

    CFilesMngmntListCtrl();
    ~CFilesMngmntListCtrl() override;

    // The offer's file names joined by `separator`.
    static std::u16string FileNames(const hist::CFilesMgrEntry& offer, const std::u16string& separator);
    // The compare rule of a column: negative puts `a` first; rows without a sender come first by name.
    static int Compare(const hist::CFilesMgrEntry& a, const hist::CFilesMgrEntry& b, int column, int direction);

    hist::CFilesMgrEntry* GetEntry(int row) const;
    void ApplyColumnTexts();

    // ---- CHistoryBaseListCtrl ----
    void SetDefaultSortDirection(int column) override;
    void Fill() override;
    void Detach() override;
    void ReleaseItem(LPARAM itemData) override;
    CObjPtr<CGUIUsers> GetItemUsers(int row) override;
    void InsertColumns() override;
    void DrawItemContent(HDC dc, int row, const RECT& rect) override;
    std::u16string GetToolTipText(int row, int column) override;

    void OnHistoryChanged(int flag) override { CHistoryBaseListCtrl::OnHistoryChanged(flag != 0); }
    void OnNotify(CEvtBase* event) override;

private:
    BitmapCore m_File, m_FileInUse, m_Default, m_Overlay;
};
