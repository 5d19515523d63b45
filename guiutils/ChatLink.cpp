#include "guiutils/ChatLink.h"

#include "platform/ui/OpenAddress.h"

bool OnChatLink(win::ui::RichEdit& edit, UINT mouseMessage, int start, int end)
{
    if (mouseMessage != WM_LBUTTONUP)
        return false;
    return win::ui::OpenAddress(edit.GetTextRange(start, end)) == win::ui::OpenResult::Opened;
}
