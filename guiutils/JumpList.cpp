#include "guiutils/JumpList.h"

#include "model/MsgCatalog.h"
#include "guiutils/SkinPictures.h"
#include "model/SkinSource.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/Text.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace {

// The skin picture of each overlay index (0 online, 1 offline, 2 invisible, 3 busy, 4 away, 6-14
// one to nine waiting items, 15 more than nine); the skin has none for 5, 16 and 17.
constexpr UINT kOverlayPictures[CJumpList::kOverlayIcons] = {2374, 2357, 2377, 2375, 2376, 2355, 2382, 2383, 2384,
                                                             2385, 2386, 2387, 2388, 2389, 2390, 2391, 2356, 2381};
constexpr int kJumpIconSize = 32, kOverlaySize = 16;

// The plain icon at the task bar's size with `overlay` in its lower right quarter.
QIcon WithOverlay(const QIcon& plain, const QImage& overlay)
{
    QImage canvas(kJumpIconSize, kJumpIconSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!plain.isNull())
        p.drawPixmap(0, 0, plain.pixmap(kJumpIconSize, kJumpIconSize));
    p.drawImage(QRect(kJumpIconSize - kOverlaySize, kJumpIconSize - kOverlaySize, kOverlaySize, kOverlaySize), overlay);
    p.end();
    return QIcon(QPixmap::fromImage(canvas));
}

std::string Translated(const char16_t* text) { return win::Utf16ToUtf8(i18n::MsgCatalog::GetText(text)); }

win::DesktopAction Task(const char* id, const char16_t* title, const char* arguments)
{
    return {id, Translated(title), {arguments}};
}

} // namespace

std::vector<win::DesktopAction> CJumpList::TasksFor(int status)
{
    if (status == CJumpList::kSignedIn)
        return {Task("online", u"Online", "-velmo:?Changestatus?2"),
                Task("busy", u"Busy", "-velmo:?Changestatus?1"),
                Task("away", u"Away", "-velmo:?Changestatus?4"),
                Task("invisible", u"Invisible", "-velmo:?Changestatus?3"),
                Task("settings", u"Settings", "-velmo:?settings?0"),
                Task("signout", u"Log out", "-velmo:?signout"),
                Task("exit", u"Exit", "-velmo:?exit")};
    return {Task("settings", u"Settings", "-velmo:?settings?Z"),
            Task("signin", status == CJumpList::kSigningIn ? u"Cancel" : u"Log in", "-velmo:?signout"),
            Task("exit", u"Exit", "-velmo:?exit")};
}

void CJumpList::UseDesktopEntry(std::string entryId, std::string programPath)
{
    m_entryId = std::move(entryId);
    m_programPath = std::move(programPath);
}

bool CJumpList::UpdateTasks(int status)
{
    m_nStatus = status;
    return IsSupported() && win::SetDesktopEntryActions(m_entryId, m_programPath, TasksFor(status));
}

bool CJumpList::ClearTasks() { return IsSupported() && win::SetDesktopEntryActions(m_entryId, m_programPath, {}); }

void CJumpList::UseWindow(QWidget* window)
{
    m_window = window;
    m_plainIcon = window ? window->windowIcon() : QIcon();
}

bool CJumpList::SetOverlayIcon(int index)
{
    if (index < -1 || index >= kOverlayIcons)
        return false;
    m_nOverlay = index;
    if (!m_window)
        return false;
    if (index < 0) {
        m_window->setWindowIcon(m_plainIcon);
        return true;
    }
    EnsureSkinPictures();
    const QImage overlay = LoadSkinPicture(kOverlayPictures[index], SkinKind::Icon);
    if (overlay.isNull())
        return false;
    m_window->setWindowIcon(WithOverlay(m_plainIcon, overlay));
    return true;
}

bool CJumpList::SetChatOverlayIcon() { return false; }

void CJumpList::OnLangChanged()
{
    if (IsSupported())
        UpdateTasks(m_nStatus);
}
