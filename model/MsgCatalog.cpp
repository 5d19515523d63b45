#include "model/MsgCatalog.h"

#include "platform/win/Format.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/FileFinder.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <new>

static void InitModelLanguages() { Q_INIT_RESOURCE(model_lang); }

namespace i18n {

namespace {

constexpr uint32_t kMagic = 0x950412DE;
constexpr uint32_t kMagicSwapped = 0xDE120495;
constexpr size_t kHeaderBytes = 28;
constexpr size_t kPathChars = 1024;

uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint32_t LittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The conversions a wide text reads, or nothing when the formatter would refuse it.
std::optional<std::vector<win::FormatArg>> ArgumentsOf(const std::u16string& text)
{
    std::vector<win::FormatArg> args;
    if (!win::GetFormatArgs(text.c_str(), args))
        return std::nullopt;
    return args;
}

} // namespace

// ---- MsgFile --------------------------------------------------------------------------------------

MsgFile::~MsgFile() = default;

void MsgFile::Free()
{
    m_data.reset();
    m_size = 0;
    m_count = 0;
    m_msgids = m_translations = nullptr;
}

bool MsgFile::Read(const std::u16string& name, size_t* size)
{
    Free();
    std::FILE* f = std::fopen(win::Utf16ToUtf8(name).c_str(), "rb");
    if (!f)
        return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            const size_t length = static_cast<size_t>(end);
            m_data.reset(new (std::nothrow) uint8_t[length ? length : 1]);
            if (m_data && std::fread(m_data.get(), 1, length, f) == length) {
                m_size = length;
                ok = true;
            }
        }
    }
    std::fclose(f);
    if (!ok) {
        Free();
        return false;
    }
    if (size)
        *size = m_size;
    return true;
}

bool MsgResourceFile::Read(const std::u16string& name, size_t* size)
{
    Free();
    InitModelLanguages();
    std::u16string upper = name;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    QFile file(QStringLiteral(":/LANG/") + QString::fromUtf16(upper.data(), static_cast<qsizetype>(upper.size())));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return false;
    m_size = static_cast<size_t>(bytes.size());
    m_data.reset(new (std::nothrow) uint8_t[m_size ? m_size : 1]);
    if (!m_data) {
        Free();
        return false;
    }
    std::memcpy(m_data.get(), bytes.constData(), m_size);
    if (size)
        *size = m_size;
    return true;
}

uint32_t MsgFile::Word(const uint8_t* p) const
{
    const uint32_t v = LittleEndian32(p);
    return m_swapped ? Swap32(v) : v;
}

bool MsgFile::Open(const std::u16string& name, std::unique_ptr<PluralRule>& rule)
{
    size_t size = 0;
    if (!Read(name, &size))
        return false;
    const uint32_t magic = m_size > kHeaderBytes ? LittleEndian32(m_data.get()) : 0;
    if (magic != kMagic && magic != kMagicSwapped) {
        Free();
        return false;
    }
    m_swapped = magic == kMagicSwapped;
    m_count = Word(m_data.get() + 8);
    const uint64_t msgids = Word(m_data.get() + 12);
    const uint64_t translations = Word(m_data.get() + 16);
    // Both tables must lie inside the data: a header that points them elsewhere is refused like a missing
    // file.
    const uint64_t tableBytes = static_cast<uint64_t>(m_count) * 8;
    if (msgids + tableBytes > m_size || translations + tableBytes > m_size) {
        Free();
        return false;
    }
    m_msgids = m_data.get() + msgids;
    m_translations = m_data.get() + translations;

    uint32_t idLength = 0;
    const char* id = StringAt(m_msgids, 0, &idLength);
    if (!id || strnlen(id, idLength) != 0)
        return true; // no header: the rule stays as it was
    uint32_t headerLength = 0;
    const char* header = StringAt(m_translations, 0, &headerLength);
    if (header) {
        const std::string text(header, strnlen(header, headerLength));
        static constexpr std::string_view kLabel = "Plural-Forms:";
        const size_t label = text.find(kLabel);
        if (label != std::string::npos) {
            const size_t start = label + kLabel.size();
            const size_t end = text.find('\n', start);
            if (end != std::string::npos) {
                const std::string value = text.substr(start, end - start);
                if (auto parsed = ParsePluralForms(value.c_str()))
                    rule = std::move(parsed);
            }
        }
    }
    if (!rule)
        rule = ParsePluralForms(nullptr);
    return true;
}

const char* MsgFile::StringAt(const uint8_t* table, uint32_t i, uint32_t* length) const
{
    if (!table || i >= m_count)
        return nullptr;
    const uint8_t* entry = table + static_cast<size_t>(i) * 8;
    const uint64_t len = Word(entry);
    const uint64_t offset = Word(entry + 4);
    if (offset + len > m_size)
        return nullptr;
    if (length)
        *length = static_cast<uint32_t>(len);
    return reinterpret_cast<const char*>(m_data.get() + offset);
}

void MsgFile::FillIndex(MsgIndex& index) const
{
    index.clear();
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t idLength = 0, trLength = 0;
        const char* id = StringAt(m_msgids, i, &idLength);
        const char* tr = StringAt(m_translations, i, &trLength);
        if (!id || !tr)
            continue;
        const size_t keyLength = strnlen(id, idLength);
        if (keyLength == 0)
            continue; // the header is never a text
        const std::u16string key = win::Utf8ToUtf16(std::string_view(id, keyLength));
        // The English texts a translation must read its arguments like: the msgid for form 0, the plural
        // msgid (when there is one) for the other forms.
        const auto singularArgs = ArgumentsOf(key);
        auto pluralArgs = singularArgs;
        if (keyLength < idLength) {
            const char* plural = id + keyLength + 1;
            pluralArgs = ArgumentsOf(win::Utf8ToUtf16(std::string_view(plural, strnlen(plural, idLength - keyLength - 1))));
        }
        size_t pos = 0;
        for (uint32_t form = 0; form <= 0xFFFF && pos <= trLength; ++form) {
            const size_t pieceLength = strnlen(tr + pos, trLength - pos);
            if (pieceLength) {
                std::u16string text = win::Utf8ToUtf16(std::string_view(tr + pos, pieceLength));
                // A translation that would make a formatter read its arguments differently from the English
                // text is left out: the next catalogue or the English text answers instead.
                const auto& expected = form == 0 ? singularArgs : pluralArgs;
                if (expected && ArgumentsOf(text) == expected) {
                    std::u16string formKey = key;
                    if (form)
                        formKey.push_back(static_cast<char16_t>(form));
                    index.insert_or_assign(std::move(formKey), std::move(text));
                }
            }
            pos += pieceLength + 1;
        }
    }
}

// ---- MsgCatalog -----------------------------------------------------------------------------------

MsgCatalog::~MsgCatalog()
{
    // Unlinked one by one, so that a long list never recurses.
    std::unique_ptr<MsgCatalog> next = std::move(m_next);
    while (next)
        next = std::move(next->m_next);
}

std::u16string MsgCatalog::GetFilePath(std::u16string_view domain, std::u16string_view baseFolder,
                                       std::u16string_view language)
{
    std::u16string path(baseFolder);
    path += u'/';
    path += language;
    path += u'/';
    std::u16string_view name = domain;
    const size_t slash = name.find_last_of(u'/');
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash))
        name = name.substr(0, dot);
    path += name;
    path += u".mo";
    if (path.size() >= kPathChars)
        return {};
    return path;
}

bool MsgCatalog::LoadFrom(MsgFile& file, const std::u16string& path, std::u16string_view domain)
{
    if (path.empty())
        return false;
    std::unique_ptr<PluralRule> rule = std::move(m_rule);
    const bool opened = file.Open(path, rule);
    m_rule = std::move(rule);
    if (!opened)
        return false;
    file.FillIndex(m_index);
    m_domain = domain;
    file.Free();
    return true;
}

bool MsgCatalog::Load(std::u16string_view domain, std::u16string_view baseFolder, std::u16string_view language)
{
    MsgFile file;
    return LoadFrom(file, GetFilePath(domain, baseFolder, language), domain);
}

const std::u16string* MsgCatalog::GetText(std::u16string_view msgid, int n) const
{
    int form = 0;
    if (n != -1 && m_rule)
        form = m_rule->SelectForm(n);
    MsgIndex::const_iterator it;
    if (form == 0) {
        it = m_index.find(msgid);
    } else {
        std::u16string key(msgid);
        key.push_back(static_cast<char16_t>(form));
        it = m_index.find(key);
    }
    return it == m_index.end() ? nullptr : &it->second;
}

bool MsgResourceCatalog::Load(std::u16string_view domain, std::u16string_view baseFolder, std::u16string_view language)
{
    MsgResourceFile file;
    return LoadFrom(file, GetFilePath(domain, baseFolder, language), domain);
}

std::u16string MsgResourceCatalog::GetFilePath(std::u16string_view, std::u16string_view, std::u16string_view language)
{
    return std::u16string(language);
}

// ---- The text site ----------------------------------------------------------------------------------

std::u16string MsgCatalog::GetText(std::u16string_view english) { return Locale::Translate(english); }

std::u16string MsgCatalog::GetLanguage() { return Locale::Get().GetLanguageCode(true); }

bool MsgCatalog::SetLanguage(std::u16string_view code)
{
    const LanguageInfo* row = FindLanguageByCode(code);
    return row && Locale::Get().SetLanguage(row->number);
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

// ---- Positional formatting ----------------------------------------------------------------------------

int VFormatPositional(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args)
{
    if (!buffer || capacity == 0)
        return -1;
    const int written = win::VSNPrintfW(buffer, capacity, format, args);
    if (written >= 0 && static_cast<size_t>(written) < capacity)
        return written;
    if (written < 0 && win::VSNPrintfW(nullptr, 0, format, args) < 0)
        buffer[0] = 0; // refused: nothing was written
    buffer[capacity - 1] = 0;
    return -1;
}

int FormatPositional(WCHAR* buffer, size_t capacity, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = VFormatPositional(buffer, capacity, format, args);
    va_end(args);
    return r;
}

} // namespace i18n
