// The list of the call history window: the calls of one kind of the call-history store (or all) with
// their kind icon, parties, start time and duration; missed calls not yet looked at in bold. It follows
// the store and the contacts it shows; rows hold a reference on their call. GUI thread only.
#pragma once

#include "history/HistoryBaseListCtrl.h"
#include "model/BitmapCore.h"
#include "model/VCMgr.h"
#include "runtime/Observer.h"

#include <string>

class CVCMngmntListCtrl : public CHistoryBaseListCtrl,
                          public hist::CHistoryMgr<hist::CVCMgr>::Events,
                          public CObserver {
public:
    // The views, in the selector's order.
    enum : int { kViewAll = 0, kViewIncoming = 1, kViewOutgoing = 2, kViewMissed = 3, kViews = 4 };
    static constexpr UINT kKindStrip = 9068, kSeveralPicture = 9067, kPhonePicture = 9614, kAppletPicture = 9673,
                          kDefaultPicture = 17011;

    CVCMngmntListCtrl();
    ~CVCMngmntListCtrl() override;

    static bool IsInView(int view, int kind);
    // The header of column 1 in a view (a message id).
    static std::u16string PartyHeader(int view);
    // The text a row's parties show (and sort by), and the tool tip of column 1.
    static std::u16string PartyText(const CGUIUsers* users);
    static std::u16string PartyToolTip(const CGUIUsers* users);
    // The compare rule of a column: negative puts `a` first; `direction` the list's.
    static int Compare(const hist::CVCMgrEntry& a, const hist::CVCMgrEntry& b, int column, int direction);

    hist::CVCMgrEntry* GetEntry(int row) const;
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
    BitmapCore m_Kinds, m_Several, m_Phone, m_Applet, m_Default;
};
