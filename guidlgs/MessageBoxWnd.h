// The window of the program's message box (CMessageBoxDlg, services/Dialogs.h): the skinned dialog
// with the caption in a top band, the message, an optional footnote, help link or check box, and
// one to three buttons in a bottom band. It applies its button texts again when the UI language
// changes while it is open. CDialogHost shows it (and waits in the GUI loop) for every caller of the
// seam; CCameraMsgBox is the box shown before camera actions, which can end the other open ones.
// GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StateStatic.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "services/Dialogs.h"

#include <QLineEdit>

#include <array>
#include <vector>

// Controls of the box.
inline constexpr UINT IDD_MESSAGE_BOX = 6117;
inline constexpr UINT IDC_MSGBOX_BUTTON1 = 6118;
inline constexpr UINT IDC_MSGBOX_BUTTON2 = 6119;
inline constexpr UINT IDC_MSGBOX_BUTTON3 = 6120;
inline constexpr UINT IDC_MSGBOX_LINK = 6765;
inline constexpr UINT IDC_MSGBOX_CHECK = 6817;
// Pictures: the button strip, the top and bottom bands, the footnote icon and the check box strip.
inline constexpr UINT kMsgBoxButtonStrip = 17002;
inline constexpr UINT kMsgBoxTopBand = 17004;
inline constexpr UINT kMsgBoxBottomBand = 17000;
inline constexpr UINT kMsgBoxFootnoteIcon = 17012;
inline constexpr UINT kMsgBoxCheckStrip = 2154;

class CMessageBoxWnd : public CVelmoBaseDlg, public CGuiNotifier {
public:
    CMessageBoxWnd(CMessageBoxDlg& box, win::ui::Window* parent);
    ~CMessageBoxWnd() override;

    // Runs the box modally; its result (-1 when the window could not be made). The check box's state
    // is written back to the box.
    int Run();

    // The body's size for a box's settings: 362 x 200 plain, 164 high when exactly one of a footnote
    // text and the check box is there; large 15 wider and 40 higher; the check box 50 wider, 25 higher.
    static SIZE BodySize(const CMessageBoxDlg& box);

    CBtnEx& Button(int n) { return m_Buttons[static_cast<size_t>(n - 1)]; }
    CCheckBoxMulti& CheckBox() { return m_CheckBox; }
    CStateStatic& Link() { return m_Link; }
    // The box's copyable line (hidden without one).
    QLineEdit& CopyableLine() { return m_Copyable; }
    const CMessageBoxDlg& Box() const { return m_box; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnOK() override;
    void OnCancel() override;
    void OnButton(UINT id);
    LRESULT OnCheckToggled(WPARAM, LPARAM);

private:
    // The button texts by kind, in the UI language.
    void ApplyTexts();
    void Layout();
    void End(int result);
    void FocusDefaultButton();

    CMessageBoxDlg& m_box;
    const int m_nKind;
    SIZE m_body{};
    std::array<CBtnEx, 3> m_Buttons;
    CStateStatic m_Link;
    QLineEdit m_Copyable{this};
    CCheckBoxMulti m_CheckBox{kMsgBoxCheckStrip};
    BitmapCore m_TopBand;
    BitmapCore m_BottomBand;
    BitmapCore m_FootnoteIcon;
    HBITMAP m_hTopPattern = nullptr;
    HBITMAP m_hBottomPattern = nullptr;
};

// The box before camera actions. With m_bCloseOthers, its button 1 first ends every other open
// camera box with IDCANCEL.
class CCameraMsgBox : public CMessageBoxDlg {
public:
    CCameraMsgBox(HWND parent, int kind, std::u16string caption, std::u16string text, bool tall);
    ~CCameraMsgBox() override;

    bool m_bCloseOthers = false;

    void OnButton1() override;
    // The camera boxes that exist now, oldest first.
    static const std::vector<CCameraMsgBox*>& OpenBoxes();
};

// The GUI's dialog host: the message box runs CMessageBoxWnd, the proxy prompt CProxyAuthWnd, and
// waits run the process GUI loop until they are done or a WM_QUIT arrives (posted again).
class CDialogHost : public IDialogHost {
public:
    int RunProxyAuth(CProxyAuthDlg& dlg) override;
    bool PumpUntil(const std::function<bool()>& done) override;
    void ShowProxyAuth() override;
    int RunMessageBox(CMessageBoxDlg& box) override;

    // The process's host, registered with SetDialogHost (start-up).
    static void Install();
};
