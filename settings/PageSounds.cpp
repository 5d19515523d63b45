#include "settings/PageSounds.h"

#include "guiutils/DCEx.h"
#include "guiutils/FileDialogEx.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SndMan.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/SettingsReg.h"

#include <array>

using namespace win::ui;

namespace {

using i18n::Tr;

// The rows' texts, by sound index; everything else of a sound is the sound manager's table.
constexpr std::array<const char16_t*, Snd::kConfigurableSounds> kSoundTexts{
    u"Someone calls me",
    u"Someone sends me a video message",
    u"Someone sends me a file(s)",
    u"Someone sends me a chat message",
    u"Someone logs in",
    u"I call someone",
    u"Someone joins the conversation",
    u"Someone does not answer the call (no response)",
    u"I connect to a conference",
    u"The video conversation ends",
    u"Someone leaves the conversation",
    u"A problem occurs during the video conversation",
    u"Sending a video message or file(s) fails",
    u"Sending my video message or file(s) is completed",
    u"Downloading a video message or file(s) is completed",
    u"I log in",
    u"I log out",
    u"I end a phone call",
    u"Phone is busy",
    u"Phone number not reached",
    u"A phone user joins the call",
    u"A phone user leaves the call",
    u"Minimize a video window",
    u"Restore a video window",
};

// The row menu: its one popup with Play, Replace and Restore (texts set when it opens).
HMENU LoadRowMenu()
{
    return LoadMenuFromTable({{MF_POPUP,
                               0,
                               u"",
                               {{MF_STRING, CPageSounds::IDM_PLAY, u"Play", {}},
                                {MF_STRING, CPageSounds::IDM_REPLACE, u"Replace", {}},
                                {MF_STRING, CPageSounds::IDM_RESTORE, u"Restore", {}}}}});
}

} // namespace

BEGIN_MESSAGE_MAP(CPageSounds, CSettingsPageBase)
ON_COMMAND(CPageSounds::IDC_PLAY, &CPageSounds::OnPlay)
ON_COMMAND(CPageSounds::IDM_PLAY, &CPageSounds::OnPlay)
ON_COMMAND(CPageSounds::IDC_REPLACE, &CPageSounds::OnReplace)
ON_COMMAND(CPageSounds::IDM_REPLACE, &CPageSounds::OnReplace)
ON_COMMAND(CPageSounds::IDC_RESTORE, &CPageSounds::OnRestore)
ON_COMMAND(CPageSounds::IDM_RESTORE, &CPageSounds::OnRestore)
ON_MESSAGE(win::ui::WM_NOTIFY, &CPageSounds::OnNotifyMsg)
ON_MESSAGE(WM_SOUNDS_LIST_MENU, &CPageSounds::OnListContextMenu)
ON_MESSAGE(WM_DESTROY, &CPageSounds::OnDestroyMsg)
END_MESSAGE_MAP()

CPageSounds::CPageSounds(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 11, std::move(title), kIcon)
{
}

CPageSounds::~CPageSounds() { m_Player.Stop(); }

void CPageSounds::InitControls()
{
    m_List.Make(this, IDC_SOUNDS);
    m_List.AllowMultipleSelection();
    m_btnPlay.Create(u"", kPlayImage, this, IDC_PLAY, 0, 0, WS_DISABLED);
    m_btnReplace.Create(u"", kReplaceImage, this, IDC_REPLACE, 0, 0, WS_DISABLED);
    m_btnRestore.Create(u"", kRestoreImage, this, IDC_RESTORE, 0, 0, WS_DISABLED);
    Snd::SndMan* manager = Snd::SndMan::Get();
    for (UINT id = 0; id < Snd::kConfigurableSounds; ++id) {
        const Snd::SoundInfo* info = Snd::FindSound(id);
        // Without a manager the rows show the defaults, which Save then stores.
        const Snd::SoundEntry entry = manager ? manager->GetEntry(id) : Snd::SoundEntry{info && info->onByDefault, {}};
        m_List.AddSound(static_cast<int>(id), Tr(kSoundTexts[id]), entry.enabled, entry.file);
    }
}

void CPageSounds::SetTexts()
{
    for (auto [button, text] : {std::pair{&m_btnPlay, u"Play"}, std::pair{&m_btnReplace, u"Replace"},
                                std::pair{&m_btnRestore, u"Restore"}}) {
        button->SetText(Tr(text));
        button->Invalidate();
    }
    for (int row = 0; row < m_List.GetItemCount(); ++row)
        if (const CSoundsListCtrl::SoundItem* item = m_List.ItemAt(row))
            m_List.SetItemText(row, 0, Tr(kSoundTexts[static_cast<size_t>(item->index)]));
}

void CPageSounds::LayoutControls()
{
    const RECT client = GetClientRect();
    PlaceControl(m_List, client.left + IndentColumn(), client.top + 129, client.right - 60, client.top + 422);
    m_List.FitColumn();
    // The buttons stand under the list, the last one ending at its right edge.
    int right = client.right - 60;
    for (CBtnEx* button : {&m_btnRestore, &m_btnReplace, &m_btnPlay}) {
        const RECT r = button->GetRect();
        right -= r.right - r.left;
        button->MoveTo(right, client.top + 422 + 5);
        button->ApplyRect();
        right -= 5;
    }
}

void CPageSounds::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    DrawPageText(dc, u"Customize my sounds", RECT{LeftColumn(), 66, RightEdge(), 80}, true);
    DrawPageText(dc, u"If you don't want to hear a sound for an event, uncheck.", RECT{LeftColumn(), 85, RightEdge(), 99},
                 false);
    DrawPageText(dc, u"To change Velmo's sound for an event, select it and click 'Replace'.",
                 RECT{LeftColumn(), 104, RightEdge(), 118}, false);
    // The list's border.
    const QRect list = m_List.geometry();
    CDCEx(dc).FillSolidRect(kOutline, RECT{list.left() - 1, list.top() - 1, list.right() + 2, list.bottom() + 2});
}

CSoundsListCtrl::SoundItem* CPageSounds::SelectedItem(int* row) const
{
    const int first = m_List.GetFirstSelected();
    if (row)
        *row = first;
    return first < 0 ? nullptr : m_List.ItemAt(first);
}

void CPageSounds::UpdateSoundButtons()
{
    const CSoundsListCtrl::SoundItem* item = SelectedItem();
    const bool one = item && m_List.GetSelectedCount() == 1;
    m_btnPlay.setEnabled(one);
    m_btnReplace.setEnabled(one);
    m_btnRestore.setEnabled(one && item->IsCustomized());
}

void CPageSounds::OnPlay()
{
    m_Player.Stop();
    const CSoundsListCtrl::SoundItem* item = SelectedItem();
    if (!item)
        return;
    try {
        ComPtr<PcmStreamEx> stream;
        if (!item->currentPath.empty())
            OpenPcmStreamFile(item->currentPath, &stream);
        else
            Snd::OpenBuiltInSoundStream(static_cast<UINT>(item->index), &stream);
        const auto devices = LoadedGroup<CSettingsReg::CAudioDevices>();
        m_Player.Play(devices.SpkDeviceNameIncomingDS, stream.Get(), GetSafeHwnd(), false);
    } catch (...) {
        // A sound that cannot be played is not worth a word to the user.
    }
}

void CPageSounds::OnReplace()
{
    m_Player.Stop();
    CFileDialogEx dialog(Tr(u"Browse for sound file"), OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                         Tr(u"Sound Files(*.wav;*.mp3)|*.wav; *.mp3||"), this, u"Select Files Directory");
    if (dialog.DoModal() != CFileDialogEx::kIdOk)
        return;
    const std::vector<std::u16string> chosen = dialog.GetPathNames();
    int row = -1;
    CSoundsListCtrl::SoundItem* item = SelectedItem(&row);
    if (!item || chosen.empty())
        return;
    item->currentPath = chosen.front();
    m_List.RedrawItem(row);
    UpdateSoundButtons();
}

void CPageSounds::OnRestore()
{
    m_Player.Stop();
    int row = -1;
    CSoundsListCtrl::SoundItem* item = SelectedItem(&row);
    if (!item)
        return;
    item->currentPath.clear();
    const Snd::SoundInfo* info = Snd::FindSound(static_cast<UINT>(item->index));
    m_List.SetRowCheck(row, info && info->onByDefault ? TRUE : FALSE);
    m_List.RedrawItem(row);
    UpdateSoundButtons();
}

LRESULT CPageSounds::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (!hdr || hdr->idFrom != IDC_SOUNDS || hdr->code != LVN_ITEMCHANGED)
        return 0;
    UpdateSoundButtons();
    return 0;
}

LRESULT CPageSounds::OnListContextMenu(WPARAM, LPARAM)
{
    const CSoundsListCtrl::SoundItem* item = SelectedItem();
    if (!item)
        return -1;
    HMENU resource = LoadRowMenu();
    HMENU menu = GetSubMenu(resource, 0);
    ModifyMenuW(menu, IDM_PLAY, MF_STRING, IDM_PLAY, Tr(u"Play"));
    ModifyMenuW(menu, IDM_REPLACE, MF_STRING, IDM_REPLACE, Tr(u"Replace"));
    ModifyMenuW(menu, IDM_RESTORE, MF_STRING | (item->IsCustomized() ? 0 : MF_GRAYED), IDM_RESTORE, Tr(u"Restore"));
    {
        CMenuXP xp;
        xp.InitDefaults();
        xp.AttachMenu(menu);
        xp.MakeOwnerDrawn(menu);
        const POINT at = GetCursorPos();
        xp.TrackPopup(this, at.x, at.y, at.x, at.y, TPM_LEFTALIGN);
        xp.Detach();
    }
    DestroyMenu(resource);
    return 0;
}

void CPageSounds::UpdateModifiedFlag()
{
    m_bModified = false;
    for (int row = 0; row < m_List.GetItemCount(); ++row)
        if (const CSoundsListCtrl::SoundItem* item = m_List.ItemAt(row))
            m_bModified |= item->currentPath != item->loadedPath || (m_List.GetCheck(row) != FALSE) != item->loadedOn;
}

void CPageSounds::PageSaveChanges()
{
    Snd::SndMan* manager = Snd::SndMan::Get();
    if (!manager)
        return;
    for (int row = 0; row < m_List.GetItemCount(); ++row)
        if (const CSoundsListCtrl::SoundItem* item = m_List.ItemAt(row))
            manager->SetEntry(static_cast<UINT>(item->index), Snd::SoundEntry{m_List.GetCheck(row) != FALSE, item->currentPath});
    manager->SaveSettings();
}

LRESULT CPageSounds::OnDestroyMsg(WPARAM, LPARAM)
{
    m_Player.Stop();
    return 0;
}
