#include "model/MsgCatalog.h"

#include "platform/win/ShellFolders.h"
#include "runtime/FileFinder.h"

#include <mutex>

namespace i18n {

namespace {

std::mutex& LanguageLock()
{
    static std::mutex m;
    return m;
}

std::u16string& CurrentLanguage()
{
    static std::u16string code = u"en";
    return code;
}

} // namespace

std::u16string MsgCatalog::GetText(std::u16string_view english) { return std::u16string(english); }

std::u16string MsgCatalog::GetLanguage()
{
    std::lock_guard<std::mutex> g(LanguageLock());
    return CurrentLanguage();
}

void MsgCatalog::SetLanguage(std::u16string code)
{
    std::lock_guard<std::mutex> g(LanguageLock());
    CurrentLanguage() = std::move(code);
}

std::u16string MsgCatalog::GetCatalogFolder() { return win::GetProgramFolder() + u"/Languages"; }

std::vector<std::u16string> MsgCatalog::GetLanguages()
{
    std::vector<std::u16string> languages;
    for (CFileFinder finder(GetCatalogFolder(), u"*"); finder.IsValid(); finder.FindNext()) {
        const CFileFinder::FindData& data = finder.GetFindData();
        if (!(data.attributes & CFileFinder::kAttributeDirectory) || data.fileName == u"." || data.fileName == u"..")
            continue;
        languages.push_back(data.fileName);
    }
    return languages;
}

} // namespace i18n
