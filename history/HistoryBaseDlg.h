// The frame of the history windows (video messages, calls, recorded calls, phone book, received
// files): a modeless skinned window with the list of views on the left, the history list with its
// caption, a "Select all" box, an empty-list label, the action buttons (Remove, Action, Edit, New from
// right to left), Settings and Close. It lays them out, paints the body and the heading of the view,
// routes buttons, keys and list events to the overridables a window replaces, and tells the main
// window when it closes (WM_MODULE_IS_CLOSING with its kind). The object deletes itself after its
// window is gone. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/StateStatic.h"
#include "guiutils/VelmoBaseDlg.h"
#include "history/HistoryBaseListCtrl.h"
#include "history/ListCtrlSelector.h"
#include "model/BitmapCore.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Screen.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <string>

// The frame's ids and fixed sizes, shared by every instance.
struct HistoryFrame {
    enum : UINT {
        IDC_SELECTOR = 9003, IDC_LIST = 9044, IDC_SELECT_ALL = 9043, IDC_SETTINGS = 9045, IDC_ACTION = 9046,
        IDC_NEW = 9047, IDC_EDIT = 9048, IDC_REMOVE = 9049, IDC_CLOSE = 9005, IDC_NO_ITEMS = 9022,
        IDC_LIST_TITLE = 9009,
    };
    static constexpr UINT kButtonStrip = 2017, kCheckStrip = 2154, kNoItemsIcon = 2051;
    static constexpr int kListHeight = 250, kListWidth = 455, kCheckBelowList = 9, kButtonGap = 5,
                         kButtonsBelowList = 5, kBodyHeight = 432, kDefaultBodyWidth = 634;
    static constexpr int kSettingsModule = 7;
};

// The frame's error lines keep the source name and line numbers of the frame's own log.
template <int kLine>
const LogSite* HistoryFrameLogSite()
{
    static const LogSite site{LogTag("hist"), u"history\\HistoryBaseDlg", kLine, LOG_ERROR};
    return &site;
}

template <class LIST_CTRL_TYPE>
class CHistoryBaseDlg : public CVelmoBaseDlg, public CGuiNotifier, public HistoryFrame {
public:
    explicit CHistoryBaseDlg(UINT templateId) : CVelmoBaseDlg(templateId, nullptr), m_chkSelectAll(kCheckStrip)
    {
        SetAutoDelete(true);
    }
    ~CHistoryBaseDlg() override { Unregister(); }

    // ---- overridables, in slot order ----
    virtual void ApplyOwnTexts() {}
    virtual void InitOwnControls() {}
    virtual void LayoutOwnControls() {}
    virtual void UpdateButtons()
    {
        const int selected = static_cast<int>(m_List.GetSelectedCount()), rows = m_List.GetItemCount();
        if (selected == 0) {
            m_chkSelectAll.SetState(0);
            m_chkSelectAll.setEnabled(true);
        } else {
            m_chkSelectAll.SetState(selected == rows ? 2 : 4);
        }
        m_btnAction.setEnabled(selected > 0 && (m_bActionOnSeveral || selected == 1));
        m_btnNew.setEnabled(true);
        m_btnEdit.setEnabled(selected == 1);
        m_btnRemove.setEnabled(selected > 0);
        m_chkSelectAll.Invalidate();
    }
    virtual void UpdateState()
    {
        const bool rows = m_List.GetItemCount() > 0;
        m_List.setVisible(rows);
        m_chkSelectAll.setVisible(rows && m_bShowSelectAll);
        m_lblNoItems.setVisible(!rows);
        UpdateViewCounts();
        UpdateButtons();
        Invalidate();
    }
    virtual void UpdateViewCounts()
    {
        m_Selector.SetItemCount(m_Selector.m_nCurrentRow, static_cast<unsigned>(m_List.GetItemCount()));
    }
    virtual void OnBtnClose() { PostMessage(WM_CLOSE, 0, 0); }
    virtual void OnBtnSettings()
    {
        try {
            if (IMainDlgHost* host = GetMainDlgHost())
                host->ShowModule(kSettingsModule, nullptr, u"", nullptr, m_nSettingsPage, u"", 0);
        } catch (...) {
            LogWrite(HistoryFrameLogSite<773>(),
                     u"CHistoryBaseDlg<LIST_CTRL_TYPE>::OnBtnSettings()");
        }
    }
    virtual void OnBtnAction() {}
    virtual void OnBtnNew() {}
    virtual void OnBtnEdit() {}
    virtual void OnBtnRemove() {}
    virtual void OnViewChanging(int /*oldView*/, int /*newView*/) {}
    virtual void OnItemDoubleClick() { OnBtnAction(); }
    virtual void OnItemRightClick() {}
    virtual void FillViews() = 0;
    virtual std::u16string GetViewHeading(int view) = 0;
    virtual std::u16string GetViewTitle(int view) = 0;
    virtual void UpdateNoItemsText()
    {
        m_lblNoItems.SetWindowText(m_strNoItems.empty() ? std::u16string() : Tr(m_strNoItems));
        m_lblNoItems.Invalidate();
    }
    virtual int GetBodyWidth() const { return kDefaultBodyWidth; }

    // ---- for the windows ----
    void ApplyTexts()
    {
        ApplyOwnTexts();
        SetCaption(Tr(m_strTitle));
        SetListTitle(m_Selector.m_nCurrentRow);
        m_btnClose.SetText(Tr(u"Close"));
        m_btnSettings.SetText(Tr(u"Settings"));
        m_btnAction.m_nFontHeight = m_nActionTextHeight;
        m_btnAction.SetText(Tr(m_strAction));
        m_btnNew.SetText(Tr(m_strNew));
        m_btnEdit.SetText(Tr(m_strEdit));
        m_btnRemove.SetText(Tr(m_strRemove));
        UpdateNoItemsText();
        m_chkSelectAll.SetWindowText(Tr(u"Select all"));
        m_chkSelectAll.Invalidate();
    }
    void Layout()
    {
        if (!m_bInitialised)
            return;
        RECT client{};
        GetBodyRect(&client);
        m_rcHeader = RECT{client.left + m_ptHeader.x, client.top + m_ptHeader.y, client.left + GetBodyWidth(),
                          client.top + 58};
        // The controls are placed in window coordinates, the body's offset by the frame.
        const RECT b = GetBodyInWindow();
        const int L = b.left, T = b.top;
        m_btnClose.MoveTo(b.right - 89, b.bottom - 23);
        m_btnSettings.MoveTo(L + 27, T + 375);
        const int y = T + 79 + m_nListHeight + m_nButtonsBelowList;
        int x = L + 172 + m_nListWidth + m_nButtonGap;
        for (CBtnEx* button : {&m_btnRemove, &m_btnAction, &m_btnEdit, &m_btnNew}) {
            if (!button->isVisibleTo(this) && !m_bLayoutHiddenButtons)
                continue;
            x -= button->GetRect().right - button->GetRect().left + m_nButtonGap;
            button->MoveTo(x, y);
        }
        m_Selector.setGeometry(L + 4, T + 17, 157, 200);
        m_lblTitle.setGeometry(L + 170, T + 58, m_nListWidth + 2, 19);
        m_lblNoItems.setGeometry(L + 198, T + 93, 380, 20);
        m_chkSelectAll.setGeometry(L + 170, T + 77 + m_nListHeight + m_nCheckBelowList, 110, 13);
        m_List.setGeometry(L + 171, T + 77, m_nListWidth, m_nListHeight);
        LayoutOwnControls();
    }
    void SetListTitle(int view)
    {
        if (view >= 0 && view < m_Selector.GetItemCount()) {
            m_lblTitle.SetWindowText(GetViewTitle(view) + u":");
            // Its text is drawn by the caption itself: a new one needs a paint.
            m_lblTitle.Invalidate();
        }
    }

    LIST_CTRL_TYPE& GetList() { return m_List; }
    CListCtrlSelector& GetSelector() { return m_Selector; }
    CCheckBoxMulti& GetSelectAll() { return m_chkSelectAll; }
    CBtnEx& GetButton(UINT id)
    {
        switch (id) {
        case IDC_SETTINGS: return m_btnSettings;
        case IDC_ACTION: return m_btnAction;
        case IDC_NEW: return m_btnNew;
        case IDC_EDIT: return m_btnEdit;
        case IDC_REMOVE: return m_btnRemove;
        default: return m_btnClose;
        }
    }
    CStateStatic& GetNoItemsLabel() { return m_lblNoItems; }
    // The body rectangle in window coordinates (where the child controls are placed).
    RECT GetBodyInWindow() const
    {
        RECT b{};
        GetBodyRect(&b);
        const QMargins in = NonClientInsets();
        return RECT{b.left + in.left(), b.top + in.top(), b.right + in.left(), b.bottom + in.top()};
    }
    CPanelCaption& GetListTitle() { return m_lblTitle; }
    int GetCurrentView() const { return m_nCurrentView; }
    const RECT& GetHeaderRect() const { return m_rcHeader; }

    void OnLangChanged() override
    {
        if (IsDestroyed())
            return;
        const int view = m_Selector.m_nCurrentRow;
        m_Selector.DeleteAllItems();
        m_Selector.m_bTextCut = false;
        FillViews();
        m_Selector.Select(view); // still the current row: no view switch
        UpdateViewCounts();
        m_chkSelectAll.Invalidate();
        ApplyTexts();
        m_List.Invalidate();
        Invalidate();
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_CREATE:
            return OnCreateFrame(wParam, lParam);
        case WM_SIZE: {
            const LRESULT r = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
            Layout();
            return r;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) == 0 && OnOwnCommand(LOWORD(wParam)))
                return 0;
            break;
        case WM_CLOSE:
            CVelmoBaseDlg::WindowProc(message, wParam, lParam);
            if (!IsDestroyed())
                DestroyWindow();
            return 0;
        case WM_DESTROY: {
            try {
                if (IMainDlgHost* host = GetMainDlgHost())
                    host->OnModuleIsClosing(m_nKind, 0);
            } catch (...) {
                LogWrite(HistoryFrameLogSite<742>(), u"CHistoryBaseDlg::OnDestroy()");
            }
            break;
        }
        case win::ui::WM_NOTIFY: {
            const auto* nm = reinterpret_cast<const win::ui::NMHDR*>(lParam);
            if (nm && nm->code == win::ui::LVN_ITEMCHANGED) {
                if (nm->idFrom == IDC_SELECTOR)
                    return OnViewSelected();
                if (nm->idFrom == IDC_LIST) {
                    UpdateState();
                    return 0;
                }
            }
            break;
        }
        case WM_HISTORY_LIST_KEY:
            OnListKey(static_cast<int>(wParam));
            return 0;
        case WM_HISTORY_LIST_EVENT: {
            const int row = static_cast<int>(static_cast<intptr_t>(wParam));
            if (lParam == kHistRefilled) {
                UpdateState();
                return 0;
            }
            UpdateButtons();
            if (row != -1 && lParam == kHistLeftDouble)
                OnItemDoubleClick();
            else if (row != -1 && lParam == kHistRightDown)
                OnItemRightClick();
            return 0;
        }
        case WM_CHECKBOX_TOGGLED:
            if (wParam == 1) {
                const int state = m_chkSelectAll.GetState();
                if (state == 0 || state == 1)
                    m_List.SelectAll(false);
                else if (state == 2 || state == 3)
                    m_List.SelectAll(true);
                if (m_List.isVisible()) {
                    m_List.setFocus();
                    m_List.Invalidate();
                }
                UpdateButtons();
            }
            return 0;
        case WM_SELECTOR_CLICKED:
            if (m_List.isVisible()) {
                m_List.setFocus();
                m_List.Invalidate();
            }
            return 0;
        default:
            break;
        }
        return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
    }

protected:
    BOOL OnInitDialog() override
    {
        CVelmoBaseDlg::OnInitDialog();
        m_bInitialised = true;
        if (m_nSelectorIcons)
            m_Selector.LoadIcons(m_nSelectorIcons);
        m_Selector.InsertColumn(0, u"", win::ui::LVCFMT_LEFT, 155);
        m_lblNoItems.SetIcon(LoadSkinIcon(kNoItemsIcon));
        m_lblNoItems.m_crBack = 0xF7F3EE;
        m_lblNoItems.hide();
        m_chkSelectAll.m_crBack = 0xF0F0F0;
        // Its text is black on the light body (the box's own white is for dark windows).
        m_chkSelectAll.m_crText = 0x000000;
        m_chkSelectAll.Invalidate();
        InitOwnControls();
        ApplyTexts();
        m_Selector.DeleteAllItems();
        m_Selector.m_bTextCut = false;
        FillViews();
        Layout();
        m_Selector.Select(m_nInitialView);
        return TRUE;
    }

    // The body: background, bottom bar, left panel, the list's frame and the view's heading.
    void OnDraw(HDC dc) override
    {
        RECT b{};
        GetBodyRect(&b);
        const int L = b.left, T = b.top, W = GetBodyWidth();
        CDCEx out(dc);
        out.FillSolidRect(0xF0F0F0, b);
        out.GradientFillV(RECT{L, T + 406, L + W, T + 419}, 0xD4D4D4, 0x6E6E6E);
        out.GradientFillV(RECT{L, T + 419, L + W, T + 432}, 0x525252, 0x6D6D6D);
        out.FillSolidRect(0xD7D7D7, RECT{L + 2, T + 2, L + 163, T + 404});
        out.FrameRect(GdiTPen(0xD3C2A9, 1), RECT{L + 170, T + 76, L + 170 + m_nListWidth + 2, T + 76 + m_nListHeight + 2});
        const int view = m_Selector.m_nCurrentRow, views = m_Selector.GetItemCount();
        if (views > 0 && view >= 0) {
            if (!m_Header.IsEmpty()) {
                const int frame = m_Header.GetWidth() / views;
                m_Header.DrawPart(dc, L + m_ptHeader.x, T + m_ptHeader.y, frame, m_Header.GetHeight(), frame * view, 0, frame,
                                  m_Header.GetHeight());
            }
            GdiTFont font(u"Tahoma", 14, 0);
            const std::u16string heading = GetViewHeading(view);
            const SIZE size = out.MeasureText(heading.c_str(), static_cast<int>(heading.size()), font);
            const int hx = L + m_ptHeading.x, hy = T + m_ptHeading.y;
            out.DrawPlainText(heading, font, RECT{hx, hy, hx + size.cx, hy + size.cy},
                              DT_SINGLELINE | DT_NOPREFIX, 0x000000);
        }
    }

    static std::u16string Tr(const std::u16string& id) { return i18n::Locale::Translate(id); }

    // Set by the windows in their constructors.
    int m_nKind = 0;
    UINT m_nHeaderStrip = 0;
    UINT m_nSelectorIcons = 0;
    std::u16string m_strTitle;
    UINT m_nSettingsImage = kButtonStrip, m_nActionImage = kButtonStrip, m_nNewImage = kButtonStrip,
         m_nEditImage = kButtonStrip, m_nRemoveImage = kButtonStrip;
    DWORD m_nSettingsPage = 0;
    std::u16string m_strAction = u"Action", m_strNew = u"New", m_strEdit = u"Edit", m_strRemove = u"Remove";
    int m_nActionTextHeight = 11;
    std::u16string m_strNoItems;
    bool m_bShowSelectAll = true;
    bool m_bActionOnSeveral = true;
    int m_nInitialView = 0;
    bool m_bLayoutHiddenButtons = false;
    // The list's width, its height and the offsets below it of the "Select all" box and the button row;
    // a window may change them per view and lay the frame out again.
    int m_nButtonGap = kButtonGap;
    int m_nListWidth = kListWidth;
    // Where the view's header picture and heading text start in the body.
    POINT m_ptHeader{168, 15}, m_ptHeading{205, 24};
    int m_nListHeight = kListHeight, m_nCheckBelowList = kCheckBelowList, m_nButtonsBelowList = kButtonsBelowList;

    LIST_CTRL_TYPE m_List;
    CListCtrlSelector m_Selector;
    CCheckBoxMulti m_chkSelectAll;
    CBtnEx m_btnSettings, m_btnNew, m_btnEdit, m_btnAction, m_btnRemove, m_btnClose;
    CStateStatic m_lblNoItems;
    CPanelCaption m_lblTitle;

private:
    LRESULT OnCreateFrame(WPARAM wParam, LPARAM lParam)
    {
        if (CVelmoBaseDlg::WindowProc(WM_CREATE, wParam, lParam) == -1)
            return -1;
        const int width = GetBodyWidth() + 2 * m_nFrameWidth;
        const int height = kBodyHeight + m_nCaptionHeight + m_nFrameHeight;
        const RECT work = win::ui::GetWorkArea();
        setGeometry((work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2, width, height);
        const RECT none{0, 0, 0, 0};
        const bool made =
            m_Selector.Create(this, none, IDC_SELECTOR) &&
            m_btnSettings.Create(u"Settings", m_nSettingsImage, this, IDC_SETTINGS, 0, 0, 0) &&
            m_List.Create(this, none, IDC_LIST) &&
            m_chkSelectAll.Create(u"Select All", this, IDC_SELECT_ALL, none, WS_VISIBLE | WS_TABSTOP) &&
            m_btnNew.Create(u"New", m_nNewImage, this, IDC_NEW, 0, 0, 0) &&
            m_btnEdit.Create(u"Edit", m_nEditImage, this, IDC_EDIT, 0, 0, 0) &&
            m_btnAction.Create(u"Action", m_nActionImage, this, IDC_ACTION, 0, 0, 0) &&
            m_btnRemove.Create(u"Remove", m_nRemoveImage, this, IDC_REMOVE, 0, 0, WS_VISIBLE) &&
            m_btnClose.Create(u"Close", kButtonStrip, this, IDC_CLOSE, 0, 0, WS_VISIBLE) &&
            m_lblNoItems.Create(u"No Items", none, this, IDC_NO_ITEMS) &&
            m_lblTitle.Create(u"List Title", none, this, IDC_LIST_TITLE);
        if (!made)
            return -1;
        for (CBtnEx* hidden : {&m_btnSettings, &m_btnNew, &m_btnEdit, &m_btnAction})
            hidden->hide();
        if (m_nHeaderStrip)
            m_Header.LoadPngResource(nullptr, m_nHeaderStrip);
        return 0;
    }

    bool OnOwnCommand(UINT id)
    {
        switch (id) {
        case IDC_CLOSE: OnBtnClose(); return true;
        case IDC_SETTINGS: OnBtnSettings(); return true;
        case IDC_ACTION: OnBtnAction(); return true;
        case IDC_NEW: OnBtnNew(); return true;
        case IDC_EDIT: OnBtnEdit(); return true;
        case IDC_REMOVE: OnBtnRemove(); return true;
        default: return false;
        }
    }

    LRESULT OnViewSelected()
    {
        const int v = m_Selector.m_nCurrentRow;
        if (v < 0 || v >= m_Selector.GetItemCount())
            return 0;
        OnViewChanging(m_nCurrentView, v);
        InvalidateRect(&m_rcHeader);
        SetListTitle(v);
        m_List.SetCurrentView(v);
        m_nCurrentView = v;
        m_List.RebuildForView();
        UpdateState();
        UpdateNoItemsText();
        return 0;
    }

    void OnListKey(int key)
    {
        if (key == 0) {
            m_List.SelectAll(true);
        } else if (key == 1) {
            if (m_btnAction.isVisibleTo(this)) {
                if (m_btnAction.isEnabled())
                    OnBtnAction();
            } else if (m_btnEdit.isVisibleTo(this) && m_btnEdit.isEnabled()) {
                OnBtnEdit();
            }
        } else if (key == 2 && m_btnRemove.isEnabled()) {
            OnBtnRemove();
        }
    }

    bool m_bInitialised = false;
    RECT m_rcHeader{};
    int m_nCurrentView = -1;
    BitmapCore m_Header;
};
