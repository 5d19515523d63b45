#include "settings/PageVideoCallSettings.h"

#include "guiutils/HelpTopic.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsEvents.h"

#define VIDEO_CALL_LOG(level) LOG_SITE_NAMED("sett", u"PageVideoCallSettings", level)

using namespace win::ui;

namespace {

using i18n::Tr;

struct ButtonText {
    UINT id;
    const char16_t* text;
};
constexpr ButtonText kVideoCallTexts[] = {
    {8477, u"All Velmo users"},
    {8478, u"My contacts only"},
    {8479, u"Take no action"},
    {8480, u"Open a video message to this person"},
    {8481, u"Start a chat session with this person"},
    {8482, u"Try to call the person's phone (if a phone number is available)"},
    {8483, u"Show my video automatically when starting a call"},
};

constexpr const char16_t* kSharingFrameRates[] = {u"0.5 fps", u"1 fps", u"1.5 fps", u"2 fps"};

} // namespace

BEGIN_MESSAGE_MAP(CPageVideoCallSettings, CSettingsPageBase)
ON_MESSAGE(WM_NOTIFY, &CPageVideoCallSettings::OnNotifyMsg)
END_MESSAGE_MAP()

CPageVideoCallSettings::CPageVideoCallSettings(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 7, std::move(title), kIcon)
{
    m_InfoIcon.LoadPngResource(nullptr, kInfoIcon);
}

CCheckBoxCtrl& CPageVideoCallSettings::Button(UINT id) { return m_buttons[id - IDC_ACCEPT_ANYONE]; }

void CPageVideoCallSettings::InitControls()
{
    for (UINT id = IDC_ACCEPT_ANYONE; id <= IDC_SHOW_VIDEO; ++id) {
        DWORD style = (id == IDC_SHOW_VIDEO ? BS_AUTOCHECKBOX : BS_AUTORADIOBUTTON) | WS_TABSTOP;
        if (id == IDC_ACCEPT_ANYONE || id == IDC_AFTER_NOTHING || id == IDC_SHOW_VIDEO)
            style |= WS_GROUP;
        Button(id).Create(u"", style, RECT{0, 0, 200, 16}, this, id);
        Button(id).SetDefaultFont();
    }
    // The privacy part waits for the flags.
    for (UINT id : {IDC_ACCEPT_ANYONE, IDC_ACCEPT_CONTACTS, IDC_SHOW_VIDEO})
        Button(id).setEnabled(false);
    m_cbFrameRate.Create(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_FRAME_RATE);
    m_lnkLearnMore.Create(u"", u"", RECT{0, 0, 100, 16}, this, IDC_LEARN_MORE);
    m_lnkLearnMore.SetLinkFont({}, 11, FW_NORMAL);
}

void CPageVideoCallSettings::SetTexts()
{
    for (const ButtonText& t : kVideoCallTexts)
        Button(t.id).SetWindowText(Tr(t.text));
    m_lnkLearnMore.SetWindowText(Tr(u"<a>Learn more...</a>"));
    // The four entries again in the new language, the selection kept.
    const int selected = m_cbFrameRate.GetCurSel();
    m_cbFrameRate.ResetContent();
    for (int i = 0; i < 4; ++i) {
        const int index = m_cbFrameRate.AddString(Tr(kSharingFrameRates[i]));
        m_cbFrameRate.SetItemData(index, i);
    }
    m_cbFrameRate.SetCurSel(selected);
}

void CPageVideoCallSettings::LayoutControls()
{
    const int c = IndentColumn(), r = RightEdge(), x = GetClientRect().left;
    PlaceControl(Button(IDC_ACCEPT_ANYONE), c, 107, r, 123);
    PlaceControl(Button(IDC_ACCEPT_CONTACTS), c, 127, r, 143);
    PlaceControl(Button(IDC_SHOW_VIDEO), c, 212, r, 228);
    for (UINT i = 0; i < 4; ++i)
        PlaceControl(Button(IDC_AFTER_NOTHING + i), c, 267 + 20 * static_cast<int>(i), r, 283 + 20 * static_cast<int>(i));
    // The box's window is its closed field; its list drops below it.
    PlaceControl(m_cbFrameRate, x + 225, 408, x + 425, 408 + 21);
    PlaceControl(m_lnkLearnMore, x + 455, 411, r, 427);
}

void CPageVideoCallSettings::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    const int l = LeftColumn(), r = RightEdge();
    DrawPageText(dc, u"Getting calls", RECT{l, 66, r, 80}, true);
    DrawPageText(dc, u"Allow incoming calls from:", RECT{l, 85, r, 99}, false);
    DrawSeparator(dc, 161);
    DrawPageText(dc, u"Making calls", RECT{l, 185, r, 199}, true);
    DrawPageText(dc, u"What happens if the person I'm calling doesn't answer?", RECT{l, 241, r, 255}, false);
    DrawSeparator(dc, 364);
    DrawPageText(dc, u"Screen sharing settings:", RECT{l, 388, r, 402}, true);
    const QRect box = m_cbFrameRate.geometry();
    DrawPageText(dc, u"Frame rate:", RECT{IndentColumn(), box.top(), box.left() - 5, box.bottom() + 1}, false);
    DrawSeparator(dc, 439);
    int textLeft = l;
    if (!m_InfoIcon.IsEmpty()) {
        m_InfoIcon.DrawAt(dc, l, 443);
        textLeft += m_InfoIcon.GetWidth() + 5;
    }
    DrawPageText(dc, u"Video call setting changes will take effect after the call ends.", RECT{textLeft, 448, r, 462},
                 false);
}

void CPageVideoCallSettings::LoadSettings()
{
    const auto general = LoadedGroup<CSettingsReg::CGeneral>();
    m_nAfterCall = general.VMAfterVCNew >= 0 && general.VMAfterVCNew <= 3 ? general.VMAfterVCNew : -1;
    for (int i = 0; i < 4; ++i)
        Button(IDC_AFTER_NOTHING + static_cast<UINT>(i)).SetCheck(i == m_nAfterCall ? BST_CHECKED : BST_UNCHECKED);
    const int32_t rate = general.VCFrameRate;
    m_nFrameRate = rate == 0 || rate == 2 || rate == 3 ? rate : 1;
    m_cbFrameRate.SetCurSel(m_nFrameRate);
}

void CPageVideoCallSettings::SetPrivacyFlags(bool showVideoAuto, bool acceptAnyCalls)
{
    for (UINT id : {IDC_ACCEPT_ANYONE, IDC_ACCEPT_CONTACTS, IDC_SHOW_VIDEO})
        Button(id).setEnabled(true);
    Button(IDC_ACCEPT_ANYONE).SetCheck(acceptAnyCalls ? BST_CHECKED : BST_UNCHECKED);
    Button(IDC_ACCEPT_CONTACTS).SetCheck(acceptAnyCalls ? BST_UNCHECKED : BST_CHECKED);
    m_nAccept = acceptAnyCalls ? 0 : 1;
    Button(IDC_SHOW_VIDEO).SetCheck(showVideoAuto ? BST_CHECKED : BST_UNCHECKED);
    m_bShowVideo = showVideoAuto;
    m_bPrivacyReceived = true;
}

void CPageVideoCallSettings::OnSignedOut()
{
    m_bPrivacyReceived = false;
    for (UINT id : {IDC_ACCEPT_ANYONE, IDC_ACCEPT_CONTACTS, IDC_SHOW_VIDEO}) {
        Button(id).setEnabled(false);
        Button(id).SetCheck(BST_UNCHECKED);
    }
    m_nAccept = -1;
    m_bShowVideo = false;
}

void CPageVideoCallSettings::UpdateModifiedFlag()
{
    m_bModified = true;
    // The after-call choice.
    const int v = m_nAfterCall;
    if (Checked(IDC_AFTER_NOTHING)) {
        if (v != 0)
            return;
    } else if (Checked(IDC_AFTER_VIDEO_MESSAGE)) {
        if (v != 1)
            return;
    } else if (Checked(IDC_AFTER_CHAT)) {
        if (v != 2)
            return;
    } else if (Checked(IDC_AFTER_PHONE) && v != 3) {
        return;
    }
    if (m_cbFrameRate.GetCurSel() != m_nFrameRate)
        return;
    if (GetOwner() && GetOwner()->IsSignedIn() && m_bPrivacyReceived) {
        const int a = m_nAccept;
        const bool acceptMatches = Checked(IDC_ACCEPT_ANYONE) ? a == 0 : (!Checked(IDC_ACCEPT_CONTACTS) || a == 1);
        if (!acceptMatches || Checked(IDC_SHOW_VIDEO) != m_bShowVideo)
            return;
    }
    m_bModified = false;
}

void CPageVideoCallSettings::PageSaveChanges()
{
    try {
        auto general = LoadedGroup<CSettingsReg::CGeneral>();
        for (int i = 0; i < 4; ++i)
            if (Checked(IDC_AFTER_NOTHING + static_cast<UINT>(i)))
                general.VMAfterVCNew = i;
        const int selected = m_cbFrameRate.GetCurSel();
        if (selected >= 0)
            general.VCFrameRate = static_cast<int32_t>(m_cbFrameRate.GetItemData(selected));
        general.Save();
        if (!GetOwner() || !GetOwner()->IsSignedIn() || !m_bPrivacyReceived)
            return;
        const bool anyone = Checked(IDC_ACCEPT_ANYONE), contacts = Checked(IDC_ACCEPT_CONTACTS);
        const bool acceptAny = !(contacts && !anyone);
        const bool showVideo = Checked(IDC_SHOW_VIDEO);
        const bool changed = (anyone && m_nAccept != 0) || (!anyone && contacts && m_nAccept != 1) ||
                             showVideo != m_bShowVideo;
        if (!changed)
            return;
        SendSettingsEvent(new CEvSU_SetPrivacyFlags(showVideo ? 1 : 0, acceptAny ? 1 : 0));
        // The window may stay open (another page failed): later changes compare with what was sent.
        m_nAccept = acceptAny ? 0 : 1;
        m_bShowVideo = showVideo;
    } catch (...) {
        LogWrite(VIDEO_CALL_LOG(LOG_ERROR), u"CPageVideoCallSettings::PageSaveChanges()");
    }
}

LRESULT CPageVideoCallSettings::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->code == NM_CLICK && hdr->idFrom == IDC_LEARN_MORE)
        OpenHelpTopic(kHelpTopic);
    return 0;
}
