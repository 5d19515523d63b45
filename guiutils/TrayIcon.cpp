#include "guiutils/TrayIcon.h"

#include "platform/threads/MsgQueue.h"
#include "platform/ui/ToolTip.h"

namespace {

// `text` as its fixed-size field would hold it.
std::u16string Field(const WCHAR* text, size_t capacity)
{
    std::u16string cut(capacity, u'\0');
    cut.resize(win::ui::CopyTipText(text ? std::u16string_view(text) : std::u16string_view(), cut.data(), capacity));
    return cut;
}

} // namespace

UINT GetTrayIconNotifyMessage()
{
    static const UINT message = RegisterWindowMessageW(u"WM_TRAYICON_NOTIFY");
    return message;
}

CTrayIcon::~CTrayIcon() { m_Tray.Hide(); }

QImage CTrayIcon::ImageOf(const BitmapCore* icon)
{
    return icon && !icon->IsEmpty() ? icon->GetImage() : QImage();
}

void CTrayIcon::Add(win::ui::Window* owner, UINT id, const BitmapCore* icon, const WCHAR* tip)
{
    m_Tray.Show(owner ? owner->GetSafeHwnd() : nullptr, id, WM_TRAYICON_NOTIFY, ImageOf(icon),
                tip ? Field(tip, kTipField) : std::u16string());
}

void CTrayIcon::SetTooltipText(const WCHAR* text)
{
    if (!text)
        return;
    m_Tray.SetToolTip(Field(text, kTipField));
}

bool CTrayIcon::SetIcon(const BitmapCore* icon)
{
    if (!m_Tray.IsShown())
        return false;
    m_Tray.SetIcon(ImageOf(icon));
    return true;
}

bool CTrayIcon::ShowBalloon(const WCHAR* title, const WCHAR* text, UINT timeoutMs)
{
    if (!m_Tray.IsShown())
        return false;
    m_Tray.ShowMessage(Field(title, kTitleField), Field(text, kTextField), timeoutMs);
    return true;
}
