// The contact pane of the main window, over the main window's client area below its menu bar, shown
// while signed in: the own user's header (the own picture, which opens the own-picture menu, and the
// own presence, which opens the own-presence menu), the contact-list panel of the main list (its
// contact tree, quick-find box, tabs and dialer) below it, the alert counts of its alert buttons and
// the own user's status line.
#pragma once

#include "guiutils/MenuBtn.h"
#include "guiutils/PaneDlg.h"
#include "model/GUIUsers.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/GroupTree.h"
#include "rosterui/IMControllerEx.h"

#include <functional>
#include <memory>
#include <string>

class CIMMainDlg : public CPaneDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 101;
    using CPaneDlg::CPaneDlg;
    ~CIMMainDlg() override;

    // Whether the side panel is open, and whether the banner column shows (both widen the main
    // window's minimum).
    bool m_bSidePanelOpen = false;
    bool m_bBannerShown = false;
    // Whether the pane's embedded web banner is set up (it takes the banner column's width).
    bool m_bWebBannerInitialised = false;

    // The side panel: a web page over the pane's right-hand kSidePanelWidth pixels, the contact list
    // left of it. Opening takes the page (a child window of the pane, loading already) in place of an
    // earlier one; closing moves the page to zero size and lays the pane out again. Both set the flag.
    static constexpr int kSidePanelWidth = 509;
    void OpenSidePanel(std::unique_ptr<win::ui::Window> page);
    void CloseSidePanel();
    win::ui::Window* SidePanelPage() const { return m_pSidePanel.get(); }
    // Places the contact list and the side panel for the pane's size.
    void Relayout();
    // The banner column shows again once the main window was widened for it; when it goes (UnInitWB),
    // `onBannerClosed` lets the main window give its width back.
    void ShowBannerParts();
    std::function<void()> onBannerClosed;

    // Shows the pane's contents again (the view, and the controls with `controls`).
    void RefreshView(BOOL view, BOOL controls);
    // How often the view was refreshed.
    int m_nRefreshes = 0;
    // The pane's controls after a change of the sign-in state or the language.
    void UpdateControls();

    // A positive "RegistrationCount" of Software\Velmo\Main is lowered by one (and logged); any
    // other value stays.
    void SetRegisrationCount();

    // The contact-list panel of the main list (null before the pane's window is made) and its tree,
    // whose selection the main window's contact commands act on.
    CBuddyListDlg* BuddyList() const { return m_pBuddyList.get(); }
    CGroupTree* m_pTree = nullptr;
    // The users a contact command acts on: the tree's selection when the selection source is the
    // contact list (62) or a menu button (59), else a copy of the list the main window stored. A
    // collection for the caller, empty when there is no selection.
    CObjPtr<CGUIUsers> GetSelectedUsers(int source, const CGUIUsers* stored) const
    {
        if (source == 62 || source == 59)
            return m_pTree ? m_pTree->GetUsersOfItems(m_pTree->m_selection) : CObjPtr<CGUIUsers>(new CGUIUsers);
        return stored ? stored->Clone() : CObjPtr<CGUIUsers>();
    }

    // The alert controller with the numbers of the alert buttons: kind 0 calls, 1 video messages, 2
    // received files; other kinds change nothing.
    CIMControllerEx& Controller() { return m_controller; }
    void SetAlertCount(int kind, int count) { m_controller.SetAlertCount(kind, count); }
    int GetAlertCount(int kind) const { return m_controller.GetAlertCount(kind); }
    // The personal video-room button.
    void OnBtnParlor();
    // The embedded web banner and its two banner windows go.
    void UnInitWB();
    // The own user's status line and header.
    void SetStatusText(const std::u16string& text) { m_strStatusText = text; }
    const std::u16string& GetStatusText() const { return m_strStatusText; }
    // The header shows the own picture and presence as they are now.
    void RefreshOwnUserHeader();
    int m_nHeaderRefreshes = 0;
    // The header's two menu buttons and the menus they open.
    static constexpr int kHeaderHeight = 40;
    static constexpr UINT IDC_OWN_PICTURE = 16401, IDC_OWN_STATUS = 16402;
    static constexpr UINT kMenuOwnPicture = 214, kMenuOwnStatus = 199;
    CMenuBtn& OwnPictureButton() { return m_btnPicture; }
    CMenuBtn& OwnStatusButton() { return m_btnStatus; }
    // The prompt the status line shows while the own status text is empty.
    void SetStatusPrompt(const std::u16string& text) { m_strStatusPrompt = text; }
    const std::u16string& GetStatusPrompt() const { return m_strStatusPrompt; }
    // The own status button, disabled while the main window runs a modal question about the status.
    void EnableStatusButton(bool enabled)
    {
        m_bStatusButtonEnabled = enabled;
        m_btnStatus.setEnabled(enabled);
    }
    bool IsStatusButtonEnabled() const { return m_bStatusButtonEnabled; }

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT kind, int cx, int cy);

private:
    // The header's picture and presence as they are now.
    void ShowOwnUser();
    // The own picture, drawn over the whole button.
    class OwnPictureBtn : public CMenuBtn {
    protected:
        void DrawButton(HDC dc) override;
    };

    OwnPictureBtn m_btnPicture;
    CMenuBtn m_btnStatus;
    bool m_bHeaderMade = false;
    std::unique_ptr<CBuddyListDlg> m_pBuddyList;
    std::unique_ptr<win::ui::Window> m_pSidePanel;
    CIMControllerEx m_controller;
    std::u16string m_strStatusText;
    std::u16string m_strStatusPrompt;
    bool m_bStatusButtonEnabled = true;
};
