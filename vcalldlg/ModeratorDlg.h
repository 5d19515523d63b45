// The moderator panel: a small dark panel beside the call window (or docked beside the screen-sharing
// side bar) that lists the call's participants in an embedded contact list and, on a right click on
// exactly one of them, offers "Eject from call" and "Mute" or "UnMute". The commands go to call
// control as moderation commands with the signed-in user's authorization key. The panel owns itself:
// it tells its owner when it goes (WM_VC_MODERATOR_CLOSED) and is deleted after its window. GUI
// thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "rosterui/BuddyListDlg.h"

class CVCUser;

class CModeratorDlg : public win::ui::Dialog, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplateId = 9445;
    static constexpr UINT kMenuId = 9191;
    enum : int { IDC_CLOSE = 9446, ID_MODERATOR_EJECT = 9451, ID_MODERATOR_MUTE = 9452, ID_MODERATOR_UNMUTE = 9453 };
    static constexpr UINT kCloseStrip = 17021, kHeaderPicture = 16286;
    static constexpr int kWidth = 245, kDockedWidth = 278, kDockedHeight = 578;

    // For `owner` (the call window, or the side bar when `docked`) with the call's participants.
    CModeratorDlg(win::ui::Window* owner, CGUIUsers* participants, bool docked);
    ~CModeratorDlg() override;

    // Makes the window and shows it without activating it; false when it could not be made (the
    // object then goes with its window).
    bool Open(win::ui::Window* parent);
    // Replaces the participants (null keeps them); FillTree shows them.
    void SetParticipants(CGUIUsers* participants);
    void FillTree();
    // Where the panel goes for its owner's client area in screen coordinates: beside the call window,
    // or docked at the work area's edge the side bar is docked at (2 the right edge).
    static RECT PlaceRect(const RECT& ownerClient, bool docked, int dockEdge, const RECT& workArea);
    // A press at `point` (client coordinates of `window`) outside `closeButton` drags the window like
    // its caption; the panel and the advertisement window both move this way.
    static void DragUnlessOn(win::ui::Window& window, const win::ui::Window& closeButton, POINT point);

    // The participant of the one selected contact (same bare id, the domain compared without case),
    // or none; whether it is muted (true when none is found) and its id (-1 for none).
    CObjPtr<CVCUser> FindSelectedParticipant();
    bool IsSelectedMuted();
    LONG GetSelectedParticipantId();

    CBuddyListDlg& List() { return m_list; }
    CBtnEx& CloseButton() { return m_btnClose; }

protected:
    BOOL OnInitDialog() override;
    void OnLangChanged() override;
    void PostNcDestroy() override;

    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT type, int width, int height);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnLButtonDown(UINT flags, POINT point);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    void OnCloseButton();
    LRESULT OnRButtonDownTree(WPARAM, LPARAM);
    LRESULT OnTreeIgnored(WPARAM, LPARAM) { return 0; }
    void OnEject();
    void OnMute();
    void OnUnmute();

private:
    void Layout();
    // Sends a moderation command (0 eject, 1 mute, 2 unmute) for the selected participant; nothing
    // when no participant matches the selection.
    void Moderate(int command);

    CBtnEx m_btnClose;
    CObjPtr<CGUIUsers> m_pParticipants;
    BitmapCore m_header;
    bool m_bDocked;
    CBuddyListDlg m_list;
    HWND m_hOwner;
    bool m_bListCreated = false;
};
