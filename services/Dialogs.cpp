#include "services/Dialogs.h"

#include "platform/ui/GuiLoop.h"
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
    int waiting = 0; // runs waiting for the prompt on screen
};
PromptState g_prompt;

} // namespace

void SetDialogHost(IDialogHost* host) { g_dialogHost = host; }

int CProxyAuthDlg::Run()
{
    // The prompt and the one-prompt state belong to the GUI thread: a download thread hands it over.
    if (win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop(); loop && !loop->IsGuiThread())
        return RunForOtherThread();
    if (!g_dialogHost)
        return IDCANCEL;
    if (g_prompt.onScreen) {
        // A second prompt would ask the same question: wait for the one on screen and share its answer.
        ++g_prompt.waiting;
        bool ended = false;
        // The wait asks first, before any work; from the second ask on one message has been served,
        // and the prompt this run waits for is brought into view.
        int asks = 0;
        try {
            ended = g_dialogHost->PumpUntil([&asks] {
                if (!g_prompt.onScreen)
                    return true;
                if (++asks == 2)
                    g_dialogHost->ShowProxyAuth();
                return false;
            });
        } catch (...) {
            --g_prompt.waiting;
            throw;
        }
        --g_prompt.waiting;
        if (!ended)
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

int CProxyAuthDlg::WaitingRuns() { return g_prompt.waiting; }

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

// The answer of a prompt shown on the GUI thread for another thread: signalled once, when the
// prompt's run ends there (after EndPrompt has stored its outcome), or when the handing-over task is
// dropped without running.
struct PromptAnswer {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    int code = IDCANCEL;
    std::u16string user;
    std::u16string password;

    void End(int result, std::u16string u, std::u16string p)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (done)
            return;
        done = true;
        code = result;
        user = std::move(u);
        password = std::move(p);
        ended.notify_all();
    }
};

class CTaskGui_ProxyPrompt : public CTaskGui {
public:
    CTaskGui_ProxyPrompt(std::shared_ptr<PromptAnswer> answer, std::function<void(const CProxyAuthDlg&)> onAccepted)
        : m_answer(std::move(answer)), m_onAccepted(std::move(onAccepted))
    {
    }
    // A task dropped without running (the queue went away) answers "cancelled".
    ~CTaskGui_ProxyPrompt() override { m_answer->End(IDCANCEL, {}, {}); }
    void Execute() override
    {
        CProxyAuthDlg prompt;
        prompt.onAccepted = m_onAccepted;
        const int code = prompt.Run();
        m_answer->End(code, prompt.GetUser(), prompt.GetPassword());
    }

private:
    std::shared_ptr<PromptAnswer> m_answer;
    std::function<void(const CProxyAuthDlg&)> m_onAccepted;
};

// Hands a prompt to the GUI thread; its answer is signalled when it has ended there.
std::shared_ptr<PromptAnswer> PromptOnGuiThread(std::function<void(const CProxyAuthDlg&)> onAccepted)
{
    auto answer = std::make_shared<PromptAnswer>();
    ComPtr<CTaskGui> task(new CTaskGui_ProxyPrompt(answer, std::move(onAccepted)));
    PostGuiTask(task.Get());
    return answer;
}

} // namespace

int CProxyAuthDlg::RunForOtherThread()
{
    // onAccepted runs on the GUI thread, inside the prompt's end, while this thread waits here.
    auto answer = PromptOnGuiThread(onAccepted);
    std::unique_lock<std::mutex> hold(answer->lock);
    answer->ended.wait(hold, [&] { return answer->done; });
    if (answer->code == IDOK) {
        m_user = answer->user;
        m_password = answer->password;
    }
    return answer->code;
}

bool AskProxyCredentialsOnGuiThread(std::string& user, std::string& password, const std::function<bool()>& cancelled)
{
    auto answer = PromptOnGuiThread(nullptr);
    std::unique_lock<std::mutex> hold(answer->lock);
    while (!answer->ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return answer->done; })) {
        hold.unlock();
        if (cancelled && cancelled())
            return false;
        hold.lock();
    }
    // Only a prompt shown for this request hands its credentials over.
    if (answer->code != IDOK)
        return false;
    user = win::Utf16ToUtf8(answer->user);
    password = win::Utf16ToUtf8(answer->password);
    return true;
}
