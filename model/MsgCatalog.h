// The language catalogue: texts of the user interface in the UI language. The built-in catalogue is
// English and answers every English text with itself; catalogues of other languages live in the
// "Languages" folder beside the program, one sub-folder a language.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace i18n {

class MsgCatalog {
public:
    // The text in the UI language, or the English text itself when there is no translation.
    static std::u16string GetText(std::u16string_view english);
    // The current UI language code ("en" until another is chosen).
    static std::u16string GetLanguage();
    static void SetLanguage(std::u16string code);
    // "Languages" beside the program.
    static std::u16string GetCatalogFolder();
    // The catalogue languages: the sub-folders of the catalogue folder, in name order.
    static std::vector<std::u16string> GetLanguages();
};

class Locale {
public:
    static std::u16string Translate(std::u16string_view english) { return MsgCatalog::GetText(english); }
};

} // namespace i18n
