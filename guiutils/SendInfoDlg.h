// The progress strip of the upload windows (files, logs): two captions over a progress bar while
// sending, then a result line with an icon in a rounded frame. After a failure a "Retry" link beside
// the result line takes the strip back to progress and tells the parent (WM_TRANSFER_RETRY).
// GUI thread only.
#pragma once

#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/Window.h"

class CSendInfoDlg : public win::ui::Dialog {
public:
    static constexpr UINT IDD = 2038;
    static constexpr UINT kHiddenCaptionId = 2040, kResultId = 2041, kLeftCaptionId = 2042, kRightCaptionId = 2043,
                          kProgressId = 2046;
    static constexpr UINT kFailedIcon = 6945, kCompletedIcon = 2049, kNoLogsIcon = 2051;
    static constexpr COLORREF kBack = 0xF0F0F0, kFrame = 0xDBD5D5, kLink = 0xFF9900;
    static constexpr COLORREF kFailedBack = 0xE8FFFF, kFailedText = 0x000099, kCompletedBack = 0xF7FDF7;
    enum State { kProgress = 0, kFailed = 1, kCompleted = 2, kNoLogs = 3 };

    explicit CSendInfoDlg(win::ui::Window* parent = nullptr);
    ~CSendInfoDlg() override;

    // The strip as a child of its parent window, at the parent's top left.
    BOOL Create(win::ui::Window* parent);

    // The bar at done / total and the right caption at its percentage; nothing for a total of 0.
    void SetProgress(UINT total, UINT done);
    // Switches between progress (0) and a result (1 failed, 2 completed, 3 no log files).
    void SetResult(int state);

    int GetState() const { return m_nState; }
    bool IsRetryShown() const { return m_bRetry; }
    const RECT& GetRetryRect() const { return m_rcRetry; }
    CStaticEx& LeftCaption() { return m_LeftCaption; }
    CStaticEx& RightCaption() { return m_RightCaption; }
    win::ui::ProgressCtrl& Progress() { return m_Progress; }
    CStateStatic& ResultLine() { return m_Result; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // The strip is a pane of its window: Enter and Escape do not end it.
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonDown(UINT flags, POINT point);

private:
    // Captions and bar shown, result line hidden (true), or the other way round.
    void ShowProgress(bool progress);
    // The captions' own background and alignment.
    void StyleCaptions();
    COLORREF StateColour() const { return m_nState == kFailed || m_nState == kNoLogs ? kFailedBack : kCompletedBack; }

    CStaticEx m_HiddenCaption;
    CStateStatic m_Result;
    CStaticEx m_LeftCaption;
    CStaticEx m_RightCaption;
    win::ui::ProgressCtrl m_Progress;
    RECT m_rcRetry{};
    bool m_bRetry = false;
    int m_nState = kProgress;
};
