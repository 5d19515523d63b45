// The Language submenu of the account menu, the default UI language of a first run, the language
// commands and the menu pictures of commands.
#include "app/VelmoDlg.h"

#include "guiutils/GuiNotifier.h"
#include "guiutils/MenuXP.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Menu.h"

#include <filesystem>
#include <system_error>

namespace {

// A language's command is this plus its number; English is 300.
constexpr UINT kLanguageCommandBase = 298;

// Whether the language has its catalogue in the languages folder. The built-in English catalogue
// needs none.
bool HasCatalogue(const i18n::LanguageInfo& row)
{
    if (!row.code || !*row.code)
        return false;
    const std::u16string path = i18n::Locale::Get().GetBaseFolder() + u"/" + row.code + u"/Velmo.mo";
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

} // namespace

void BuildLanguageMenu(win::ui::HMENU submenu)
{
    if (!submenu)
        return;
    win::ui::DeleteMenu(submenu, 0, win::ui::MF_BYPOSITION);
    win::ui::InsertMenuW(submenu, 0, win::ui::MF_BYPOSITION | win::ui::MF_STRING,
                         kLanguageCommandBase + i18n::kLanguageEnglish, u"English");
    size_t count = 0;
    const i18n::LanguageInfo* table = i18n::GetLanguageTable(&count);
    for (size_t i = 0; i < count; ++i) {
        const i18n::LanguageInfo& row = table[i];
        const UINT command = kLanguageCommandBase + static_cast<UINT>(row.number);
        if (!HasCatalogue(row) || win::ui::GetMenuState(submenu, command, win::ui::MF_BYCOMMAND) != static_cast<UINT>(-1))
            continue;
        const std::u16string name = row.name && *row.name ? i18n::MsgCatalog::GetText(row.name) : std::u16string();
        win::ui::AppendMenuW(submenu, win::ui::MF_STRING, command, name);
    }
}

int GetDefaultLanguageIndex()
{
    const i18n::LanguageInfo* system = i18n::GetLanguageInfo(i18n::Locale::GetSystemLanguage());
    if (!system || system->number == i18n::kLanguageUnknown)
        return i18n::kLanguageEnglish;
    size_t count = 0;
    const i18n::LanguageInfo* table = i18n::GetLanguageTable(&count);
    for (size_t i = 0; i < count; ++i)
        if (table[i].primaryLanguage == system->primaryLanguage && HasCatalogue(table[i]))
            return table[i].number;
    return i18n::kLanguageEnglish;
}

CImgDescXP& CVelmoDlg::SetMenuImage(UINT command, int cell)
{
    CImgDescXP& image = MenuImageMap()[static_cast<int>(command)];
    image = CImgDescXP{&m_imgMenuStrip, cell};
    return image;
}

void CVelmoDlg::OnLanguageEnglish() { SelectUiLanguage(i18n::kLanguageEnglish); }

void CVelmoDlg::OnLanguageCommand(UINT id) { SelectUiLanguage(static_cast<int>(id - kLanguageCommandBase)); }

void CVelmoDlg::SelectUiLanguage(int number)
{
    // ChangeUiLanguage leaves the language in force alone and tells the windows only of a change.
    // A failed switch leaves no language in force: the one last set comes back.
    if (!ChangeUiLanguage(number) && m_nLastUiLanguage != i18n::Locale::Get().GetLanguageNumber())
        ChangeUiLanguage(m_nLastUiLanguage);
    m_nLastUiLanguage = i18n::Locale::Get().GetLanguageNumber();
}
