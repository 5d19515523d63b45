#include "model/Languages.h"

#include "model/MsgCatalog.h"
#include "platform/win/Nls.h"
#include "platform/win/Text.h"

#include <atomic>
#include <iterator>

namespace i18n {

namespace {

constexpr LanguageInfo kLanguages[] = {
    {3, u"ab", 0, 0, u"Abkhazian"},
    {4, u"aa", 0, 0, u"Afar"},
    {5, u"af_ZA", 0x36, 0x01, u"Afrikaans"},
    {6, u"sq_AL", 0x1C, 0x01, u"Albanian"},
    {7, u"am", 0, 0, u"Amharic"},
    {8, u"ar_AR", 0x01, 0x01, u"Arabic"},
    {9, u"ar_DZ", 0x01, 0x05, u"Arabic (Algeria)"},
    {10, u"ar_BH", 0x01, 0x0F, u"Arabic (Bahrain)"},
    {11, u"ar_EG", 0x01, 0x03, u"Arabic (Egypt)"},
    {12, u"ar_IQ", 0x01, 0x02, u"Arabic (Iraq)"},
    {13, u"ar_JO", 0x01, 0x0B, u"Arabic (Jordan)"},
    {14, u"ar_KW", 0x01, 0x0D, u"Arabic (Kuwait)"},
    {15, u"ar_LB", 0x01, 0x0C, u"Arabic (Lebanon)"},
    {16, u"ar_LY", 0x01, 0x04, u"Arabic (Libya)"},
    {17, u"ar_MA", 0x01, 0x06, u"Arabic (Morocco)"},
    {18, u"ar_OM", 0x01, 0x08, u"Arabic (Oman)"},
    {19, u"ar_QA", 0x01, 0x10, u"Arabic (Qatar)"},
    {20, u"ar_SA", 0x01, 0x01, u"Arabic (Saudi Arabia)"},
    {21, u"ar_SD", 0, 0, u"Arabic (Sudan)"},
    {22, u"ar_SY", 0x01, 0x0A, u"Arabic (Syria)"},
    {23, u"ar_TN", 0x01, 0x07, u"Arabic (Tunisia)"},
    {24, u"ar_AE", 0x01, 0x0E, u"Arabic (Uae)"},
    {25, u"ar_YE", 0x01, 0x09, u"Arabic (Yemen)"},
    {26, u"hy", 0x2B, 0x01, u"Armenian"},
    {27, u"as", 0x4D, 0x01, u"Assamese"},
    {28, u"ay", 0, 0, u"Aymara"},
    {29, u"az", 0x2C, 0x01, u"Azeri"},
    {30, u"az", 0x2C, 0x02, u"Azeri (Cyrillic)"},
    {31, u"az", 0x2C, 0x01, u"Azeri (Latin)"},
    {32, u"ba", 0, 0, u"Bashkir"},
    {33, u"eu_ES", 0x2D, 0x01, u"Basque"},
    {34, u"be_BY", 0x23, 0x01, u"Belarusian"},
    {35, u"bn", 0x45, 0x01, u"Bengali"},
    {36, u"dz", 0, 0, u"Bhutani"},
    {37, u"bh", 0, 0, u"Bihari"},
    {38, u"bi", 0, 0, u"Bislama"},
    {39, u"br", 0, 0, u"Breton"},
    {40, u"bg_BG", 0x02, 0x01, u"Bulgarian"},
    {41, u"my", 0, 0, u"Burmese"},
    {42, u"km", 0, 0, u"Cambodian"},
    {43, u"ca_ES", 0x03, 0x01, u"Catalan"},
    {44, u"zh_TW", 0x04, 0x01, u"Chinese"},
    {45, u"zh_CN", 0x04, 0x02, u"Chinese (Simplified)"},
    {46, u"zh_TW", 0x04, 0x01, u"Chinese (Traditional)"},
    {47, u"zh_HK", 0x04, 0x03, u"Chinese (Hongkong)"},
    {48, u"zh_MO", 0x04, 0x05, u"Chinese (Macau)"},
    {49, u"zh_SG", 0x04, 0x04, u"Chinese (Singapore)"},
    {50, u"zh_TW", 0x04, 0x01, u"Chinese (Taiwan)"},
    {51, u"co", 0, 0, u"Corsican"},
    {52, u"hr_HR", 0x1A, 0x01, u"Croatian"},
    {53, u"cs_CZ", 0x05, 0x01, u"Czech"},
    {54, u"da_DK", 0x06, 0x01, u"Danish"},
    {55, u"nl_NL", 0x13, 0x01, u"Dutch"},
    {56, u"nl_BE", 0x13, 0x02, u"Dutch (Belgian)"},
    {2, u"en_US", 0x09, 0x01, u"English"},
    {57, u"en_GB", 0x09, 0x02, u"English (U.K.)"},
    {58, u"en_AU", 0x09, 0x03, u"English (Australia)"},
    {59, u"en_BZ", 0x09, 0x0A, u"English (Belize)"},
    {60, u"en_BW", 0, 0, u"English (Botswana)"},
    {61, u"en_CA", 0x09, 0x04, u"English (Canada)"},
    {62, u"en_CB", 0x09, 0x09, u"English (Caribbean)"},
    {63, u"en_DK", 0, 0, u"English (Denmark)"},
    {64, u"en_IE", 0x09, 0x06, u"English (Eire)"},
    {65, u"en_JM", 0x09, 0x08, u"English (Jamaica)"},
    {66, u"en_NZ", 0x09, 0x05, u"English (New Zealand)"},
    {67, u"en_PH", 0x09, 0x0D, u"English (Philippines)"},
    {68, u"en_ZA", 0x09, 0x07, u"English (South Africa)"},
    {69, u"en_TT", 0x09, 0x0B, u"English (Trinidad)"},
    {70, u"en_ZW", 0x09, 0x0C, u"English (Zimbabwe)"},
    {71, u"eo", 0, 0, u"Esperanto"},
    {72, u"et_EE", 0x25, 0x01, u"Estonian"},
    {73, u"fo_FO", 0x38, 0x01, u"Faeroese"},
    {74, u"fa_IR", 0x29, 0x01, u"Farsi"},
    {75, u"fj", 0, 0, u"Fiji"},
    {76, u"fi_FI", 0x0B, 0x01, u"Finnish"},
    {77, u"fr_FR", 0x0C, 0x01, u"French"},
    {78, u"fr_BE", 0x0C, 0x02, u"French (Belgian)"},
    {79, u"fr_CA", 0x0C, 0x03, u"French (Canadian)"},
    {80, u"fr_LU", 0x0C, 0x05, u"French (Luxembourg)"},
    {81, u"fr_MC", 0x0C, 0x06, u"French (Monaco)"},
    {82, u"fr_CH", 0x0C, 0x04, u"French (Swiss)"},
    {83, u"fy", 0, 0, u"Frisian"},
    {84, u"gl_ES", 0, 0, u"Galician"},
    {85, u"ka", 0x37, 0x01, u"Georgian"},
    {86, u"de_DE", 0x07, 0x01, u"German"},
    {87, u"de_AT", 0x07, 0x03, u"German (Austrian)"},
    {88, u"de_BE", 0, 0, u"German (Belgium)"},
    {89, u"de_LI", 0x07, 0x05, u"German (Liechtenstein)"},
    {90, u"de_LU", 0x07, 0x04, u"German (Luxembourg)"},
    {91, u"de_CH", 0x07, 0x02, u"German (Swiss)"},
    {92, u"el_GR", 0x08, 0x01, u"Greek"},
    {93, u"kl_GL", 0, 0, u"Greenlandic"},
    {94, u"gn", 0, 0, u"Guarani"},
    {95, u"gu", 0x47, 0x01, u"Gujarati"},
    {96, u"ha", 0, 0, u"Hausa"},
    {97, u"he_IL", 0x0D, 0x01, u"Hebrew"},
    {98, u"hi_IN", 0x39, 0x01, u"Hindi"},
    {99, u"hu_HU", 0x0E, 0x01, u"Hungarian"},
    {100, u"is_IS", 0x0F, 0x01, u"Icelandic"},
    {101, u"id_ID", 0x21, 0x01, u"Indonesian"},
    {102, u"ia", 0, 0, u"Interlingua"},
    {103, u"ie", 0, 0, u"Interlingue"},
    {104, u"iu", 0, 0, u"Inuktitut"},
    {105, u"ik", 0, 0, u"Inupiak"},
    {106, u"ga_IE", 0, 0, u"Irish"},
    {107, u"it_IT", 0x10, 0x01, u"Italian"},
    {108, u"it_CH", 0x10, 0x02, u"Italian (Swiss)"},
    {109, u"ja_JP", 0x11, 0x01, u"Japanese"},
    {110, u"jw", 0, 0, u"Javanese"},
    {111, u"kn", 0x4B, 0x01, u"Kannada"},
    {112, u"ks", 0x60, 0x01, u"Kashmiri"},
    {113, u"ks_IN", 0x60, 0x02, u"Kashmiri (India)"},
    {114, u"kk", 0x3F, 0x01, u"Kazakh"},
    {115, u"kw_GB", 0, 0, u"Kernewek"},
    {116, u"rw", 0, 0, u"Kinyarwanda"},
    {117, u"ky", 0, 0, u"Kirghiz"},
    {118, u"rn", 0, 0, u"Kirundi"},
    {119, u"", 0x57, 0x01, u"Konkani"},
    {120, u"ko_KR", 0x12, 0x01, u"Korean"},
    {121, u"ku", 0, 0, u"Kurdish"},
    {122, u"lo", 0, 0, u"Laothian"},
    {123, u"la", 0, 0, u"Latin"},
    {124, u"lv_LV", 0x26, 0x01, u"Latvian"},
    {125, u"ln", 0, 0, u"Lingala"},
    {126, u"lt_LT", 0x27, 0x01, u"Lithuanian"},
    {127, u"mk_MK", 0x2F, 0x01, u"Macedonian"},
    {128, u"mg", 0, 0, u"Malagasy"},
    {129, u"ms_MY", 0x3E, 0x01, u"Malay"},
    {130, u"ml", 0x4C, 0x01, u"Malayalam"},
    {131, u"ms_BN", 0x3E, 0x02, u"Malay (Brunei Darussalam)"},
    {132, u"ms_MY", 0x3E, 0x01, u"Malay (Malaysia)"},
    {133, u"mt_MT", 0, 0, u"Maltese"},
    {134, u"", 0x58, 0x01, u"Manipuri"},
    {135, u"mi", 0, 0, u"Maori"},
    {136, u"mr_IN", 0x4E, 0x01, u"Marathi"},
    {137, u"mo", 0, 0, u"Moldavian"},
    {138, u"mn", 0, 0, u"Mongolian"},
    {139, u"na", 0, 0, u"Nauru"},
    {140, u"ne", 0x61, 0x01, u"Nepali"},
    {141, u"ne_IN", 0x61, 0x02, u"Nepali (India)"},
    {142, u"nb_NO", 0x14, 0x01, u"Norwegian"},
    {144, u"nn_NO", 0x14, 0x02, u"Norwegian (Nynorsk)"},
    {145, u"oc", 0, 0, u"Occitan"},
    {146, u"or", 0x48, 0x01, u"Oriya"},
    {147, u"om", 0, 0, u"Oromo (Afan)"},
    {148, u"ps", 0, 0, u"Pashto, Pushto"},
    {149, u"pl_PL", 0x15, 0x01, u"Polish"},
    {150, u"pt_PT", 0x16, 0x02, u"Portuguese"},
    {151, u"pt_BR", 0x16, 0x01, u"Portuguese (Brazilian)"},
    {152, u"pa", 0x46, 0x01, u"Punjabi"},
    {153, u"qu", 0, 0, u"Quechua"},
    {154, u"rm", 0, 0, u"Rhaeto-Romance"},
    {155, u"ro_RO", 0x18, 0x01, u"Romanian"},
    {156, u"ru_RU", 0x19, 0x01, u"Russian"},
    {157, u"ru_UA", 0, 0, u"Russian (Ukraine)"},
    {158, u"sm", 0, 0, u"Samoan"},
    {159, u"sg", 0, 0, u"Sangho"},
    {160, u"sa", 0x4F, 0x01, u"Sanskrit"},
    {161, u"gd", 0, 0, u"Scots Gaelic"},
    {162, u"sr_YU", 0x1A, 0x01, u"Serbian"},
    {163, u"sr_YU", 0x1A, 0x03, u"Serbian (Cyrillic)"},
    {164, u"sr_YU", 0x1A, 0x02, u"Serbian (Latin)"},
    {165, u"sh", 0, 0, u"Serbo-Croatian"},
    {166, u"st", 0, 0, u"Sesotho"},
    {167, u"tn", 0, 0, u"Setswana"},
    {168, u"sn", 0, 0, u"Shona"},
    {169, u"sd", 0x59, 0x01, u"Sindhi"},
    {170, u"si", 0, 0, u"Sinhalese"},
    {171, u"ss", 0, 0, u"Siswati"},
    {172, u"sk_SK", 0x1B, 0x01, u"Slovak"},
    {173, u"sl_SI", 0x24, 0x01, u"Slovenian"},
    {174, u"so", 0, 0, u"Somali"},
    {175, u"es_ES", 0x0A, 0x01, u"Spanish"},
    {176, u"es_AR", 0x0A, 0x0B, u"Spanish (Argentina)"},
    {177, u"es_BO", 0x0A, 0x10, u"Spanish (Bolivia)"},
    {178, u"es_CL", 0x0A, 0x0D, u"Spanish (Chile)"},
    {179, u"es_CO", 0x0A, 0x09, u"Spanish (Colombia)"},
    {180, u"es_CR", 0x0A, 0x05, u"Spanish (Costa Rica)"},
    {181, u"es_DO", 0x0A, 0x07, u"Spanish (Dominican republic)"},
    {182, u"es_EC", 0x0A, 0x0C, u"Spanish (Ecuador)"},
    {183, u"es_SV", 0x0A, 0x11, u"Spanish (El Salvador)"},
    {184, u"es_GT", 0x0A, 0x04, u"Spanish (Guatemala)"},
    {185, u"es_HN", 0x0A, 0x12, u"Spanish (Honduras)"},
    {186, u"es_MX", 0x0A, 0x02, u"Spanish (Mexican)"},
    {188, u"es_NI", 0x0A, 0x13, u"Spanish (Nicaragua)"},
    {189, u"es_PA", 0x0A, 0x06, u"Spanish (Panama)"},
    {190, u"es_PY", 0x0A, 0x0F, u"Spanish (Paraguay)"},
    {191, u"es_PE", 0x0A, 0x0A, u"Spanish (Peru)"},
    {192, u"es_PR", 0x0A, 0x14, u"Spanish (Puerto Rico)"},
    {193, u"es_UY", 0x0A, 0x0E, u"Spanish (Uruguay)"},
    {194, u"es_US", 0, 0, u"Spanish (U.S.)"},
    {195, u"es_VE", 0x0A, 0x08, u"Spanish (Venezuela)"},
    {196, u"su", 0, 0, u"Sundanese"},
    {197, u"sw_KE", 0x41, 0x01, u"Swahili"},
    {198, u"sv_SE", 0x1D, 0x01, u"Swedish"},
    {199, u"sv_FI", 0x1D, 0x02, u"Swedish (Finland)"},
    {200, u"tl_PH", 0, 0, u"Tagalog"},
    {201, u"tg", 0, 0, u"Tajik"},
    {202, u"ta", 0x49, 0x01, u"Tamil"},
    {203, u"tt", 0x44, 0x01, u"Tatar"},
    {204, u"te", 0x4A, 0x01, u"Telugu"},
    {205, u"th_TH", 0x1E, 0x01, u"Thai"},
    {206, u"bo", 0, 0, u"Tibetan"},
    {207, u"ti", 0, 0, u"Tigrinya"},
    {208, u"to", 0, 0, u"Tonga"},
    {209, u"ts", 0, 0, u"Tsonga"},
    {210, u"tr_TR", 0x1F, 0x01, u"Turkish"},
    {211, u"tk", 0, 0, u"Turkmen"},
    {212, u"tw", 0, 0, u"Twi"},
    {213, u"ug", 0, 0, u"Uighur"},
    {214, u"uk_UA", 0x22, 0x01, u"Ukrainian"},
    {215, u"ur", 0x20, 0x01, u"Urdu"},
    {216, u"ur_IN", 0x20, 0x02, u"Urdu (India)"},
    {217, u"ur_PK", 0x20, 0x01, u"Urdu (Pakistan)"},
    {218, u"uz", 0x43, 0x01, u"Uzbek"},
    {219, u"uz", 0x43, 0x02, u"Uzbek (Cyrillic)"},
    {220, u"uz", 0x43, 0x01, u"Uzbek (Latin)"},
    {221, u"vi_VN", 0x2A, 0x01, u"Vietnamese"},
    {222, u"vo", 0, 0, u"Volapuk"},
    {223, u"cy", 0, 0, u"Welsh"},
    {224, u"wo", 0, 0, u"Wolof"},
    {225, u"xh", 0, 0, u"Xhosa"},
    {226, u"yi", 0, 0, u"Yiddish"},
    {227, u"yo", 0, 0, u"Yoruba"},
    {228, u"za", 0, 0, u"Zhuang"},
    {229, u"zu", 0, 0, u"Zulu"},
};

// The languages offered to the user, English first and again in its alphabetical place.
constexpr int32_t kSelectable[] = {
    2,   3,   4,   5,   6,   7,   8,   26,  27,  28,  29,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  44,  51,  52,  53,  54,  55,  2,   71,  72,  73,  74,  75,  76,  77,  83,  84,  85,  86,  92,
    93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 109, 110, 111, 112, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 133, 134, 135, 136, 137, 138,
    139, 140, 142, 145, 146, 147, 148, 149, 150, 152, 153, 154, 155, 156, 158, 159, 160, 161, 162, 166, 167,
    168, 169, 170, 171, 172, 173, 174, 175, 196, 197, 198, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209,
    210, 211, 212, 213, 214, 215, 218, 221, 222, 223, 224, 225, 226, 227, 228, 229,
};

static_assert(std::size(kLanguages) == 226);
static_assert(std::size(kSelectable) == 142);

const LanguageInfo* FindNumber(int number)
{
    for (const LanguageInfo& row : kLanguages)
        if (row.number == number)
            return &row;
    return nullptr;
}

} // namespace

const LanguageInfo* GetLanguageTable(size_t* count)
{
    if (count)
        *count = std::size(kLanguages);
    return kLanguages;
}

const LanguageInfo* FindLanguageByCode(std::u16string_view code)
{
    for (const LanguageInfo& row : kLanguages) {
        const std::u16string_view rowCode = row.code;
        if (rowCode.size() != code.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < code.size() && same; ++i)
            same = win::WCharToLower(rowCode[i]) == win::WCharToLower(code[i]);
        if (same)
            return &row;
    }
    return nullptr;
}

const LanguageInfo* FindLanguageByLangId(LANGID id)
{
    if ((id & 0x3FF) == 0)
        return nullptr; // rows without a Windows language are never a system's language
    const WORD primary = id & 0x3FF;
    const WORD sub = id >> 10;
    for (const LanguageInfo& row : kLanguages)
        if (row.primaryLanguage == primary && row.subLanguage == sub)
            return &row;
    return nullptr;
}

const LanguageInfo* GetSelectableLanguage(int position)
{
    if (position < 0 || position >= GetSelectableLanguageCount())
        return nullptr;
    return FindNumber(kSelectable[position]);
}

int GetSelectableLanguageCount() { return static_cast<int>(std::size(kSelectable)); }

std::u16string GetLanguageNameByNumber(int number)
{
    const LanguageInfo* row = GetLanguageInfo(number);
    return row ? std::u16string(row->name) : std::u16string();
}

const LanguageInfo* GetLanguageInfo(int number)
{
    if (number == kLanguageSystem)
        number = Locale::GetSystemLanguage();
    return FindNumber(number);
}

namespace {
std::atomic<LANGID> g_systemLangIdForTesting{0};
}

void SetSystemDefaultLangIdForTesting(LANGID id) { g_systemLangIdForTesting = id; }

LANGID GetSystemDefaultLangID()
{
    if (const LANGID forced = g_systemLangIdForTesting.load())
        return forced;
    // The user's locale name ("de_AT.UTF-8@euro" -> "de_AT"): the row of the full code, else the first
    // row of its two letters.
    std::u16string code = win::Utf8ToUtf16(win::GetUserLocaleName());
    code = code.substr(0, code.find_first_of(u".@"));
    const LanguageInfo* row = FindLanguageByCode(code);
    if (!row && code.size() >= 2) {
        for (const LanguageInfo& r : kLanguages) {
            const std::u16string_view rowCode = r.code;
            if (rowCode.size() >= 2 && win::WCharToLower(rowCode[0]) == win::WCharToLower(code[0]) &&
                win::WCharToLower(rowCode[1]) == win::WCharToLower(code[1]) && (code.size() == 2 || code[2] == u'_')) {
                row = &r;
                break;
            }
        }
    }
    return row ? MakeLangId(row->primaryLanguage, row->subLanguage) : 0;
}

} // namespace i18n
