#include "settings/PageAlerts.h"

#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/SettingsReg.h"

namespace {

using i18n::Tr;

// One box: its text and its value of the "Notifications" group.
struct Alert {
    UINT id;
    const char16_t* text;
    int32_t CSettingsReg::CNotifications::*value;
};
constexpr std::array<Alert, CPageAlerts::kBoxCount> kAlerts{{
    {CPageAlerts::IDC_VIDEO_MSG, u"Someone sends me a video message.", &CSettingsReg::CNotifications::VideoMsg},
    {CPageAlerts::IDC_CHAT_MSG, u"Someone sends me a chat message.", &CSettingsReg::CNotifications::ChatMsg},
    {CPageAlerts::IDC_SEND_FILES, u"Someone sends me a file(s).", &CSettingsReg::CNotifications::SendFiles},
    {CPageAlerts::IDC_LOGGED_IN, u"Someone logs in.", &CSettingsReg::CNotifications::LoggedIn},
}};

bool IsAlertChecked(win::ui::CheckBox& box) { return box.GetCheck() == BST_CHECKED; }

} // namespace

CPageAlerts::CPageAlerts(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 10, std::move(title), kIcon)
{
}

void CPageAlerts::InitControls()
{
    for (size_t i = 0; i < kBoxCount; ++i) {
        m_boxes[i].Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, kAlerts[i].id);
        m_boxes[i].SetDefaultFont();
    }
}

void CPageAlerts::SetTexts()
{
    for (size_t i = 0; i < kBoxCount; ++i)
        m_boxes[i].SetWindowText(Tr(kAlerts[i].text));
}

void CPageAlerts::LayoutControls()
{
    for (size_t i = 0; i < kBoxCount; ++i) {
        const int top = 133 + 21 * static_cast<int>(i);
        PlaceControl(m_boxes[i], IndentColumn(), top, RightEdge(), top + 16);
    }
}

void CPageAlerts::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    DrawPageText(dc, u"Notifications", RECT{LeftColumn(), 66, RightEdge(), 80}, true);
    DrawPageText(dc, u"A notification window is displayed in the following cases.",
                 RECT{LeftColumn(), 85, RightEdge(), 99}, false);
    DrawPageText(dc, u"Choose the notifications to be displayed.", RECT{LeftColumn(), 104, RightEdge(), 118}, false);
}

void CPageAlerts::LoadSettings()
{
    const auto group = LoadedGroup<CSettingsReg::CNotifications>();
    for (size_t i = 0; i < kBoxCount; ++i) {
        // Only a stored 1 counts as on.
        m_loaded[i] = group.*kAlerts[i].value == 1;
        m_boxes[i].SetCheck(m_loaded[i] ? BST_CHECKED : BST_UNCHECKED);
    }
}

void CPageAlerts::UpdateModifiedFlag()
{
    m_bModified = false;
    for (size_t i = 0; i < kBoxCount; ++i)
        m_bModified |= IsAlertChecked(m_boxes[i]) != m_loaded[i];
}

void CPageAlerts::PageSaveChanges()
{
    auto group = LoadedGroup<CSettingsReg::CNotifications>();
    for (size_t i = 0; i < kBoxCount; ++i)
        group.*kAlerts[i].value = IsAlertChecked(m_boxes[i]) ? 1 : 0;
    group.Save();
}
