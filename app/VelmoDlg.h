// The main window: a modeless skinned dialog with the four menu-bar buttons along its top and, below
// them, the sign-in pane while nobody is signed in and the contact pane while signed in. Closing it
// only hides it; the program ends through its exit paths. GUI thread only.
#pragma once

#include "guidlgs/IMLoginDlg.h"
#include "guiutils/MenuBtn.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUsers.h"
#include "rosterui/IMMainDlg.h"
#include "runtime/ObjPtr.h"

#include <memory>
#include <string>

class CJabberCtxVelmo;
class CJabberCtxFacebook;

class CVelmoDlg : public CVelmoBaseDlg, public CObserver {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 103;
    // The menu-bar buttons' control ids and their size; the panes start below them.
    static constexpr UINT IDC_HELP_BTN = 119, IDC_PRODUCT_BTN = 116, IDC_CONTACTS_BTN = 117, IDC_ACTIONS_BTN = 118;
    static constexpr int kMenuBtnWidth = 72;
    static constexpr int kMenuBtnHeight = 30;
    // The window's timers that start with it: the tray icon refresh and the menu buttons' hover.
    static constexpr UINT_PTR kTimerTray = 7, kTimerHover = 5;
    // The selection sources of the target users: a menu button, the contact list's selection.
    static constexpr int kSourceMenuBtn = 59, kSourceContactList = 62;

    // The XMPP contexts are not owned. `startMinimized` is the application's start option.
    CVelmoDlg(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized = false);
    ~CVelmoDlg() override;

    void CreatePanes();
    void InitMenuButtons();
    void SetMenuBarTexts();
    void EnableMenuButtons(bool enable);
    // The menu buttons in a row at the top, the panes below them; the pane of the sign-in state shows.
    void LayoutPanes();
    // The smallest size the user may give the window, capped by the screen.
    SIZE GetMinTrackSize() const;

    void SetVelmoMode(int mode) { m_nVelmoMode = mode; }
    int GetVelmoMode() const { return m_nVelmoMode; }
    void SetTargetUsers(int source, CGUIUsers* users);
    int GetTargetSource() const { return m_nTargetSource; }
    // Sets (remove false) or clears (remove true) camera-in-use bits; no bits change nothing.
    void SetCameraInUseState(DWORD bits, bool remove);
    DWORD GetCameraInUseMask() const { return m_dwCameraInUse; }
    void KillResubscribeTimer();

    // Shows the main window; `front` also brings it to the front and activates it.
    void ShowMainWindow(bool front);
    // Sizes the window to its contact pane's width (plus the frame, less the banner column while the
    // pane's web banner is set up), keeping its place and height; `activate` false leaves the
    // activation alone. When the width was right already, the pane's view is refreshed.
    void FitWidthToPane(bool activate);
    // The sign-out teardown; runs once until the next sign-in.
    void DisconnectAll();
    // The window's timers: the base's first, then only the action of that id.
    void OnTimer(UINT_PTR id);
    // The tray icon's connecting animation: the icon resource shown now (262 to 273, then 262 again).
    static constexpr int kTrayFirstFrame = 262, kTrayLastFrame = 273;
    int m_nTrayFrame = kTrayFirstFrame;
    // The buddy video message waiting to be shown when timer 15 fires (empty for none).
    std::u16string m_strPendingBuddyMsgId;

    // The window's remembered height (FitWidthToPane keeps it).
    int m_nHeight = 0;

    CIMLoginDlg* LoginPane() const { return m_pLoginDlg.get(); }
    CIMMainDlg* ContactPane() const { return m_pMainDlg.get(); }
    CMenuBtn& ProductBtn() { return m_btnProduct; }
    CMenuBtn& ContactsBtn() { return m_btnContacts; }
    CMenuBtn& ActionsBtn() { return m_btnActions; }
    CMenuBtn& HelpBtn() { return m_btnHelp; }

    // The members the window's parts share (initial values as the window starts).
    CJabberCtxVelmo* m_pJabberCtx;
    CJabberCtxFacebook* m_pJabberFB;
    BOOL m_bPreregister = FALSE;
    BOOL m_bStartMinimized;
    BOOL m_bSignedIn = FALSE;
    BOOL m_bTeardownDone = FALSE;
    int m_nTrayState = 0;
    UINT_PTR m_nResubscribeTimer = 0;
    int m_nPushPeriod = 86400000; // one day, in ms

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape never end the main window.
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnShowMainWindowRequest(WPARAM front, LPARAM);
    LRESULT OnTimerMsg(WPARAM id, LPARAM);
    // The sign-out teardown unless it ran already, the signed-in mark cleared, the window's own timers
    // stopped.
    LRESULT OnDestroy(WPARAM, LPARAM);
    // Messages that are accepted and have no effect.
    LRESULT OnIgnored(WPARAM, LPARAM) { return 0; }

private:
    int m_nVelmoMode = -1;
    int m_nTargetSource = kSourceContactList;
    CObjPtr<CGUIUsers> m_pTargetUsers;
    DWORD m_dwCameraInUse = 0;
    std::unique_ptr<CIMLoginDlg> m_pLoginDlg;
    std::unique_ptr<CIMMainDlg> m_pMainDlg;
    CMenuBtn m_btnProduct;
    CMenuBtn m_btnContacts;
    CMenuBtn m_btnActions;
    CMenuBtn m_btnHelp;
};
