// The scrolling host of a contact tree: a small child dialog that holds one CGroupTree, gives it a
// skinned vertical scroll bar and keeps the tree's scroll offset in step with the bar. The tree asks
// it to read its range again with WM_TREEHOST_UPDATE, coalesced by the host's pending flag. GUI
// thread only.
#pragma once

#include "guiutils/SkinScrollbars.h"
#include "rosterui/GroupTree.h"

class CGroupTreeEx : public win::ui::Dialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplateId = 16112;
    static constexpr int kTreeId = 16113;

    // The tree is made with the host; `dragDrop` is the tree's drag-and-drop flag.
    explicit CGroupTreeEx(BOOL dragDrop, QWidget* parent = nullptr);
    ~CGroupTreeEx() override;

    CGroupTree& GetTree() { return m_tree; }

    // Posts WM_TREEHOST_UPDATE unless one is pending.
    void RequestUpdate();
    // FALSE only while a mouse button is held on the host's scroll bar outside the tree.
    BOOL KeysAllowed();
    void UpdateScrollBar();
    void Layout();

    LRESULT OnTreeHostUpdate(WPARAM, LPARAM);
    LRESULT OnUserHasChangedStatus(WPARAM, LPARAM);
    LRESULT OnVScrollMsg(WPARAM wParam, LPARAM);
    LRESULT OnSizeMsg(WPARAM, LPARAM);
    LRESULT OnEraseBkgndMsg(WPARAM wParam, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

    CGroupTree m_tree;
    int m_nLeftInset = 0;
    SkinScrollState m_scroll;
    BYTE m_bUpdatePending = 0;

protected:
    BOOL OnInitDialog() override;
};
