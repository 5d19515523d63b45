// The program's two modal dialogs as lower code sees them: the proxy credential prompt and the message
// box. The dialogs' windows belong to the GUI; it registers a host that shows them. GUI thread only.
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
// Kinds of CMessageBoxDlg.
inline constexpr int kMsgBoxOk = 3;
inline constexpr int kMsgBoxYesNo = 4;

// What the GUI offers to show the dialogs.
struct IDialogHost {
    // Shows the proxy prompt modally; the window calls `dlg.EndPrompt` when the user closes it, then
    // returns the button (IDOK or IDCANCEL).
    virtual int RunProxyAuth(CProxyAuthDlg& dlg) = 0;
    // Runs the GUI loop until `done` answers true; false when the loop can serve nothing more.
    virtual bool PumpUntil(const std::function<bool()>& done) = 0;
    // Shows a message box modally and returns the button pressed.
    virtual int RunMessageBox(HWND parent, int kind, const std::u16string& caption, const std::u16string& text,
                              bool tall) = 0;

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
    // and answers 6 when it ended with OK, else IDCANCEL. IDCANCEL without a dialog host.
    int Run();
    // The window's end: its button and, on OK, what the user entered.
    void EndPrompt(int button, const std::u16string& user, const std::u16string& password);

    // Runs on OK before any run waiting for this prompt goes on, so that what they resume with is
    // already stored.
    std::function<void(const CProxyAuthDlg&)> onAccepted;

    // Entered on OK.
    const std::u16string& GetUser() const { return m_user; }
    const std::u16string& GetPassword() const { return m_password; }

private:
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

// The program's modal message box: kind kMsgBoxOk (one OK button) or kMsgBoxYesNo (IDYES / IDNO);
// the tall layout is 40 pixels taller and 377 pixels wide in place of 362.
class CMessageBoxDlg {
public:
    CMessageBoxDlg(HWND parent, int kind, std::u16string caption, std::u16string text, bool tall)
        : m_parent(parent), m_kind(kind), m_caption(std::move(caption)), m_text(std::move(text)), m_tall(tall)
    {
    }
    // The button pressed; IDCANCEL without a dialog host.
    int DoModal();

    static constexpr int kWidth = 362;
    static constexpr int kTallWidth = 377;
    static constexpr int kTallExtraHeight = 40;

private:
    HWND m_parent;
    int m_kind;
    std::u16string m_caption;
    std::u16string m_text;
    bool m_tall;
};
