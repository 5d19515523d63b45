// The list of the video messages window: the messages of one state group of the video-message store
// (received, sent, outbox, draft) with their status icon, parties, time, subject and size. It follows
// the store and the contacts it shows; rows hold a reference on their message. GUI thread only.
#pragma once

#include "history/HistoryBaseListCtrl.h"
#include "model/BitmapCore.h"
#include "model/VODMgr.h"
#include "runtime/Observer.h"

#include <string>

class CVODMngmntListCtrl : public CHistoryBaseListCtrl,
                           public hist::CHistoryMgr<hist::CVODMgr>::Events,
                           public CObserver {
public:
    // The views, in the selector's order.
    enum : int { kViewReceived = 0, kViewSent = 1, kViewOutbox = 2, kViewDraft = 3, kViews = 4 };
    static constexpr UINT kStatusStrip = 9089, kDefaultPicture = 17011, kSeveralPicture = 9067,
                          kEmailPicture = 9088, kYouTubePicture = 16118, kBuddyPicture = 16178;
    static constexpr int kStatusFrameWidth = 36;
    static constexpr COLORREF kInUseText = 0xC0C0C0;

    CVODMngmntListCtrl();
    ~CVODMngmntListCtrl() override;

    // Whether a message belongs to a view.
    static bool IsInView(int view, int state);
    // The headers of columns 1 and 2 in a view (message ids).
    static std::u16string PartyHeader(int view);
    static std::u16string TimeHeader(int view);
    // The frame of the status strip a message shows.
    static int StatusFrame(const hist::CVODMgrEntry& message);
    // The compare rule of a column: negative puts `a` first; `direction` the list's.
    static int Compare(const hist::CVODMgrEntry& a, const hist::CVODMgrEntry& b, int column, int direction);
    // The names a party list shows (phone contacts by id), joined by `separator`.
    static std::u16string PartyNames(const CGUIUsers* users, const std::u16string& separator);

    hist::CVODMgrEntry* GetEntry(int row) const;
    // Sets the headers of columns 1-4 for the current view.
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
    void LoadPictures();

    BitmapCore m_Status, m_Default, m_Several, m_Email, m_YouTube, m_Buddy;
};
