#include "services/UIMarshal.h"

#include "services/GuiTaskQueue.h"
#include "services/TaskGui.h"

void CUIMarshal::PostGuiTask(CTaskGui* task)
{
    if (!task || !IsAlive())
        return;
    task->SetOwner(this);
    ::PostGuiTask(task);
}
