// The phones panel: a small list in the bottom right corner of the call window with one row for each
// telephone participant of the call (picture, name and, while connected, a hang-up button) under the
// heading "Phones (%d)", whose two buttons fold the rows away and open them again. Contact rows stay
// above phone-number rows; within each group rows keep the order they were added in. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "runtime/ObjPtr.h"
#include "vcall/VCUser.h"

#include <map>
#include <memory>

// Posted to the panel's parent when the rows were folded or opened: the parent lays the panel out.
inline constexpr UINT WM_VC_PHONES_PANEL_CHANGED = 4239;

class CVCPhonesPanel;

class CVCPhonesUserWnd : public win::ui::Window {
public:
    static constexpr int kHangUpId = 3;
    static constexpr UINT kHangUpPicture = 9427;

    CVCPhonesUserWnd() = default;
    ~CVCPhonesUserWnd() override;

    // A child of the panel at `rect` with id = the participant's numeric id + 4.
    bool Create(CVCPhonesPanel* panel, const RECT& rect, CVCUser* user, bool visible);

    CVCUser* GetUser() const { return m_pUser.Get(); }
    CBtnEx* HangUpButton() const { return m_pHangUp.get(); }

    CObjPtr<CVCUser> m_pUser;
    std::unique_ptr<CBtnEx> m_pHangUp;
    bool m_bContactEntry = false;
    int m_nRow = 0;
    CVCPhonesPanel* m_pPanel = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnHangUp();
};

class CVCPhonesPanel : public win::ui::Window, public CGuiNotifier {
public:
    static constexpr int kCtrlId = 2068;
    static constexpr int kOpenId = 1;
    static constexpr int kFoldId = 2;
    static constexpr int kHeadingHeight = 23;
    static constexpr int kRowHeight = 52;
    static constexpr UINT kPhonePicture = 16185, kContactPicture = 17011, kHeadingBand = 9423, kBottomBand = 9424,
                          kOpenPicture = 9425, kFoldPicture = 9426;

    CVCPhonesPanel();
    ~CVCPhonesPanel() override;

    // Hidden child `kCtrlId` of `parent` at `rect`; the parent gets WM_VC_PHONES_PANEL_CHANGED.
    bool Create(win::ui::Window* parent, const RECT& rect);
    // A row for a participant not listed yet (the panel shows); false when it is listed already.
    bool AddUser(CVCUser* user);
    // Removes the row of a numeric id; the last row gone hides the panel and opens it for next time.
    bool RemoveUser(DWORD id);

    // The height the call window gives the panel: the heading alone while collapsed.
    int PanelHeight() const { return m_bCollapsed ? 29 : kRowHeight * static_cast<int>(m_Users.size()) + 29; }
    size_t GetCount() const { return m_Users.size(); }
    bool IsCollapsed() const { return m_bCollapsed; }
    CVCPhonesUserWnd* Row(DWORD id) const;
    CBtnEx& OpenButton() { return m_BtnOpen; }
    CBtnEx& FoldButton() { return m_BtnFold; }

    void OnLangChanged() override;

    BitmapCore m_PhonePic;
    BitmapCore m_ContactPic;
    BitmapCore m_HeadingBand;
    BitmapCore m_BottomBand;
    CBtnEx m_BtnOpen;
    CBtnEx m_BtnFold;
    bool m_bCollapsed = false;
    win::ui::Window* m_pParent = nullptr;
    std::map<DWORD, std::unique_ptr<CVCPhonesUserWnd>> m_Users;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnOpen();
    void OnFold();

private:
    void ShowRows(bool show);
};
