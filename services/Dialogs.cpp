#include "services/Dialogs.h"

#include "platform/win/Text.h"
#include "services/GuiTaskQueue.h"
#include "services/TaskGui.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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
    m_nCheckState = 0;
    return g_dialogHost ? g_dialogHost->RunMessageBox(*this) : IDCANCEL;
}

void CMessageBoxDlg::SetFootnote(const std::u16string& text)
{
    if (m_bExtraSet)
        return;
    m_bExtraSet = true;
    m_strFootnote = text;
    m_bFootnoteIcon = true;
}

void CMessageBoxDlg::SetHelpLink(const std::u16string& text, int topic)
{
    if (m_bExtraSet)
        return;
    m_bExtraSet = true;
    m_strLink = text;
    m_nHelpTopic = topic;
}

void CMessageBoxDlg::EndDialog(int result)
{
    if (m_end) {
        // The handler may be replaced while it runs (the window going away): call a copy.
        auto end = m_end;
        end(result);
    }
}

int CMessageBoxDlg::GetShownKind() const
{
    if (m_kind == kMsgBoxYesNo)
        return kMsgBoxYesNoKind;
    return m_kind >= kMsgBoxYesNoKind && m_kind <= kMsgBoxOk ? m_kind : kMsgBoxOk;
}

int CMessageBoxDlg::ButtonResult(int button) const
{
    const int kind = GetShownKind();
    const bool yesNo = kind == kMsgBoxYesNoKind || kind == kMsgBoxYesNoCancel;
    switch (button) {
    case 1:
        return yesNo ? IDYES : IDOK;
    case 2:
        return yesNo ? IDNO : IDCANCEL;
    default:
        return IDCANCEL;
    }
}

namespace {

// The answer of a prompt shown for another thread.
struct PromptAnswer {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool ok = false;
    std::string user;
    std::string password;

    void End(bool accepted, std::string u, std::string p)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (done)
            return;
        done = true;
        ok = accepted;
        user = std::move(u);
        password = std::move(p);
        ended.notify_all();
    }
};

class CTaskGui_ProxyPrompt : public CTaskGui {
public:
    explicit CTaskGui_ProxyPrompt(std::shared_ptr<PromptAnswer> answer) : m_answer(std::move(answer)) {}
    // A task dropped without running (the queue went away) answers "cancelled".
    ~CTaskGui_ProxyPrompt() override { m_answer->End(false, {}, {}); }
    void Execute() override
    {
        CProxyAuthDlg prompt;
        const bool ok = prompt.Run() == IDOK;
        m_answer->End(ok, win::Utf16ToUtf8(prompt.GetUser()), win::Utf16ToUtf8(prompt.GetPassword()));
    }

private:
    std::shared_ptr<PromptAnswer> m_answer;
};

} // namespace

bool AskProxyCredentialsOnGuiThread(std::string& user, std::string& password, const std::function<bool()>& cancelled)
{
    auto answer = std::make_shared<PromptAnswer>();
    {
        ComPtr<CTaskGui> task(new CTaskGui_ProxyPrompt(answer));
        PostGuiTask(task.Get());
    }
    std::unique_lock<std::mutex> hold(answer->lock);
    while (!answer->ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return answer->done; })) {
        hold.unlock();
        if (cancelled && cancelled())
            return false;
        hold.lock();
    }
    if (!answer->ok)
        return false;
    user = answer->user;
    password = answer->password;
    return true;
}
