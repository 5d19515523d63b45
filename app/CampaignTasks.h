// The campaign worker's tasks: the requests the main window sends for the service's campaigns (the
// invitation texts, the pre-call information, the contacts reachable by a mobile push) and the
// download of the watch-together splash picture, run one after the other on the worker
// "InviteInfoThread" that each completed sign-in makes anew. Each task takes at its making on the GUI
// thread whatever it needs (the main window by its handle, the account values of a request body) and
// reads nothing of the main window on the worker: what it made there goes back to the GUI thread,
// where the main window, when it is still there, sends the request or takes the picture. The rows
// make them; a test replaces rows with tasks that record where they ran.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/TaskGeneric.h"

#include <functional>
#include <string>

class CVelmoDlg;
struct HWND__;

// What the campaign tasks share: the main window's handle and the way back to the GUI thread.
class CCampaignTask : public CTaskGeneric {
protected:
    // Null makes a task without a main window, which does nothing.
    explicit CCampaignTask(CVelmoDlg* dlg);
    bool HasMainDlg() const { return m_hDlg != nullptr; }
    // Queues `work` for the GUI thread; it runs there with the main window unless that has gone.
    void PostToMainDlg(std::function<void(CVelmoDlg&)> work) const;

private:
    HWND__* m_hDlg = nullptr;
};

// Sends the invitation-texts request.
class CWorkerTask_InviteInfo : public CCampaignTask {
public:
    explicit CWorkerTask_InviteInfo(CVelmoDlg* dlg) : CCampaignTask(dlg) {}

protected:
    void Run() override;
};

// Sends the pre-call (pre-roll) information request.
class CWorkerTask_PreRollInfo : public CCampaignTask {
public:
    explicit CWorkerTask_PreRollInfo(CVelmoDlg* dlg) : CCampaignTask(dlg) {}

protected:
    void Run() override;
};

// Builds the pushable-rosters request's body (the own account and the main XMPP context's domain,
// copied when the task is made) and has the main window send it.
class CWorkerTask_GetPushableRoster : public CCampaignTask {
public:
    explicit CWorkerTask_GetPushableRoster(CVelmoDlg* dlg);
    // The request's "iq" text: "from", "pwd", "authkey", an empty "pid" and "params" with "domain".
    static std::u16string BuildRequestText(const std::u16string& from, const std::u16string& password,
                                           const std::u16string& authKey, const std::u16string& domain);

protected:
    void Run() override;

private:
    std::u16string m_strUserName, m_strPassword, m_strAuthKey, m_strDomain;
};

// Downloads the watch-together splash picture (an http or https address; others are not fetched)
// into a new picture, which replaces the main window's on the GUI thread. A failed download or a
// picture that does not decode leaves the main window's picture as it was.
class CWorkerTask_DownLoadWTImage : public CCampaignTask {
public:
    CWorkerTask_DownLoadWTImage(CVelmoDlg* dlg, const std::u16string& address)
        : CCampaignTask(dlg), m_strAddress(address)
    {
    }

protected:
    void Run() override;

private:
    std::u16string m_strAddress;
};

struct CampaignTaskFactories {
    std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*)> makeInviteInfo;
    std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*)> makePreRollInfo;
    std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*)> makeGetPushableRoster;
    std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*, const std::u16string&)> makeDownLoadWTImage;
};

// The program's rows, and the rows the main window uses (a test sets its own and puts these back).
CampaignTaskFactories DefaultCampaignTaskFactories();
CampaignTaskFactories& CurrentCampaignTaskFactories();
