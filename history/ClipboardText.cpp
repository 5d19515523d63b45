#include "history/ClipboardText.h"

#include "platform/ui/Clipboard.h"

bool CopyTextToClipboard(const std::u16string& text, HWND owner)
{
    if (!win::ui::OpenClipboard(owner))
        return false;
    const bool done = win::ui::EmptyClipboard() && win::ui::SetClipboardText(text);
    win::ui::CloseClipboard();
    return done;
}
