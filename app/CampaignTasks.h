// The campaign worker's tasks: the requests the main window sends for the service's campaigns (the
// invitation texts, the pre-call information), run one after the other on the worker "InviteInfoThread"
// that each completed sign-in makes anew. Each task takes at its making on the GUI thread whatever it
// needs and reads nothing of the main window on the worker. The rows make them; a test replaces rows
// with tasks that record where they ran.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/TaskGeneric.h"

#include <functional>

class CVelmoDlg;

// Sends the invitation-texts request.
class CWorkerTask_InviteInfo : public CTaskGeneric {
public:
    explicit CWorkerTask_InviteInfo(CVelmoDlg* /*dlg*/) {}
};

// Sends the pre-call (pre-roll) information request.
class CWorkerTask_PreRollInfo : public CTaskGeneric {
public:
    explicit CWorkerTask_PreRollInfo(CVelmoDlg* /*dlg*/) {}
};

struct CampaignTaskFactories {
    std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*)> makeInviteInfo;
    std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*)> makePreRollInfo;
};

// The program's rows, and the rows the main window uses (a test sets its own and puts these back).
CampaignTaskFactories DefaultCampaignTaskFactories();
CampaignTaskFactories& CurrentCampaignTaskFactories();
