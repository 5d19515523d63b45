// Message catalogues: every text the client shows is written in English and looked up here before it is
// shown. Translations come from gettext catalogues (".mo" files, either byte order) in the folder
// "Languages" beside the program, one sub-folder a language code and one file a domain, and from the
// English catalogue compiled into the program (resource "LANG", "EN_US"). A lookup asks the file
// catalogues from the most recently added, then the built-in one, and falls back to the English text.
// The process-wide `Locale` holds the catalogue list and the current UI language.
#pragma once

#include "model/Languages.h"
#include "model/PluralForms.h"
#include "platform/win/WinTypes.h"

#include <cstdarg>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace i18n {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};
// Key of plural form 0: the msgid; of form k >= 1: the msgid followed by one UTF-16 unit of value k.
using MsgIndex = std::unordered_map<std::u16string, std::u16string, TextHash, std::equal_to<>>;

// The bytes of one ".mo" catalogue while it is being indexed.
class MsgFile {
public:
    MsgFile() = default;
    virtual ~MsgFile();
    MsgFile(const MsgFile&) = delete;
    MsgFile& operator=(const MsgFile&) = delete;

    // Reads the whole file into a new buffer; false when it cannot be opened or read whole.
    virtual bool Read(const std::u16string& name, size_t* size);

    // Reads and checks a catalogue: more than 28 bytes, either magic, both tables inside the data. A header
    // entry whose "Plural-Forms:" value parses replaces `rule`; a catalogue with a header and still no rule
    // gets the default rule.
    bool Open(const std::u16string& name, std::unique_ptr<PluralRule>& rule);
    // The i-th string of a table (the msgid or the translation table) and its length in bytes; nothing when
    // the entry or the string lies outside the data.
    const char* StringAt(const uint8_t* table, uint32_t i, uint32_t* length) const;
    // Fills `index` from the opened catalogue (emptied first).
    void FillIndex(MsgIndex& index) const;
    void Free();

    bool IsSwapped() const { return m_swapped; }
    uint32_t GetCount() const { return m_count; }
    const uint8_t* GetMsgIdTable() const { return m_msgids; }
    const uint8_t* GetTranslationTable() const { return m_translations; }

protected:
    uint32_t Word(const uint8_t* p) const;

    std::unique_ptr<uint8_t[]> m_data;
    bool m_swapped = false;
    size_t m_size = 0;
    uint32_t m_count = 0;
    const uint8_t* m_msgids = nullptr;
    const uint8_t* m_translations = nullptr;
};

// The same, read from a compiled-in resource of type "LANG" (names compare without regard to case).
class MsgResourceFile : public MsgFile {
public:
    bool Read(const std::u16string& name, size_t* size) override;
};

// One translation domain.
class MsgCatalog {
public:
    MsgCatalog() = default;
    virtual ~MsgCatalog();
    MsgCatalog(const MsgCatalog&) = delete;
    MsgCatalog& operator=(const MsgCatalog&) = delete;

    // Reads "<baseFolder>/<language>/<domain>.mo". On failure the catalogue keeps its index, rule and domain.
    virtual bool Load(std::u16string_view domain, std::u16string_view baseFolder, std::u16string_view language);
    // The file's path with ".mo" in place of any extension of the domain; empty when it would not fit the
    // 1024 characters of a path buffer.
    virtual std::u16string GetFilePath(std::u16string_view domain, std::u16string_view baseFolder,
                                       std::u16string_view language);

    // The translation of form n (n = -1: the singular, without the plural rule), or nothing. The text stays
    // valid until the catalogue is reloaded or destroyed.
    const std::u16string* GetText(std::u16string_view msgid, int n) const;

    const std::u16string& GetDomain() const { return m_domain; }
    const PluralRule* GetPluralRule() const { return m_rule.get(); }
    MsgCatalog* GetNext() const { return m_next.get(); }
    size_t GetEntryCount() const { return m_index.size(); }

    // ---- The text site, for every layer that shows text ----
    // The text in the UI language: the catalogues, the built-in one, else the English text itself.
    static std::u16string GetText(std::u16string_view english);
    // The current UI language's two-letter code ("en" for English).
    static std::u16string GetLanguage();
    // Switches the UI language to the row of `code` (any case); false when no row has it or no catalogue
    // loaded for it (the code is then still the current one).
    static bool SetLanguage(std::u16string_view code);
    // "Languages" beside the program.
    static std::u16string GetCatalogFolder();
    // The catalogue languages: the sub-folders of the catalogue folder, in name order.
    static std::vector<std::u16string> GetLanguages();

protected:
    bool LoadFrom(MsgFile& file, const std::u16string& path, std::u16string_view domain);

private:
    friend class Locale;
    std::unique_ptr<MsgCatalog> m_next;
    std::u16string m_domain;
    MsgIndex m_index;
    std::unique_ptr<PluralRule> m_rule;
};

// The English catalogue compiled into the program.
class MsgResourceCatalog : public MsgCatalog {
public:
    bool Load(std::u16string_view domain, std::u16string_view baseFolder, std::u16string_view language) override;
    // The language itself names the resource.
    std::u16string GetFilePath(std::u16string_view domain, std::u16string_view baseFolder,
                               std::u16string_view language) override;
};

// The process-wide language state: the catalogue list, the built-in catalogue and the current language.
// Languages are switched on the GUI thread; lookups may come from any thread (a reader-writer lock keeps
// them off a catalogue that is being reloaded).
class Locale {
public:
    // Initialises for the running program: its base name is the default domain, its folder with
    // "Languages" the base folder; switches to English and adds the default domain and the built-in
    // catalogue.
    Locale();
    // The same for another program path (tests).
    explicit Locale(const std::u16string& programPath);
    virtual ~Locale();
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    // The process-wide object, made on first use.
    static Locale& Get();

    // Switches the language (0 the system's); true when a catalogue loaded for it.
    bool SetLanguage(int number);
    // The current code; with `twoLetters` its first two characters.
    std::u16string GetLanguageCode(bool twoLetters) const;
    // A copy of the whole current code.
    std::u16string GetLanguage() const { return GetLanguageCode(false); }
    std::u16string GetLanguageName() const;
    // 1 (unknown) until a switch has loaded a catalogue.
    int GetLanguageNumber() const;
    // The thread locale: the LCID of the last row switched to that has a Windows language.
    LCID GetThreadLocale() const;
    // The C run-time locale name kept after the last switch; empty when the run-time refused it.
    std::string GetRuntimeLocale() const;
    std::u16string GetBaseFolder() const;
    void SetBaseFolder(std::u16string folder);
    // The number of the first row with the system's default language id; 1 when none matches.
    static int GetSystemLanguage();
    // The number start-up switches to: the DWORD "Language" under Software\Velmo\Main; English when it
    // is absent or 1.
    static int ReadStoredLanguage();
    // The switch on behalf of the user: nothing (success) when the number is the current one, else
    // SetLanguage. The caller tells the windows (CGuiNotifier::NotifyLangChanged) on success.
    bool SwitchLanguage(int number);

    // Loads the domain for the current language and puts it at the head of the list; returns the previous
    // head. Nothing changes when it does not load.
    MsgCatalog* AddCatalog(std::u16string_view domain);
    // Forgets every file catalogue of the list (the built-in one stays).
    void ClearCatalogs();
    // (Re)loads the built-in English catalogue.
    void LoadResourceCatalog();
    // The first catalogue of the list with exactly this domain.
    MsgCatalog* FindCatalog(std::u16string_view domain) const;
    const MsgCatalog* GetResourceCatalog() const { return m_resource.get(); }

    // The translation: the domain's catalogue (or, without a domain, every catalogue from the head), then
    // the built-in one; else the msgid for n -1 or 1 and the plural msgid otherwise. An empty msgid gives
    // the empty text.
    std::u16string Translate(std::u16string_view msgid, std::u16string_view pluralMsgid, int n,
                             const char16_t* domain = nullptr) const;
    // The text site: Translate(english, english, -1, none) on the process-wide object.
    static std::u16string Translate(std::u16string_view english);

private:
    void Initialize(const std::u16string& programPath);
    const std::u16string* Lookup(std::u16string_view msgid, int n, const char16_t* domain) const;

    mutable std::shared_mutex m_lock;
    std::unique_ptr<MsgCatalog> m_head;
    std::unique_ptr<MsgResourceCatalog> m_resource;
    std::u16string m_code;
    std::u16string m_baseFolder;
    std::u16string m_name;
    int m_number = kLanguageUnknown;
    LCID m_threadLocale = 0;
    std::optional<std::string> m_runtimeLocale;
};

// Fills a translated wide format into `buffer` of `capacity` characters. Conversions may name their
// argument by position (%2$s, %1$*2$d); the arguments are then gathered by position and type first. The
// text is always terminated; -1 when it was cut or the positional format is refused (a position 0, one
// argument read as two types, a position left out), else the number of characters written.
int FormatPositional(WCHAR* buffer, size_t capacity, const WCHAR* format, ...);
int VFormatPositional(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args);

// FormatPositional into a text of at most 511 characters (a longer one is cut).
template <class... Args>
std::u16string FormatPositionalText(const std::u16string& format, Args... args)
{
    WCHAR text[512]{};
    FormatPositional(text, std::size(text), format.c_str(), args...);
    return text;
}

} // namespace i18n
