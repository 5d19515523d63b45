// The program's two modal dialogs as lower code sees them: the proxy credential prompt and the message
// box. The dialogs' windows belong to the GUI; it registers a host that shows them. GUI thread only,
// except CProxyAuthDlg::Run and AskProxyCredentialsOnGuiThread.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

class CProxyAuthDlg;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// Kinds of CMessageBoxDlg: 0 "Yes" "No", 1 "OK" "Cancel", 2 "Yes" "No" "Cancel", 3 "OK". kMsgBoxYesNo
// shows the same box as 0.
inline constexpr int kMsgBoxYesNoKind = 0;
inline constexpr int kMsgBoxOkCancel = 1;
inline constexpr int kMsgBoxYesNoCancel = 2;
inline constexpr int kMsgBoxOk = 3;
inline constexpr int kMsgBoxYesNo = 4;

class CMessageBoxDlg;

// What the GUI offers to show the dialogs.
struct IDialogHost {
    // Shows the proxy prompt modally; the window calls `dlg.EndPrompt` when the user closes it, then
    // returns the button (IDOK or IDCANCEL).
    virtual int RunProxyAuth(CProxyAuthDlg& dlg) = 0;
    // Runs the GUI loop until `done` answers true; false when the loop can serve nothing more.
    virtual bool PumpUntil(const std::function<bool()>& done) = 0;
    // Brings the proxy prompt on screen into view again (shown, should it have been hidden): a run
    // that waits for it asks this once its wait has served the first message.
    virtual void ShowProxyAuth() = 0;
    // Shows a message box modally and returns its result (-1 when its window could not be made). The
    // window reads the box's settings and writes the check box's state back (CMessageBoxDlg::SetCheckState).
    virtual int RunMessageBox(CMessageBoxDlg& box) = 0;

protected:
    ~IDialogHost() = default;
};

// Registers (or, with null, removes) the GUI's dialog host. Not owned.
void SetDialogHost(IDialogHost* host);

// The modal prompt for the proxy user name and password. Only one is on screen at a time: a second
// run while one is shown waits for it and takes its outcome.
class CProxyAuthDlg {
public:
    CProxyAuthDlg() = default;
    CProxyAuthDlg(const CProxyAuthDlg&) = delete;
    CProxyAuthDlg& operator=(const CProxyAuthDlg&) = delete;

    // IDOK or IDCANCEL for the prompt this run showed; when another prompt was on screen, waits for it
    // and answers 6 when it ended with OK, else IDCANCEL (also when the wait met WM_QUIT, which is
    // posted again). IDCANCEL without a dialog host. Any thread: off the GUI thread the prompt is shown
    // on the GUI thread and this thread waits for its end (onAccepted then runs on the GUI thread).
    int Run();
    // GUI thread: how many runs wait now for the prompt on screen.
    static int WaitingRuns();
    // The window's end: its button and, on OK, what the user entered.
    void EndPrompt(int button, const std::u16string& user, const std::u16string& password);

    // Runs on OK before any run waiting for this prompt goes on, so that what they resume with is
    // already stored.
    std::function<void(const CProxyAuthDlg&)> onAccepted;

    // Entered on OK.
    const std::u16string& GetUser() const { return m_user; }
    const std::u16string& GetPassword() const { return m_password; }

private:
    int RunForOtherThread();

    std::u16string m_user;
    std::u16string m_password;
};
// What a waiting run answers when the prompt it waited for ended with OK.
inline constexpr int kProxyAuthOtherOk = 6;

// For threads other than the GUI thread: shows the proxy prompt on the GUI thread (where the prompt
// and its state belong) and waits for the user's answer, asking `cancelled` every tenth of a second
// (true ends the wait). True with what the user entered when the prompt ended with OK; false when it
// was cancelled, could not be shown or the wait was given up.
bool AskProxyCredentialsOnGuiThread(std::string& user, std::string& password, const std::function<bool()>& cancelled);

// The program's modal message box. Build it with a kind, a caption and a message (both shown as given:
// callers pass translated texts), set the public members and at most one extra (a footnote or a help
// link: the first of the two wins), DoModal, then read IsChecked. GUI thread only.
class CMessageBoxDlg {
public:
    // `tall` is the large box (m_bLargeBox): 377 pixels wide in place of 362 and 40 pixels taller.
    CMessageBoxDlg(HWND parent, int kind, std::u16string caption, std::u16string text, bool tall)
        : m_nDefaultButton(kind == kMsgBoxOkCancel ? 2 : 1), m_bLargeBox(tall), m_parent(parent), m_kind(kind),
          m_caption(std::move(caption)), m_text(std::move(text))
    {
    }
    virtual ~CMessageBoxDlg() = default;
    CMessageBoxDlg(const CMessageBoxDlg&) = delete;
    CMessageBoxDlg& operator=(const CMessageBoxDlg&) = delete;

    // IDYES, IDNO, IDOK or IDCANCEL by the kind's results; -1 when the window could not be made;
    // IDCANCEL without a dialog host.
    int DoModal();

    // A footnote under the message, with its icon (an empty text draws nothing). Only before DoModal,
    // and only when no extra was set.
    void SetFootnote(const std::u16string& text);
    // A "Learn more..." link that opens help topic `topic`; `text` is translated when shown. Only
    // before DoModal, and only when no extra was set.
    void SetHelpLink(const std::u16string& text, int topic);
    // A line under the message that the user can select and copy (an address the box is about), shown
    // read-only; independent of the extras. Only before DoModal.
    void SetCopyableText(const std::u16string& text) { m_strCopyable = text; }
    const std::u16string& GetCopyableText() const { return m_strCopyable; }
    // After DoModal: the check box was shown and left checked.
    bool IsChecked() const { return m_bCheckBox && m_nCheckState >= 2 && m_nCheckState <= 5; }
    // Ends the box on screen from outside with `result`; nothing while it is not shown.
    void EndDialog(int result);
    bool IsShown() const { return static_cast<bool>(m_end); }

    // Button that has the focus when the box opens: 1, 2 or 3 (2 for kind 1, else 1).
    int m_nDefaultButton;
    bool m_bLargeBox;
    // Kind 3: the OK button at the right in place of the centre.
    bool m_bAlignRight = false;
    bool m_bCheckBox = false;
    // The check box's label, as shown (the caller translates it).
    std::u16string m_strCheckBox;

    // ---- For the window that shows the box ----
    // The kind shown, 0 to 3 (kMsgBoxYesNo shows 0; an unknown kind shows the OK box).
    int GetShownKind() const;
    int GetKind() const { return m_kind; }
    HWND GetParent() const { return m_parent; }
    const std::u16string& GetCaption() const { return m_caption; }
    const std::u16string& GetText() const { return m_text; }
    const std::u16string& GetFootnote() const { return m_strFootnote; }
    bool HasFootnoteIcon() const { return m_bFootnoteIcon; }
    const std::u16string& GetLinkText() const { return m_strLink; }
    int GetHelpTopic() const { return m_nHelpTopic; }
    // The result of button 1, 2 or 3, and of Escape and closing, for the shown kind.
    int ButtonResult(int button) const;
    int CancelResult() const { return GetShownKind() == kMsgBoxYesNoKind ? IDNO : IDCANCEL; }
    // The check box's state when the box ended (CCheckBoxMulti's states).
    void SetCheckState(int state) { m_nCheckState = state; }
    // While the box is on screen: how EndDialog ends it (empty once it is gone).
    void SetEndHandler(std::function<void(int)> end) { m_end = std::move(end); }
    // Button 1 was clicked; the window ends the box with ButtonResult(1) afterwards.
    virtual void OnButton1() {}

    static constexpr int kWidth = 362;
    static constexpr int kTallWidth = 377;
    static constexpr int kTallExtraHeight = 40;

private:
    HWND m_parent;
    int m_kind;
    std::u16string m_caption;
    std::u16string m_text;
    std::u16string m_strFootnote;
    std::u16string m_strCopyable;
    bool m_bFootnoteIcon = false;
    std::u16string m_strLink;
    int m_nHelpTopic = 0;
    bool m_bExtraSet = false;
    int m_nCheckState = 0;
    std::function<void(int)> m_end;
};
