#include "guiutils/JumpList.h"

bool CJumpList::UpdateTasks(int status)
{
    m_nStatus = status;
    return false;
}

bool CJumpList::ClearTasks() { return false; }

bool CJumpList::SetOverlayIcon(int index)
{
    m_nOverlay = index;
    return false;
}

bool CJumpList::SetChatOverlayIcon() { return false; }

void CJumpList::OnLangChanged()
{
    if (m_bSupported)
        UpdateTasks(m_nStatus);
}
