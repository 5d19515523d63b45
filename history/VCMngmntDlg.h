// The call history window: all, incoming, outgoing and missed calls of the signed-in user. A call's
// single party is called back, calls are removed, and the contact menu of their parties shown. The
// window acknowledges missed calls: looking at the missed calls clears the store's unseen marks, and
// they stay in bold until the user leaves the views that show them or closes the window. The main
// window opens it as module 11 on the Missed view; the object deletes itself after its window is gone.
// GUI thread only.
#pragma once

#include "history/HistoryBaseDlg.h"
#include "history/VCMngmntListCtrl.h"

class CVCMngmntDlg : public CHistoryBaseDlg<CVCMngmntListCtrl> {
public:
    enum : UINT { IDD = 9061 };
    static constexpr int kKind = 11, kHelpTopic = 41, kListHeight = 292;
    static constexpr UINT kHeaderStrip = 9063, kSelectorIcons = 9064, kActionImage = 9065, kRemoveImage = 9066;
    // The Action text is drawn smaller and moved right when it is wider than this in Tahoma 11.
    static constexpr int kActionTextMaxWidth = 140;

    CVCMngmntDlg();
    ~CVCMngmntDlg() override;

    // ---- the frame's operations ----
    void FillViews() override;
    std::u16string GetViewHeading(int view) override;
    std::u16string GetViewTitle(int view) override;
    void UpdateViewCounts() override;
    void InitOwnControls() override;
    void ApplyOwnTexts() override;
    void UpdateButtons() override;
    void OnViewChanging(int oldView, int newView) override;
    void OnBtnAction() override;
    void OnBtnRemove() override;
    void OnItemRightClick() override;
    int GetHelpTopic() const override { return kHelpTopic; }

    bool AreMarksPending() const { return m_bMarksPending; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Whether a single party can be called now: a phone contact, present, or reachable by a push.
    static bool IsCallable(CGUIUser& contact);
    void ShowCallBox(const std::u16string& text);

    bool m_bMarksPending = false;
};
