// The list of the recorded calls window: the recorded calls of the store in one of four views (local
// files, in process, uploading, uploaded), a state picture, a two-line file cell, date, duration and
// participants, sortable by every column. It follows the store's changes and its rows' participants'
// changes, and asks its window for the service's list when the store marks it stale. GUI thread only.
#pragma once

#include "history/HistoryBaseListCtrl.h"
#include "model/BitmapCore.h"
#include "model/VCLRMgr.h"
#include "runtime/Observer.h"

#include <string>

class CVCLRListCtrl : public CHistoryBaseListCtrl,
                      public hist::CHistoryMgr<hist::CVCLRMgr>::Events,
                      public CObserver {
public:
    enum View : int { kViewLocal = 0, kViewInProcess = 1, kViewUploading = 2, kViewUploaded = 3 };
    // The state pictures: seven frames of 36 x 32 side by side.
    static constexpr UINT kStateStrip = 9079;
    static constexpr int kStateFrames = 7, kFrameWidth = 36, kFrameHeight = 32;
    static constexpr COLORREF kOpenInPlayer = 0xC0C0C0, kNotConverted = 0xAAAAAA;

    CVCLRListCtrl();
    ~CVCLRListCtrl() override;

    // ---- the list base ----
    void SetDefaultSortDirection(int column) override;
    void DrawItemContent(HDC dc, int row, const RECT& rect) override;
    std::u16string GetToolTipText(int row, int column) override;
    void Fill() override;
    void Detach() override;
    void ReleaseItem(LPARAM itemData) override;
    void InsertColumns() override;
    // F2 goes to the window, whose key translation decides whether it renames.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The store changed.
    void OnHistoryChanged(int flag) override { CHistoryBaseListCtrl::OnHistoryChanged(flag == 1); }
    // A participant changed: the first row showing it is repainted.
    void OnNotify(CEvtBase* event) override;

    // Whether `entry` belongs to `view`.
    static bool IsInView(const hist::CVCLRMgrEntry* entry, int view);
    // The frame of the state strip for the entry in the current view, 0-6.
    int GetStateImageIndex(const hist::CVCLRMgrEntry* entry) const;
    // The server's name in the uploading and uploaded views, the local name in the others.
    std::u16string GetShownName(const hist::CVCLRMgrEntry* entry) const;
    static std::u16string BuildParticipantsText(const hist::CVCLRMgrEntry* entry);
    static std::u16string BuildParticipantsToolTip(const hist::CVCLRMgrEntry* entry);
    static int CompareItems(LPARAM a, LPARAM b, LPARAM list);

    // The row's entry (the row keeps its reference), or null.
    hist::CVCLRMgrEntry* GetEntry(int row) const;
    int GetLastFilledView() const { return m_nLastView; }
    bool IsLinked() const { return m_pStore != nullptr; }

protected:
    // Repaints one row (LVM_REDRAWITEMS for it).
    virtual void RedrawRow(int row) { RedrawItems(row, row); }

private:
    // Attaches or detaches the list's observer to each participant of the entry.
    void WatchParticipants(hist::CVCLRMgrEntry* entry, bool watch);

    BitmapCore m_States;
    hist::CVCLRMgr* m_pStore = nullptr; // held while linked
    int m_nLastView = -1;
};
