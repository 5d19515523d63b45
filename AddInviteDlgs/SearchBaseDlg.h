// The common page of the friend finder's sources and of the user search: a child dialog of the
// add-friends hub with a search row (an edit with a cue text and a "Search" button inside a skinned
// frame) above an add-friends tree. It searches in one of two modes: filtering its tree while the user
// types (200 ms after the last key) or searching on demand (the button, enabled from the third
// character, or Enter released in the edit). It can show a progress animation in place of the tree,
// and a message state that hides everything but an icon and the page's text. The pages derived from
// it provide what they draw and say, and may replace the layout and the set-up. GUI thread only.
#pragma once

#include "AddInviteDlgs/AddFriendsTree.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"

#include <string>

class CSearchBaseDlg : public win::ui::Dialog {
public:
    static constexpr UINT IDC_SEARCH_TREE = 14503, IDC_SEARCH_BUTTON = 14504, IDC_SEARCH_EDIT = 14505,
                          IDC_SEARCH_PROGRESS = 14511;
    // The typing pause after which a filtering page filters.
    static constexpr UINT_PTR IDT_SEARCH_TYPING = 23;
    static constexpr UINT kTypingDelay = 200, kFrameDelay = 200;
    static constexpr UINT kFrameLeft = 14017, kFrameMiddle = 14018, kFrameRightSearch = 14050,
                          kFrameRightFilter = 14016, kMessageIcon = 14036, kSearchStrip = 14049,
                          kProgressGif = 17034;
    static constexpr COLORREF kBack = 0xF5F5F5, kEditBack = 0xE2E2E2, kEditText = 0x616363;
    static constexpr UINT kEditLimit = 120;
    static constexpr DWORD kTreeStyle = 0x50016000, kEditStyle = 0x50010000;
    // The tree's top, and the animation's size.
    static constexpr int kTreeTop = 86, kProgressSize = 43;
    enum SearchMode : DWORD { SEARCH_ON_DEMAND = 0, FILTER_WHILE_TYPING = 1 };

    CSearchBaseDlg(UINT templateId, win::ui::Window* parent);
    ~CSearchBaseDlg() override;

    // ---- the page's operations, in slot order ----
    // Places the controls (each only when its window exists).
    virtual void Layout();
    virtual void OnControlsCreated() {}
    // The progress animation as a hidden child, not running.
    virtual void CreateProgress();
    // Captions, colours, fonts and the cue text.
    virtual void SetupControls();
    // The search: the base filters the tree by the edit's text.
    virtual void vSearchUsers();
    // What the page draws over the background (memory DC over the client area).
    virtual void DrawExtra(HDC dc) = 0;
    virtual void GetCueText(std::u16string& text) = 0;
    // The text of the message state.
    virtual void GetMessageText(std::u16string& text) = 0;

    // Back to the searching state: message state off, the edit emptied and shown, the button shown
    // when searching on demand, the tree cleared and shown, the focus on the button.
    void ShowSearch();
    // The message state: animation stopped and hidden, tree, button and edit hidden.
    void ShowMessage();
    // The animation in place of the tree (on) or the tree back (off).
    void ShowProgress(bool on);
    void SetSearchMode(DWORD mode);

    DWORD GetSearchMode() const { return m_nSearchMode; }
    bool IsMessageState() const { return m_bMessageState != 0; }
    CAddFriendsTree& GetTree() { return m_Tree; }
    CBtnEx& GetSearchButton() { return m_btnSearch; }
    CEditMsg& GetSearchEdit() { return m_editSearch; }
    CAnimGifCntrl& GetProgress() { return m_Progress; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape close no page.
    void OnOK() override {}
    void OnCancel() override {}

    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnTimer(UINT_PTR id);
    void OnSearchClicked() { vSearchUsers(); }
    void OnEditChange();
    LRESULT OnEditEnter(WPARAM, LPARAM);
    // Stops the animation (frame delay 200 ms, not running).
    void StopProgress();
    void RunProgress();

    CAddFriendsTree m_Tree;
    BitmapCore m_picFrameLeft, m_picFrameMiddle, m_picFrameRightSearch, m_picFrameRightFilter, m_picMessageIcon;
    DWORD m_bMessageState = 0;
    CBtnEx m_btnSearch;
    CEditMsg m_editSearch;
    CAnimGifCntrl m_Progress;
    DWORD m_nSearchMode = SEARCH_ON_DEMAND;
};
