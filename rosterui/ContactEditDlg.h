// The small contact-list windows that ask one thing and act on OK: a message line, an optional edit
// and two buttons. CRenameUserDlg renames a contact, CRenameGroupDlg a group, CDeleteGroupDlg takes a
// group off its contacts. Each is a modeless module window of the main window: made with
// CreateModeless and shown by its opener, it goes (DestroyWindow) on either button, Enter, Escape or
// WM_CLOSE, and tells the main window from WM_DESTROY (OnModuleIsClosing with its module and itself).
// The opener owns and deletes it. Texts follow a change of the UI language. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "model/GUIUsers.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Window.h"

#include <string>

// The window's edit: Enter is OK and Escape Cancel of its dialog.
class CContactNameEdit : public win::ui::Edit {
protected:
    BOOL PreTranslateMessage(MSG* msg) override;
};

class CContactEditDlg : public win::ui::Dialog, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDC_PROMPT = 6001, IDC_NAME = 6002, IDC_OK_BUTTON = 6003, IDC_CANCEL_BUTTON = 6004;
    static constexpr int kWidth = 300, kHeight = 132;
    static constexpr UINT kButtonStrip = 2017;

    // `height`: the client area's; the buttons sit at its bottom.
    CContactEditDlg(int module, bool withEdit, win::ui::Window* parent, int height = kHeight);
    ~CContactEditDlg() override;

    CStaticEx& Prompt() { return m_prompt; }
    CContactNameEdit& NameEdit() { return m_edit; }
    CBtnEx& OkButton() { return m_btnOk; }
    CBtnEx& CancelButton() { return m_btnCancel; }
    int Module() const { return m_nModule; }

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    struct Texts {
        std::u16string caption, prompt, ok, cancel;
    };
    // The texts in the UI language.
    virtual Texts GetTexts() const = 0;
    // What OK does before the window goes.
    virtual void Apply() = 0;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnEraseBkgnd(HDC dc);

private:
    void OnOkButton() { OnOK(); }
    void OnCancelButton() { OnCancel(); }
    void ApplyTexts();

    const int m_nModule;
    const bool m_bWithEdit;
    const int m_nHeight;
    CStaticEx m_prompt;
    CContactNameEdit m_edit;
    CBtnEx m_btnOk;
    CBtnEx m_btnCancel;
};

// `format` with its first "%s" replaced by `value`.
std::u16string FormatOne(const std::u16string& format, const std::u16string& value);
// The contacts of the user directory that are in `group` (names compared without case), keyed by user
// name.
CObjPtr<CGUIUsers> ContactsInGroup(const std::u16string& group);
// The main XMPP context of the main window, or null.
struct IJabberCtx* MainJabber();
