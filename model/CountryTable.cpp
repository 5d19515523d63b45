#include "model/CountryTable.h"

#include "model/MsgCatalog.h"

#include <algorithm>
#include <array>

namespace {

constexpr CountryRow kRows[kCountryCount] = {
    {u"AF", u"93", u"Afghanistan"}, // 0
    {u"AL", u"355", u"Albania"}, // 1
    {u"DZ", u"213", u"Algeria"}, // 2
    {u"AS", u"1684", u"Samoa (American)"}, // 3
    {u"AD", u"376", u"Andorra"}, // 4
    {u"AO", u"244", u"Angola"}, // 5
    {u"AI", u"1264", u"Anguilla"}, // 6
    {u"AG", u"1268", u"Antigua and Barbuda"}, // 7
    {u"AR", u"54", u"Argentina"}, // 8
    {u"AM", u"374", u"Armenia"}, // 9
    {u"AW", u"297", u"Aruba"}, // 10
    {u"AU", u"61", u"Australia"}, // 11
    {u"AT", u"43", u"Austria"}, // 12
    {u"AZ", u"994", u"Azerbaijan"}, // 13
    {u"BS", u"1242", u"Bahamas"}, // 14
    {u"BH", u"973", u"Bahrain"}, // 15
    {u"BD", u"880", u"Bangladesh"}, // 16
    {u"BB", u"1246", u"Barbados"}, // 17
    {u"BY", u"375", u"Belarus"}, // 18
    {u"BE", u"32", u"Belgium"}, // 19
    {u"BZ", u"501", u"Belize"}, // 20
    {u"BJ", u"229", u"Benin"}, // 21
    {u"BM", u"1441", u"Bermuda"}, // 22
    {u"BT", u"975", u"Bhutan"}, // 23
    {u"BO", u"591", u"Bolivia"}, // 24
    {u"BA", u"387", u"Bosnia and Herzegovina"}, // 25
    {u"BW", u"267", u"Botswana"}, // 26
    {u"BR", u"55", u"Brazil"}, // 27
    {u"VG", u"1284", u"Virgin Islands (UK)"}, // 28
    {u"BN", u"673", u"Brunei"}, // 29
    {u"BG", u"359", u"Bulgaria"}, // 30
    {u"BF", u"226", u"Burkina Faso"}, // 31
    {u"MM", u"95", u"Myanmar (Burma)"}, // 32
    {u"BI", u"257", u"Burundi"}, // 33
    {u"KH", u"855", u"Cambodia"}, // 34
    {u"CM", u"237", u"Cameroon"}, // 35
    {u"CA", u"1", u"Canada"}, // 36
    {u"CV", u"238", u"Cape Verde"}, // 37
    {u"KY", u"1345", u"Cayman Islands"}, // 38
    {u"CF", u"236", u"Central African Republic"}, // 39
    {u"TD", u"235", u"Chad"}, // 40
    {u"CL", u"56", u"Chile"}, // 41
    {u"CN", u"86", u"China"}, // 42
    {u"CO", u"57", u"Colombia"}, // 43
    {u"KM", u"269", u"Comoros"}, // 44
    {u"CD", u"243", u"Congo (Dem. Rep.)"}, // 45
    {u"CG", u"242", u"Congo (Rep.)"}, // 46
    {u"CK", u"682", u"Cook Islands"}, // 47
    {u"CR", u"506", u"Costa Rica"}, // 48
    {u"CI", u"225", u"Cote d'Ivoire"}, // 49
    {u"HR", u"385", u"Croatia"}, // 50
    {u"CU", u"53", u"Cuba"}, // 51
    {u"CY", u"357", u"Cyprus"}, // 52
    {u"CZ", u"420", u"Czech Republic"}, // 53
    {u"DK", u"45", u"Denmark"}, // 54
    {u"DJ", u"253", u"Djibouti"}, // 55
    {u"DM", u"1767", u"Dominica"}, // 56
    {u"DO", u"1809", u"Dominican Republic"}, // 57
    {u"TL", u"670", u"Timor-Leste"}, // 58
    {u"EG", u"20", u"Egypt"}, // 59
    {u"SV", u"503", u"El Salvador"}, // 60
    {u"EC", u"593", u"Ecuador"}, // 61
    {u"GQ", u"240", u"Equatorial Guinea"}, // 62
    {u"ER", u"291", u"Eritrea"}, // 63
    {u"EE", u"372", u"Estonia"}, // 64
    {u"ET", u"251", u"Ethiopia"}, // 65
    {u"FK", u"500", u"Falkland Islands"}, // 66
    {u"FO", u"298", u"Faeroe Islands"}, // 67
    {u"FJ", u"679", u"Fiji"}, // 68
    {u"FI", u"358", u"Finland"}, // 69
    {u"FR", u"33", u"France"}, // 70
    {u"PF", u"689", u"French Polynesia"}, // 71
    {u"GA", u"241", u"Gabon"}, // 72
    {u"GM", u"220", u"Gambia"}, // 73
    {u"GE", u"995", u"Georgia"}, // 74
    {u"DE", u"49", u"Germany"}, // 75
    {u"GH", u"233", u"Ghana"}, // 76
    {u"GI", u"350", u"Gibraltar"}, // 77
    {u"GB", u"44", u"United Kingdom"}, // 78
    {u"GR", u"30", u"Greece"}, // 79
    {u"GL", u"299", u"Greenland"}, // 80
    {u"GD", u"1473", u"Grenada"}, // 81
    {u"GU", u"1671", u"Guam"}, // 82
    {u"GT", u"502", u"Guatemala"}, // 83
    {u"GN", u"224", u"Guinea"}, // 84
    {u"GW", u"245", u"Guinea-Bissau"}, // 85
    {u"GY", u"592", u"Guyana"}, // 86
    {u"HT", u"509", u"Haiti"}, // 87
    {u"HN", u"504", u"Honduras"}, // 88
    {u"HK", u"852", u"Hong Kong"}, // 89
    {u"HU", u"36", u"Hungary"}, // 90
    {u"IS", u"354", u"Iceland"}, // 91
    {u"IN", u"91", u"India"}, // 92
    {u"ID", u"62", u"Indonesia"}, // 93
    {u"IR", u"98", u"Iran"}, // 94
    {u"IQ", u"964", u"Iraq"}, // 95
    {u"IE", u"353", u"Ireland"}, // 96
    {u"IL", u"972", u"Israel"}, // 97
    {u"IT", u"39", u"Italy"}, // 98
    {u"JM", u"1876", u"Jamaica"}, // 99
    {u"JP", u"81", u"Japan"}, // 100
    {u"JO", u"962", u"Jordan"}, // 101
    {u"KZ", u"7", u"Kazakhstan"}, // 102
    {u"KE", u"254", u"Kenya"}, // 103
    {u"KI", u"686", u"Kiribati"}, // 104
    {u"KW", u"965", u"Kuwait"}, // 105
    {u"KG", u"996", u"Kyrgyzstan"}, // 106
    {u"LA", u"856", u"Laos"}, // 107
    {u"LV", u"371", u"Latvia"}, // 108
    {u"LB", u"961", u"Lebanon"}, // 109
    {u"LS", u"266", u"Lesotho"}, // 110
    {u"LR", u"231", u"Liberia"}, // 111
    {u"LY", u"218", u"Libya"}, // 112
    {u"LI", u"423", u"Liechtenstein"}, // 113
    {u"LT", u"370", u"Lithuania"}, // 114
    {u"LU", u"352", u"Luxembourg"}, // 115
    {u"MO", u"853", u"Macao"}, // 116
    {u"MK", u"389", u"Macedonia"}, // 117
    {u"MG", u"261", u"Madagascar"}, // 118
    {u"MW", u"265", u"Malawi"}, // 119
    {u"MY", u"60", u"Malaysia"}, // 120
    {u"MV", u"960", u"Maldives"}, // 121
    {u"ML", u"223", u"Mali"}, // 122
    {u"MT", u"356", u"Malta"}, // 123
    {u"MH", u"692", u"Marshall Islands"}, // 124
    {u"MQ", u"596", u"Martinique"}, // 125
    {u"MR", u"222", u"Mauritania"}, // 126
    {u"MU", u"230", u"Mauritius"}, // 127
    {u"MX", u"52", u"Mexico"}, // 128
    {u"FM", u"691", u"Micronesia"}, // 129
    {u"MD", u"373", u"Moldova"}, // 130
    {u"MC", u"377", u"Monaco"}, // 131
    {u"MN", u"976", u"Mongolia"}, // 132
    {u"MS", u"1664", u"Montserrat"}, // 133
    {u"MA", u"212", u"Morocco"}, // 134
    {u"MZ", u"258", u"Mozambique"}, // 135
    {u"NA", u"264", u"Namibia"}, // 136
    {u"NR", u"674", u"Nauru"}, // 137
    {u"NP", u"977", u"Nepal"}, // 138
    {u"NL", u"31", u"Netherlands"}, // 139
    {u"AN", u"599", u"Netherlands Antilles"}, // 140
    {u"NZ", u"64", u"New Zealand"}, // 141
    {u"NI", u"505", u"Nicaragua"}, // 142
    {u"NE", u"227", u"Niger"}, // 143
    {u"NG", u"234", u"Nigeria"}, // 144
    {u"NU", u"683", u"Niue"}, // 145
    {u"NF", u"672", u"Norfolk Island"}, // 146
    {u"KP", u"850", u"Korea (North)"}, // 147
    {u"MP", u"1670", u"Northern Mariana Islands"}, // 148
    {u"NO", u"47", u"Norway"}, // 149
    {u"OM", u"968", u"Oman"}, // 150
    {u"PK", u"92", u"Pakistan"}, // 151
    {u"PW", u"680", u"Palau"}, // 152
    {u"PA", u"507", u"Panama"}, // 153
    {u"PG", u"675", u"Papua New Guinea"}, // 154
    {u"PY", u"595", u"Paraguay"}, // 155
    {u"PE", u"51", u"Peru"}, // 156
    {u"PH", u"63", u"Philippines"}, // 157
    {u"PL", u"48", u"Poland"}, // 158
    {u"PT", u"351", u"Portugal"}, // 159
    {u"PR", u"1787", u"Puerto Rico"}, // 160
    {u"QA", u"974", u"Qatar"}, // 161
    {u"RO", u"40", u"Romania"}, // 162
    {u"RU", u"7", u"Russia"}, // 163
    {u"RW", u"250", u"Rwanda"}, // 164
    {u"SH", u"290", u"St Helena"}, // 165
    {u"KN", u"1869", u"St Kitts and Nevis"}, // 166
    {u"LC", u"1758", u"St Lucia"}, // 167
    {u"PM", u"508", u"St Pierre and Miquelon"}, // 168
    {u"VC", u"1784", u"St Vincent and the Grenadines"}, // 169
    {u"WS", u"685", u"Samoa (Western)"}, // 170
    {u"SM", u"378", u"San Marino"}, // 171
    {u"ST", u"239", u"Sao Tome and Principe"}, // 172
    {u"SA", u"966", u"Saudi Arabia"}, // 173
    {u"SN", u"221", u"Senegal"}, // 174
    {u"SC", u"248", u"Seychelles"}, // 175
    {u"SL", u"232", u"Sierra Leone"}, // 176
    {u"SG", u"65", u"Singapore"}, // 177
    {u"SK", u"421", u"Slovakia"}, // 178
    {u"SI", u"386", u"Slovenia"}, // 179
    {u"SB", u"677", u"Solomon Islands"}, // 180
    {u"SO", u"252", u"Somalia"}, // 181
    {u"ZA", u"27", u"South Africa"}, // 182
    {u"KR", u"82", u"Korea (South)"}, // 183
    {u"ES", u"34", u"Spain"}, // 184
    {u"LK", u"94", u"Sri Lanka"}, // 185
    {u"SD", u"249", u"Sudan"}, // 186
    {u"SR", u"597", u"Suriname"}, // 187
    {u"SZ", u"268", u"Swaziland"}, // 188
    {u"SE", u"46", u"Sweden"}, // 189
    {u"CH", u"41", u"Switzerland"}, // 190
    {u"SY", u"963", u"Syria"}, // 191
    {u"TW", u"886", u"Taiwan"}, // 192
    {u"TJ", u"992", u"Tajikistan"}, // 193
    {u"TZ", u"255", u"Tanzania"}, // 194
    {u"TH", u"66", u"Thailand"}, // 195
    {u"TG", u"228", u"Togo"}, // 196
    {u"TO", u"676", u"Tonga"}, // 197
    {u"TT", u"1868", u"Trinidad and Tobago"}, // 198
    {u"TN", u"216", u"Tunisia"}, // 199
    {u"TR", u"90", u"Turkey"}, // 200
    {u"TM", u"993", u"Turkmenistan"}, // 201
    {u"TC", u"1649", u"Turks and Caicos Islands"}, // 202
    {u"TV", u"688", u"Tuvalu"}, // 203
    {u"UG", u"256", u"Uganda"}, // 204
    {u"UA", u"380", u"Ukraine"}, // 205
    {u"AE", u"971", u"United Arab Emirates"}, // 206
    {u"UY", u"598", u"Uruguay"}, // 207
    {u"US", u"1", u"United States"}, // 208
    {u"UZ", u"998", u"Uzbekistan"}, // 209
    {u"VU", u"678", u"Vanuatu"}, // 210
    {u"VA", u"379", u"Vatican City"}, // 211
    {u"VE", u"58", u"Venezuela"}, // 212
    {u"VN", u"84", u"Vietnam"}, // 213
    {u"VI", u"1340", u"Virgin Islands (US)"}, // 214
    {u"WF", u"681", u"Wallis and Futuna"}, // 215
    {u"YE", u"967", u"Yemen"}, // 216
    {u"ZM", u"260", u"Zambia"}, // 217
    {u"ZW", u"263", u"Zimbabwe"}, // 218
    {u"BV", u"47", u"Bouvet Island"}, // 219
    {u"TK", u"690", u"Tokelau"}, // 220
    {u"SJ", u"47", u"Svalbard and Jan Mayen"}, // 221
    {u"RS", u"381", u"Serbia"}, // 222
    {u"RE", u"262", u"Reunion"}, // 223
    {u"PS", u"970", u"Palestinian territory"}, // 224
    {u"AQ", u"672", u"Antarctica"}, // 225
    {u"GF", u"594", u"French Guiana"}, // 226
    {u"GP", u"590", u"Guadeloupe"}, // 227
    {u"HM", u"672", u"Heard Island and McDonald Islands"}, // 228
    {u"YT", u"269", u"Mayotte"}, // 229
    {u"ME", u"382", u"Montenegro"}, // 230
    {u"NC", u"687", u"New Caledonia"}, // 231
};

// Sorted as texts, for binary search.
constexpr std::u16string_view kCanadianAreaCodes[] = {
    u"204", u"250", u"289", u"306", u"403", u"416", u"418", u"450", u"506", u"514", u"519", u"604", u"613", u"647",
    u"705", u"709", u"778", u"780", u"807", u"819", u"902", u"905",
};

constexpr std::u16string_view kNorthAmericanAreaCodes[] = {
    u"201", u"202", u"203", u"204", u"205", u"206", u"207", u"208", u"209", u"210", u"212", u"213", u"214", u"215",
    u"216", u"217", u"218", u"219", u"224", u"225", u"226", u"228", u"229", u"231", u"234", u"236", u"239", u"240",
    u"248", u"250", u"251", u"252", u"253", u"254", u"256", u"260", u"262", u"267", u"269", u"270", u"276", u"278",
    u"281", u"283", u"289", u"301", u"302", u"303", u"304", u"305", u"306", u"307", u"308", u"309", u"310", u"312",
    u"313", u"314", u"315", u"316", u"317", u"318", u"319", u"320", u"321", u"323", u"325", u"330", u"331", u"334",
    u"336", u"337", u"339", u"340", u"341", u"347", u"351", u"352", u"360", u"361", u"369", u"380", u"385", u"386",
    u"401", u"402", u"403", u"404", u"405", u"406", u"407", u"408", u"409", u"410", u"412", u"413", u"414", u"415",
    u"416", u"417", u"418", u"419", u"423", u"424", u"425", u"430", u"432", u"434", u"435", u"438", u"440", u"442",
    u"443", u"450", u"464", u"469", u"470", u"475", u"478", u"479", u"480", u"484", u"501", u"502", u"503", u"504",
    u"505", u"506", u"507", u"508", u"509", u"510", u"512", u"513", u"514", u"515", u"516", u"517", u"518", u"519",
    u"520", u"5255", u"530", u"540", u"541", u"551", u"557", u"559", u"561", u"562", u"563", u"564", u"567", u"570",
    u"571", u"573", u"574", u"575", u"580", u"585", u"586", u"601", u"602", u"603", u"604", u"605", u"606", u"607",
    u"608", u"609", u"610", u"612", u"613", u"614", u"615", u"616", u"617", u"618", u"619", u"620", u"623", u"626",
    u"627", u"628", u"630", u"631", u"636", u"641", u"646", u"647", u"650", u"651", u"660", u"661", u"662", u"669",
    u"670", u"671", u"678", u"679", u"681", u"682", u"689", u"701", u"702", u"703", u"704", u"705", u"706", u"707",
    u"708", u"709", u"712", u"713", u"714", u"715", u"716", u"717", u"718", u"719", u"720", u"724", u"727", u"731",
    u"732", u"734", u"737", u"740", u"747", u"754", u"757", u"760", u"762", u"763", u"764", u"765", u"769", u"770",
    u"772", u"773", u"774", u"775", u"778", u"779", u"780", u"781", u"785", u"786", u"787", u"800", u"801", u"802",
    u"803", u"804", u"805", u"806", u"807", u"808", u"809", u"810", u"812", u"813", u"814", u"815", u"816", u"817",
    u"818", u"819", u"822", u"828", u"830", u"831", u"832", u"833", u"835", u"843", u"844", u"845", u"847", u"848",
    u"850", u"855", u"856", u"857", u"858", u"859", u"860", u"862", u"863", u"864", u"865", u"866", u"867", u"868",
    u"870", u"872", u"876", u"877", u"878", u"888", u"901", u"902", u"903", u"904", u"905", u"906", u"907", u"908",
    u"909", u"910", u"912", u"913", u"914", u"915", u"916", u"917", u"918", u"919", u"920", u"925", u"927", u"928",
    u"931", u"935", u"936", u"937", u"939", u"940", u"941", u"947", u"949", u"951", u"952", u"954", u"956", u"957",
    u"959", u"970", u"971", u"972", u"973", u"975", u"978", u"979", u"980", u"984", u"985", u"989",
};

template <size_t N>
bool InSortedList(const std::u16string_view (&list)[N], std::u16string_view text)
{
    return std::binary_search(std::begin(list), std::end(list), text);
}

const CountryRow* RowByTwoLetterPrefix(std::u16string_view code)
{
    if (code.size() < 2)
        return nullptr;
    int32_t index = GetCountryIndex(code.substr(0, 2));
    return index < 0 ? nullptr : &kRows[index];
}

std::u16string Translated(std::u16string_view english) { return i18n::Locale::Translate(english); }

} // namespace

static_assert(std::size(kCanadianAreaCodes) == 22);
static_assert(std::size(kNorthAmericanAreaCodes) == 348);

const CountryRow* GetCountryRow(uint32_t index) { return index < kCountryCount ? &kRows[index] : nullptr; }

std::u16string GetCountryName(uint32_t index)
{
    const CountryRow* row = GetCountryRow(index);
    return row ? Translated(row->name) : std::u16string();
}

std::u16string GetCountryCode(uint32_t index)
{
    const CountryRow* row = GetCountryRow(index);
    return row ? std::u16string(row->code) : std::u16string();
}

std::u16string GetCountryDialCode(std::u16string_view code)
{
    const CountryRow* row = RowByTwoLetterPrefix(code);
    return row ? std::u16string(row->dialCode) : std::u16string();
}

std::u16string GetCountryNameByCode(std::u16string_view code)
{
    const CountryRow* row = RowByTwoLetterPrefix(code);
    return row ? Translated(row->name) : std::u16string();
}

std::u16string NormalizeCountryCode(uint32_t packed)
{
    const char16_t pair[2] = {static_cast<char16_t>(packed & 0xFFFF), static_cast<char16_t>(packed >> 16)};
    int32_t index = GetCountryIndex(std::u16string_view(pair, 2));
    return index < 0 ? std::u16string() : std::u16string(kRows[index].code);
}

int32_t GetCountryIndex(std::u16string_view code)
{
    if (code.size() != 2)
        return -1;
    for (int32_t i = 0; i < kCountryCount; ++i)
        if (kRows[i].code == code)
            return i;
    return -1;
}

int32_t FindCountryByDialCode(std::u16string_view dialCode, std::u16string_view rest)
{
    if (dialCode.empty())
        return -1;
    for (int32_t i = 0; i < kCountryCount; ++i) {
        if (kRows[i].dialCode != dialCode)
            continue;
        if (dialCode == u"1")
            return rest.size() >= 3 && IsAreaCodeOfCountry(rest.substr(0, 3), kCountryCanada) ? kCountryCanada
                                                                                              : kCountryUnitedStates;
        if (dialCode == u"7")
            return !rest.empty() && IsAreaCodeOfCountry(rest.substr(0, 1), kCountryKazakhstan) ? kCountryKazakhstan
                                                                                               : kCountryRussia;
        return i;
    }
    return -1;
}

bool IsAreaCodeOfCountry(std::u16string_view area, int32_t index)
{
    if (index == kCountryCanada)
        return !area.empty() && InSortedList(kCanadianAreaCodes, area);
    if (index == kCountryKazakhstan)
        return area == u"7" || area == u"6";
    return false;
}

bool IsUSAreaCode(std::u16string_view digits) { return !digits.empty() && InSortedList(kNorthAmericanAreaCodes, digits); }
