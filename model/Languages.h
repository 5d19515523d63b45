// The table of known UI languages. A language is stored everywhere as its number here: 0 stands for the
// system's language wherever a number is taken, 1 for "unknown" (refused), 2 is English (the default).
#pragma once

#include "platform/win/WinTypes.h"

#include <string_view>
#include <string>

// Windows language and locale ids (a repeated alias of the same type is allowed, should WinTypes.h gain them).
using LANGID = WORD;
using LCID = DWORD;

namespace i18n {

struct LanguageInfo {
    int32_t number;
    const char16_t* code;   // ISO 639 code, "_" and the ISO 3166 country for regional rows; empty for two rows
    WORD primaryLanguage;   // Windows primary language id; 0 when Windows has none for the row
    WORD subLanguage;       // Windows sub-language id
    const char16_t* name;   // English name
};

inline constexpr int kLanguageSystem = 0;
inline constexpr int kLanguageUnknown = 1;
inline constexpr int kLanguageEnglish = 2;

// The 226 rows in table order (alphabetical by English name). Codes and Windows ids repeat; every lookup
// takes the first match.
const LanguageInfo* GetLanguageTable(size_t* count);

// The row of a number (0 is first replaced by the system's language); nothing for 1 or an unknown number.
const LanguageInfo* GetLanguageInfo(int number);
// The first row whose code equals `code` without regard to case.
const LanguageInfo* FindLanguageByCode(std::u16string_view code);
// The row of the position-th language offered to the user; nothing past the list's end.
const LanguageInfo* GetSelectableLanguage(int position);
// How many languages the user is offered (142, English twice).
int GetSelectableLanguageCount();
// The row's English name, or the empty text.
std::u16string GetLanguageNameByNumber(int number);
// The first row with these Windows ids (primary = low 10 bits of the language id, sub = the bits above).
const LanguageInfo* FindLanguageByLangId(LANGID id);

// The system's default language id: that of the row of the user's locale (LC_ALL, LC_MESSAGES, LANG),
// 0 when no row with a Windows language matches.
LANGID GetSystemDefaultLangID();
// Makes GetSystemDefaultLangID answer `id` (0: the environment again).
void SetSystemDefaultLangIdForTesting(LANGID id);

inline LANGID MakeLangId(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }

// Questions drawing code asks about the current UI language (its first two letters): right-to-left
// reading for "ar" and "he"; no bold face for "ja", "ko" and "zh".
bool IsRightToLeft();
bool IsCJKLanguage();

} // namespace i18n
