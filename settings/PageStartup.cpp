#include "settings/PageStartup.h"

#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/registry/AutostartEntry.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "settings/SettingsEvents.h"

#define STARTUP_LOG(level) LOG_SITE_NAMED("sett", u"PageStartup", level)

namespace {

using i18n::Tr;

bool IsStartupChecked(win::ui::CheckBox& box) { return box.GetCheck() == BST_CHECKED; }

} // namespace

CPageStartup::CPageStartup(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 0, std::move(title), kIcon)
{
}

void CPageStartup::InitControls()
{
    for (auto [box, id] : {std::pair{&m_chkStartup, IDC_START_WITH_SYSTEM}, std::pair{&m_chkSignAuto, IDC_SIGN_AUTO},
                           std::pair{&m_chkAway, IDC_AWAY}}) {
        box->Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, id);
        box->SetDefaultFont();
    }
    m_editAway.Create(ES_AUTOHSCROLL | WS_TABSTOP, RECT{0, 0, 40, 19}, this, IDC_AWAY_MINUTES);
    m_editAway.SetLimitText(3);
    // The away option is not offered: both stay hidden, the box unchecked.
    m_chkAway.hide();
    m_editAway.hide();
}

void CPageStartup::SetTexts()
{
    m_chkStartup.SetWindowText(Tr(u"Start Velmo when your computer starts."));
    m_chkSignAuto.SetWindowText(Tr(u"Keep me logged in."));
    m_chkAway.SetWindowText(Tr(u"Change my status to 'Away' when I'm inactive for:"));
}

void CPageStartup::LayoutControls()
{
    PlaceControl(m_chkStartup, IndentColumn(), 92, RightEdge(), 108);
    PlaceControl(m_chkSignAuto, IndentColumn(), 117, RightEdge(), 133);
    PlaceControl(m_chkAway, IndentColumn(), 208, RightEdge(), 224);
    PlaceControl(m_editAway, LeftColumn(), 239, LeftColumn() + 40, 258);
}

void CPageStartup::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    DrawPageText(dc, u"Startup", RECT{LeftColumn(), 66, RightEdge(), 80}, true);
    DrawSeparator(dc, 157);
}

void CPageStartup::LoadSettings()
{
    // A folder that cannot be used shows the box checked, as a Run key that cannot be opened does.
    registry::CAutostartEntry entry(kAutostartFile);
    const bool startup = !entry.Open() || entry.IsSet();
    m_chkStartup.SetCheck(startup ? BST_CHECKED : BST_UNCHECKED);
    m_bLoadedStartup = startup;

    m_bLoadedSignAuto = LoadedGroup<CSettingsReg::CGeneral>().SignAuto != 0;
    m_chkSignAuto.SetCheck(m_bLoadedSignAuto ? BST_CHECKED : BST_UNCHECKED);
}

void CPageStartup::UpdateModifiedFlag()
{
    m_bModified = IsStartupChecked(m_chkStartup) != m_bLoadedStartup || IsStartupChecked(m_chkSignAuto) != m_bLoadedSignAuto;
}

void CPageStartup::SaveAutostart()
{
    registry::CAutostartEntry entry(kAutostartFile);
    if (!entry.Open())
        return;
    if (IsStartupChecked(m_chkStartup))
        entry.Write("Velmo", win::ToNativePath(win::GetProgramPath()), {kMinimizedOption});
    else
        entry.Remove();
}

void CPageStartup::PageSaveChanges()
{
    try {
        // Both steps run whatever changed.
        SaveAutostart();
        auto general = LoadedGroup<CSettingsReg::CGeneral>();
        general.SignAuto = IsStartupChecked(m_chkSignAuto) ? 1 : 0;
        general.Save();
        SendSettingsEvent(new CEvSU_ChangeStatusToAway(IsStartupChecked(m_chkAway)));
        SendSettingsEvent(new CEvSU_SignInAutomatically);
    } catch (...) {
        LogWrite(STARTUP_LOG(LOG_ERROR), u"CPageStartup::PageSaveChanges()");
    }
}
