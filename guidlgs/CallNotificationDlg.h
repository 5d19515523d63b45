// The dark, always-on-top window in the middle of the screen that asks for an answer to a call (kinds
// 7-10: a contact calls, or asks to join the running conference) or tells that a Call Me link went to
// a friend who is awaited (kind 15). It reports the answer to the main window when it goes (module 9):
// 1 answer, 2 chat, 0 reject or closed, -1 timed out. GUI thread only.
#pragma once

#include "guiutils/AnimImage.h"
#include "guiutils/SystemButton.h"
#include "platform/ui/Window.h"
#include "runtime/Observer.h"

#include <QImage>

#include <memory>
#include <string>

class CGUIUser;
class CAnimGifCntrl;
class QPainter;

class CCallNotificationDlg : public win::ui::Dialog, public CObserver {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 6859;
    static constexpr int kClientWidth = 469, kClientHeight = 194, kExtraLine = 30;
    enum : UINT_PTR { kTimerAutoAccept = 2, kTimerTimeOut = 3, kTimerAnimation = 4 };
    enum Button { kAnswer, kChat, kReject, kCloseX, kClose, kButtons };

    explicit CCallNotificationDlg(win::ui::Window* parent);
    ~CCallNotificationDlg() override;

    // Stores the kind and user; false when no contact is found (kinds other than 15).
    bool SetKind(int kind, const std::u16string& userId);
    void SetLinkEnabled(bool on) { m_bLinkEnabled = on; }
    // Made on the desktop, sized, centred and shown; the timers start.
    BOOL Create();

    int GetKind() const { return m_nKind; }
    int GetResult() const { return m_nResult; }
    const std::u16string& GetUserId() const { return m_sUserId; }
    const std::u16string& GetName() const { return m_sName; }
    bool IsCharged() const { return m_bCharge; }
    // Whether a button is shown, and its rectangle (client coordinates).
    bool HasButton(Button b) const;
    RECT ButtonRect(Button b) const { return m_Rects[b]; }
    RECT PictureArea() const { return m_Picture; }
    // The Call Me animation (kind 15) and the ringing bar (the other kinds; null before it is made).
    const CAnimImage& CallMeAnimation() const { return m_CallMe; }
    CAnimGifCntrl* RingingBar() const { return m_pRinging; }
    bool IsActiveFrame() const { return m_bActive; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void PostNcDestroy() override { delete this; }
    void OnNotify(CEvtBase* event) override;

    BOOL OnEraseBkgnd(HDC) { return TRUE; }
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnMouseMove(UINT flags, POINT p);
    void OnLButtonDown(UINT flags, POINT p);
    void OnLButtonUp(UINT flags, POINT p);
    LRESULT OnNcHitTest(POINT) { return HTCLIENT; }

private:
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnUpdateKind(WPARAM, LPARAM);
    // The frame: drawn by the window itself (there is no desktop compositor to draw it), in the
    // active or the inactive colour.
    LRESULT OnNcPaint(WPARAM dc, LPARAM);
    LRESULT OnNcActivate(WPARAM active, LPARAM);
    LRESULT OnActivate(WPARAM state, LPARAM) { return OnNcActivate(state != 0, 0); }

    bool IsSocial() const;
    void LoadPicture();
    void Layout();
    void Finish(int result);
    int ButtonAt(POINT p) const;

    int m_nKind = -1;
    int m_nResult = -1;
    bool m_bLinkEnabled = false;
    bool m_bCharge = false;
    bool m_bPictureLoaded = false;
    bool m_bNameHover = false;
    CGUIUser* m_pUser = nullptr; // one reference held
    std::u16string m_sUserId, m_sName;
    QImage m_UserPicture;
    std::unique_ptr<CSystemButton> m_Buttons[kButtons];
    RECT m_Rects[kButtons] = {};
    RECT m_Picture{};
    RECT m_NameArea{};
    CAnimGifCntrl* m_pRinging = nullptr; // a child of the window
    CAnimImage m_CallMe;
    bool m_bActive = false;
};
