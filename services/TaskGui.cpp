#include "services/TaskGui.h"

#include "services/MainDlg.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"

DWORD ReadDumpErrorsSwitch()
{
    // Straight from the registry, not through the settings store, so INI mode does not hide it.
    DWORD value = 0;
    CUserRegKey key;
    if (key.Open(u"Software\\Velmo\\Settings\\General", false))
        key.ReadDword(u"Dump Errors", 0, value);
    return value;
}

void CTaskGui::OnUnhandledError(SYSUtils::IErrorInfoEx* error)
{
    if (ReadDumpErrorsSwitch() == 0)
        return;
    if (CVelmoDlg* dlg = GetMainDlg())
        MainDlgDisconnectAll(dlg);
    SYSUtils::WStrRef description;
    if (error)
        error->GetDescription(description);
    LogWrite(LOG_SITE("netu", LOG_ERROR), u"%s", description.c_str());
}
