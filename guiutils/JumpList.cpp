#include "guiutils/JumpList.h"

#include "model/MsgCatalog.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/Text.h"

#include <vector>

namespace {

std::string Translated(const char16_t* text) { return win::Utf16ToUtf8(i18n::MsgCatalog::GetText(text)); }

win::DesktopAction Task(const char* id, const char16_t* title, const char* arguments)
{
    return {id, Translated(title), {arguments}};
}

// The tasks of a status: signed in, the four presences, the settings, log out and exit; otherwise
// the settings, log in (cancel while signing in) and exit.
std::vector<win::DesktopAction> TasksFor(int status)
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

} // namespace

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

bool CJumpList::SetOverlayIcon(int index)
{
    m_nOverlay = index;
    return false;
}

bool CJumpList::SetChatOverlayIcon() { return false; }

void CJumpList::OnLangChanged()
{
    if (IsSupported())
        UpdateTasks(m_nStatus);
}
