// The small dark confirmation box of the call window, in two forms: the screen-sharing notice (every
// participant will see the screen; a playing watch-together video closes; the sharing is not
// recorded while the call is) and the question whether to maximize the call window. Run modally;
// confirmed means IDOK and result 1, anything else IDCANCEL and result 0. Enter does not confirm:
// IDOK is the close button's id. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "platform/ui/Window.h"
#include "runtime/Observer.h"

#include <QImage>

#include <string>

class QPainter;

class CDesktopNotificationDlg : public win::ui::Dialog, public CObserver, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 6900;
    static constexpr UINT kCloseId = 1, kCancelId = 2, kConfirmId = 3;
    static constexpr UINT kButtonStrip = 6992, kCloseStrip = 6869, kSharingPicture = 6993, kMaximizePicture = 8009;
    static constexpr int kClientWidth = 397, kClientHeight = 210, kWatchClientHeight = 230;

    CDesktopNotificationDlg(win::ui::Window* parent, bool recording, bool watchTogether, bool maximize);
    ~CDesktopNotificationDlg() override;

    int GetResult() const { return m_nResult; }
    bool IsActiveFrame() const { return m_bActive; }
    CBtnEx& GetButton(UINT id) { return id == kConfirmId ? m_Confirm : id == kCancelId ? m_Cancel : m_Close; }

    // The texts as drawn: the title, the body and (with the recording flag) the recording note.
    std::u16string TitleText() const;
    std::u16string BodyText() const;
    static std::u16string RecordingText();
    // The body's box top and height (T and B).
    int BodyTop() const { return m_bRecording ? 65 : 90; }
    int BodyHeight() const { return m_bRecording ? 100 : 125; }

    void OnLangChanged() override;
    void OnNotify(CEvtBase* event) override;

protected:
    BOOL OnInitDialog() override;
    // Enter is the close button's command, Escape the cancel button's: neither confirms.
    void OnOK() override { Finish(0); }
    void OnCancel() override { Finish(0); }

    LRESULT OnEraseBkgnd(HDC) { return TRUE; }
    void OnPaint();
    void OnLButtonDown(UINT flags, POINT p);
    LRESULT OnNcHitTest(POINT) { return HTCLIENT; }
    LRESULT OnNcPaint(WPARAM dc, LPARAM);
    LRESULT OnNcActivate(WPARAM active, LPARAM);
    LRESULT OnActivate(WPARAM state, LPARAM) { return OnNcActivate(state != 0, 0); }
    LRESULT OnClose(WPARAM, LPARAM);
    void OnConfirm() { Finish(1); }
    void OnDismiss() { Finish(0); }

private:
    void SetWindowSize();
    void CreateButtons();
    void Finish(int result);
    void PaintBody(QPainter& painter, const QRect& client);

    bool m_bRecording;
    bool m_bWatchTogether;
    bool m_bMaximize;
    int m_nResult = 0;
    bool m_bActive = false;
    QImage m_Picture;
    CBtnEx m_Confirm, m_Cancel, m_Close;
};
