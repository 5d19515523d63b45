#include "services/Dialogs.h"

namespace {

// GUI thread only, like the dialogs.
IDialogHost* g_dialogHost = nullptr;

struct PromptState {
    bool onScreen = false;
    bool endedOk = false;
};
PromptState g_prompt;

} // namespace

void SetDialogHost(IDialogHost* host) { g_dialogHost = host; }

int CProxyAuthDlg::Run()
{
    if (!g_dialogHost)
        return IDCANCEL;
    if (g_prompt.onScreen) {
        // A second prompt would ask the same question: wait for the one on screen and share its answer.
        if (!g_dialogHost->PumpUntil([] { return !g_prompt.onScreen; }))
            return IDCANCEL;
        return g_prompt.endedOk ? kProxyAuthOtherOk : IDCANCEL;
    }
    g_prompt.onScreen = true;
    g_prompt.endedOk = false;
    int button = IDCANCEL;
    try {
        button = g_dialogHost->RunProxyAuth(*this);
    } catch (...) {
        g_prompt.onScreen = false;
        throw;
    }
    if (g_prompt.onScreen) // the window ended without telling: its button decides
        EndPrompt(button, m_user, m_password);
    return button == IDOK ? IDOK : IDCANCEL;
}

void CProxyAuthDlg::EndPrompt(int button, const std::u16string& user, const std::u16string& password)
{
    if (button == IDOK) {
        m_user = user;
        m_password = password;
        if (onAccepted) {
            try {
                onAccepted(*this);
            } catch (...) {
            }
        }
    }
    g_prompt.endedOk = button == IDOK;
    g_prompt.onScreen = false;
}

int CMessageBoxDlg::DoModal()
{
    return g_dialogHost ? g_dialogHost->RunMessageBox(m_parent, m_kind, m_caption, m_text, m_tall) : IDCANCEL;
}
