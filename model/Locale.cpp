#include "model/MsgCatalog.h"

#include "platform/win/Nls.h"
#include "runtime/RegSettings.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

#include <mutex>

namespace i18n {

Locale::Locale() { Initialize(win::GetProgramPath()); }

Locale::Locale(const std::u16string& programPath) { Initialize(programPath); }

Locale::~Locale()
{
    m_head.reset();
    m_resource.reset();
    if (m_runtimeLocale)
        win::SetCrtLocale(*m_runtimeLocale);
}

Locale& Locale::Get()
{
    static Locale locale;
    return locale;
}

void Locale::Initialize(const std::u16string& programPath)
{
    std::u16string path = programPath.substr(0, 260);
    const size_t slash = path.find_last_of(u'/');
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    std::u16string domain = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const size_t dot = domain.find_last_of(u'.');
    if (dot != std::u16string::npos)
        domain.resize(dot);
    m_baseFolder = folder + u"/Languages";
    SetLanguage(kLanguageEnglish);
    AddCatalog(domain);
    LoadResourceCatalog();
}

int Locale::GetSystemLanguage()
{
    const LanguageInfo* row = FindLanguageByLangId(GetSystemDefaultLangID());
    return row ? row->number : kLanguageUnknown;
}

bool Locale::SetLanguage(int number)
{
    const bool explicitNumber = number != kLanguageSystem;
    if (!explicitNumber)
        number = GetSystemLanguage();
    if (number == kLanguageUnknown)
        return false;
    const LanguageInfo* row = GetLanguageInfo(number);
    if (!row)
        return false;

    std::unique_lock<std::shared_mutex> lock(m_lock);
    std::string runtime = "C";
    if (explicitNumber && row->primaryLanguage) {
        m_threadLocale = MakeLangId(row->primaryLanguage, row->subLanguage);
        // Every run-time locale is UTF-8 here, the ANSI code page of the whole program.
        const std::string name = *row->code ? win::Utf16ToUtf8(row->code) + ".UTF-8" : std::string();
        if (name.empty())
            return false;
        const std::string reported = win::SetCrtLocale(name);
        runtime = reported.empty() ? "C" : reported;
    } else if (!explicitNumber) {
        const std::string reported = win::SetCrtLocale("");
        runtime = reported.empty() ? "C" : reported;
    }

    m_name = row->name;
    m_code = row->code;
    m_number = kLanguageUnknown;

    const std::string kept = win::SetCrtLocale(runtime);
    if (kept.empty())
        m_runtimeLocale.reset();
    else
        m_runtimeLocale = kept;

    if (m_code.empty()) {
        m_code = win::Utf8ToUtf16(runtime.substr(0, 2));
        for (char16_t& c : m_code)
            c = win::WCharToLower(c);
    }

    // Every catalogue of the list is reloaded, so that two catalogues never show two languages at once.
    bool loaded = false;
    for (MsgCatalog* c = m_head.get(); c; c = c->GetNext()) {
        const std::u16string domain = c->GetDomain();
        if (c->Load(domain, m_baseFolder, m_code))
            loaded = true;
    }
    if (m_runtimeLocale && loaded)
        m_number = number;
    return loaded;
}

std::u16string Locale::GetLanguageCode(bool twoLetters) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return twoLetters && m_code.size() > 2 ? m_code.substr(0, 2) : m_code;
}

std::u16string Locale::GetLanguageName() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_name;
}

int Locale::GetLanguageNumber() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_number;
}

LCID Locale::GetThreadLocale() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_threadLocale;
}

std::string Locale::GetRuntimeLocale() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_runtimeLocale.value_or(std::string());
}

std::u16string Locale::GetBaseFolder() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_baseFolder;
}

void Locale::SetBaseFolder(std::u16string folder)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_baseFolder = std::move(folder);
}

MsgCatalog* Locale::AddCatalog(std::u16string_view domain)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    auto catalog = std::make_unique<MsgCatalog>();
    if (!catalog->Load(domain, m_baseFolder, m_code))
        return m_head.get();
    MsgCatalog* previous = m_head.get();
    catalog->m_next = std::move(m_head);
    m_head = std::move(catalog);
    return previous;
}

void Locale::ClearCatalogs()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_head.reset();
}

int Locale::ReadStoredLanguage()
{
    CRegSettings reg;
    DWORD number = static_cast<DWORD>(-1);
    if (reg.OpenPath(u"Software\\Velmo\\Main", false))
        number = reg.ReadDword(u"Language");
    return number == static_cast<DWORD>(-1) || number == kLanguageUnknown ? kLanguageEnglish : static_cast<int>(number);
}

bool Locale::SwitchLanguage(int number)
{
    if (number == GetLanguageNumber())
        return true;
    return SetLanguage(number);
}

void Locale::LoadResourceCatalog()
{
    const LanguageInfo* english = GetLanguageInfo(kLanguageEnglish);
    auto catalog = std::make_unique<MsgResourceCatalog>();
    if (!catalog->Load(u"", u"", english->code))
        return;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_resource = std::move(catalog);
}

MsgCatalog* Locale::FindCatalog(std::u16string_view domain) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    for (MsgCatalog* c = m_head.get(); c; c = c->GetNext())
        if (c->GetDomain() == domain)
            return c;
    return nullptr;
}

const std::u16string* Locale::Lookup(std::u16string_view msgid, int n, const char16_t* domain) const
{
    if (domain) {
        for (const MsgCatalog* c = m_head.get(); c; c = c->GetNext()) {
            if (c->GetDomain() == domain) {
                if (const std::u16string* text = c->GetText(msgid, n))
                    return text;
                break;
            }
        }
    } else {
        for (const MsgCatalog* c = m_head.get(); c; c = c->GetNext())
            if (const std::u16string* text = c->GetText(msgid, n))
                return text;
    }
    return m_resource ? m_resource->GetText(msgid, n) : nullptr;
}

std::u16string Locale::Translate(std::u16string_view msgid, std::u16string_view pluralMsgid, int n,
                                 const char16_t* domain) const
{
    if (msgid.empty())
        return {};
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        if (const std::u16string* text = Lookup(msgid, n, domain))
            return *text;
    }
    return std::u16string(n == -1 || n == 1 ? msgid : pluralMsgid);
}

std::u16string Locale::Translate(std::u16string_view english) { return Get().Translate(english, english, -1); }

bool IsRightToLeft()
{
    const std::u16string code = Locale::Get().GetLanguageCode(true);
    return code == u"ar" || code == u"he";
}

bool IsCJKLanguage()
{
    const std::u16string code = Locale::Get().GetLanguageCode(true);
    return code == u"ja" || code == u"ko" || code == u"zh";
}

} // namespace i18n
