#include "settings/PageRecordedCalls.h"

#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "settings/SettingsEvents.h"

#include <array>

#define RECORDED_CALLS_LOG(level) LOG_SITE_NAMED("sett", u"PageRecordedCalls", level)

namespace {

using i18n::Tr;

const CDataFolderPage::FolderPart kRecordedCallsFolder{CPageRecordedCalls::IDC_FOLDER, CPageRecordedCalls::IDC_OPEN_FOLDER,
                                              CPageRecordedCalls::IDC_CHANGE_FOLDER, kFolderRecordedCalls,
                                              u"<a>Open recorded calls folder</a>", u"All recorded calls are saved to:",
                                              false};

// One recording level: its resolution entry, its quality entry (from its bit rate), and the name and
// description shown under the lists. The entry index is the stored value.
struct Level {
    const char16_t* resolution; // format of the resolution entry
    unsigned width, height;
    const char16_t* quality; // format of the quality entry
    long kbps;
    const char16_t* name;
    const char16_t* description;
};
constexpr std::array<Level, 3> kLevels{{
    {u"Low (%ux%u pixels)", 734, 376, u"Low Quality (%ld %s)", 356, u"Low quality",
     u"<B>Bit rate:</B> 356 Kbps<B> Frames per second:</B> 10<B> Max file size:</B> 1 recorded minute = 2.61 MB"},
    {u"Medium (%ux%u pixels)", 1013, 518, u"Medium Quality (%ld %s)", 512, u"Medium quality",
     u"<B>Bit rate:</B> 512 Kbps<B> Frames per second:</B> 15<B> Max file size:</B> 1 recorded minute = 3.75 MB"},
    {u"High (%ux%u pixels)", 1267, 649, u"High Quality (%ld %s)", 1024, u"High quality",
     u"<B>Bit rate:</B> 1 Mbps<B> Frames per second:</B> 25<B> Max file size:</B> 1 recorded minute = 7.5 MB"},
}};

// A stored or selected level: 1 and 2 as they are, anything else the first.
int LevelIndex(int32_t value) { return value == 1 || value == 2 ? value : 0; }

// The list boxes' windows are their closed fields; the lists drop below them.
constexpr int kRecordedCallsComboHeight = 21;

} // namespace

BEGIN_MESSAGE_MAP(CPageRecordedCalls, CDataFolderPage)
ON_CONTROL(win::ui::CBN_CLOSEUP, CPageRecordedCalls::IDC_QUALITY, &CPageRecordedCalls::OnQualityCloseUp)
END_MESSAGE_MAP()

CPageRecordedCalls::CPageRecordedCalls(CSettingsDlg* owner, std::u16string title)
    : CDataFolderPage(IDD, owner, 8, std::move(title), kIcon, kRecordedCallsFolder)
{
    m_Info.LoadPngResource(nullptr, kInfoImage);
}

void CPageRecordedCalls::InitControls()
{
    CreateFolderControls();
    m_cbResolution.Create(win::ui::CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, RECT{0, 0, 200, 100}, this,
                          IDC_RESOLUTION);
    m_cbQuality.Create(win::ui::CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_QUALITY);
}

void CPageRecordedCalls::SetTexts() { SetFolderTexts(); }

void CPageRecordedCalls::LayoutControls()
{
    LayoutFolderControls();
    PlaceControl(m_cbResolution, 223, 261, 423, 261 + kRecordedCallsComboHeight);
    PlaceControl(m_cbQuality, 223, 295, 423, 295 + kRecordedCallsComboHeight);
}

RECT CPageRecordedCalls::QualityNameRect() const
{
    return RECT{LeftColumn() + m_Info.GetWidth() + 5, 356, RightEdge(), 370};
}

RECT CPageRecordedCalls::QualityDescriptionRect() const
{
    return RECT{LeftColumn() + m_Info.GetWidth() + 5, 375, RightEdge(), 415};
}

void CPageRecordedCalls::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    DrawFolderPart(dc);
    constexpr UINT kWrapped = DT_LEFT | DT_WORDBREAK | DT_VCENTER | DT_NOPREFIX;
    DrawSeparator(dc, 189);
    DrawPageText(dc, u"Recording quality", RECT{LeftColumn(), 215, RightEdge(), 229}, true, kWrapped);
    DrawPageText(dc, u"You can set the quality of the video conversation recording.",
                 RECT{LeftColumn(), 234, RightEdge(), 248}, false, kWrapped);
    const auto label = [&](std::u16string_view text, const QWidget& beside) {
        const QRect r = beside.geometry();
        DrawPageText(dc, text, RECT{IndentColumn(), r.top(), r.left() - 5, r.bottom() + 1}, false, kWrapped);
    };
    label(u"Resolution:", m_cbResolution);
    label(u"Recording quality:", m_cbQuality);
    if (!m_Info.IsEmpty())
        m_Info.DrawAt(dc, LeftColumn(), 351);
    const int selected = m_cbQuality.GetCurSel();
    if (selected < 0 || static_cast<size_t>(selected) >= kLevels.size())
        return;
    const Level& level = kLevels[static_cast<size_t>(selected)];
    DrawPageText(dc, level.name, QualityNameRect(), true, kWrapped);
    // The description's "<B>" parts are drawn bold by the markup drawer.
    DrawPageText(dc, level.description, QualityDescriptionRect(), false, kWrapped);
}

void CPageRecordedCalls::LoadSettings()
{
    LoadFolder();
    if (i18n::IsRightToLeft())
        for (CComboBoxExt* box : {&m_cbResolution, &m_cbQuality})
            box->ModifyStyleEx(0, WS_EX_RTLREADING);
    const std::u16string kbps = Tr(u"Kbps"), mbps = Tr(u"Mbps");
    for (const Level& level : kLevels) {
        WCHAR quality[128]{};
        // Above 1000 Kbps the rate is shown in Mbps (1024 Kbps: 1 Mbps).
        const bool mega = level.kbps > 1000;
        i18n::FormatPositional(quality, std::size(quality), Tr(level.quality).c_str(), mega ? level.kbps >> 10 : level.kbps,
                               (mega ? mbps : kbps).c_str());
        m_cbQuality.AddString(quality);
    }
    for (const Level& level : kLevels) {
        WCHAR resolution[256]{};
        i18n::FormatPositional(resolution, std::size(resolution), Tr(level.resolution).c_str(), level.width,
                               level.height);
        m_cbResolution.AddString(resolution);
    }
    CSettingsReg::CRecordedFiles group;
    group.Reset();
    // A quality that is not stored reads as the high one, also while the whole group is missing (the
    // group itself keeps its preset then).
    if (!group.Load())
        group.RecordingQuality = 2;
    m_nLoadedQuality = LevelIndex(group.RecordingQuality);
    m_nLoadedResolution = LevelIndex(group.RecordingResolution);
    m_cbQuality.SetCurSel(m_nLoadedQuality);
    m_cbResolution.SetCurSel(m_nLoadedResolution);
}

void CPageRecordedCalls::UpdateModifiedFlag()
{
    m_bModified = m_cbResolution.GetCurSel() != m_nLoadedResolution || m_cbQuality.GetCurSel() != m_nLoadedQuality ||
                  FolderChangePending();
}

bool CPageRecordedCalls::ValidateChanges()
{
    // Only a folder change has to wait for the recorder; the refusal shows no message of its own.
    if (!FolderChangePending())
        return true;
    const CObjPtr<CEvSU_AskRecordingStates> ask(new CEvSU_AskRecordingStates);
    SendSettingsEvent(ask.Get());
    return ask->m_dwRecorderBusy == 0 && ask->m_dwRecording == 0;
}

void CPageRecordedCalls::PageSaveChanges()
{
    try {
        if (FolderChangePending()) {
            ApplyFolder();
            // The recorded-calls store reads its folder again whatever the user answered about the files.
            SendSettingsEvent(new CEvSU_RecordedFilesLocationChanged);
        }
        auto group = LoadedGroup<CSettingsReg::CRecordedFiles>();
        group.RecordingQuality = LevelIndex(m_cbQuality.GetCurSel());
        group.RecordingResolution = LevelIndex(m_cbResolution.GetCurSel());
        group.Save();
    } catch (...) {
        LogWrite(RECORDED_CALLS_LOG(LOG_ERROR), u"CPageRecordedCalls::PageSaveChanges()");
    }
}

void CPageRecordedCalls::OnQualityCloseUp() { Invalidate(); }
