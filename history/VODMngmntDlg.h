// The video messages window: the received, sent, outbox and draft video messages of the signed-in
// user. A message is opened (played, or downloaded when its file is not here yet), an outbox message
// sent, messages removed (an unwatched received one is reported watched to the service), and the
// contact menu of their parties shown; in the Received view a box leads to the e-mail settings. The
// main window opens it as module 10; the object deletes itself after its window is gone. GUI thread
// only.
#pragma once

#include "guiutils/StateStatic.h"
#include "history/HistoryBaseDlg.h"
#include "history/VODMngmntListCtrl.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <deque>
#include <memory>

class CVODMngmntDlg : public CHistoryBaseDlg<CVODMngmntListCtrl> {
public:
    enum : UINT { IDD = 9096, IDC_INFO_ICON = 9090 };
    static constexpr int kKind = 10, kHelpTopic = 42, kSettingsPage = 4, kEmailSettingsPage = 12;
    static constexpr UINT kHeaderStrip = 9086, kSelectorIcons = 9087, kSettingsImage = 9084, kOpenImage = 9081,
                          kSendImage = 9083, kRemoveImage = 9082, kInfoPicture = 17012;
    static constexpr COLORREF kLinkColour = 0xD39834, kInfoBack = 0xF7F3EE, kInfoFrame = 0xDBD5D5;
    // The modules the window opens a message with.
    static constexpr int kModuleView = 2, kModuleSend = 6, kModuleDownload = 16;

    CVODMngmntDlg();
    ~CVODMngmntDlg() override;

    // ---- the frame's operations ----
    void FillViews() override;
    std::u16string GetViewHeading(int view) override;
    std::u16string GetViewTitle(int view) override;
    void UpdateViewCounts() override;
    void InitOwnControls() override;
    void LayoutOwnControls() override;
    void ApplyOwnTexts() override;
    void UpdateButtons() override;
    void OnViewChanging(int oldView, int newView) override;
    void OnBtnAction() override;
    void OnBtnEdit() override;
    void OnBtnRemove() override;
    void OnItemRightClick() override;
    int GetHelpTopic() const override { return kHelpTopic; }

    CStaticPNG& GetInfoIcon() { return m_InfoIcon; }
    // The "E-mail settings" link, in window coordinates.
    RECT GetLinkRect() const { return m_rcLink; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnDraw(HDC dc) override;

private:
    // The reply sink of the watched reports: the answer does not matter.
    class CSoapSetWatched final : public SOAPUtils::CEvents {
    public:
        void OnSoapRes(NETUtils::IXmlNamedNode*) override {}
        void OnWebErr(SYSUtils::IErrorInfoEx*) override {}
    };

    hist::CVODMgrEntry* FirstSelected();
    void ReportWatched(const std::u16string& id);
    bool OverLink(POINT client) const;

    CStaticPNG m_InfoIcon;
    std::u16string m_strLink;
    RECT m_rcLink{};
    CSoapSetWatched m_soapSetWatched;
    // One token a report, so that a second removal does not abort the first report; all are aborted
    // when the window goes.
    std::deque<std::unique_ptr<NetUsage>> m_reports;
};
