// The built-in table of the 232 countries that the telephone features name by row index, with the
// look-ups between index, two-letter code, international dialing code and (translated) name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kCountryCount = 232;
// Rows that the look-ups single out.
inline constexpr int32_t kCountryCanada = 36;
inline constexpr int32_t kCountryKazakhstan = 102;
inline constexpr int32_t kCountryRussia = 163;
inline constexpr int32_t kCountryUnitedStates = 208;

// One row: the upper-case two-letter code, the dialing code without "+", and the English name (also
// the message id of its translation).
struct CountryRow {
    std::u16string_view code;
    std::u16string_view dialCode;
    std::u16string_view name;
};
// The row at an index, or null outside 0..231.
const CountryRow* GetCountryRow(uint32_t index);

// The name in the current user-interface language, looked up again at every call; "" past the end.
std::u16string GetCountryName(uint32_t index);
// The two-letter code; "" past the end.
std::u16string GetCountryCode(uint32_t index);
// The dialing code / translated name of the row whose code is the first two characters of `code`;
// "" for a shorter text or an unknown code. Codes match in upper case only.
std::u16string GetCountryDialCode(std::u16string_view code);
std::u16string GetCountryNameByCode(std::u16string_view code);
// The code packed as first character in the low 16 bits, second in the high 16 bits, as text when
// the table has it; else "".
std::u16string NormalizeCountryCode(uint32_t packed);
// The index of the row whose code is exactly `code`; -1 when none.
int32_t GetCountryIndex(std::u16string_view code);
// The country a dialing code designates: the first row in index order with exactly that code, except
// that "1" is Canada or the United States by the first three digits of `rest`, and "7" Kazakhstan or
// Russia by its first digit. -1 when no row has the code.
int32_t FindCountryByDialCode(std::u16string_view dialCode, std::u16string_view rest);
// Whether `area` belongs to the country under its shared dialing code (Canada's area codes,
// Kazakhstan's "6" and "7"); false for every other country.
bool IsAreaCodeOfCountry(std::u16string_view area, int32_t index);
// Whether `digits` is one of the accepted North American area codes.
bool IsUSAreaCode(std::u16string_view digits);
