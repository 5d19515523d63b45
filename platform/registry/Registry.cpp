#include "platform/registry/Registry.h"

#include "platform/registry/FileIo.h"
#include "platform/registry/KeyTree.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

// Open keys are KeyHandle objects; the handle type itself carries nothing.
struct HKEY__ {};

namespace registry {

namespace {

constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
constexpr mode_t kFileMode = 0600;

// ---- Problem reports -------------------------------------------------------------------------

std::mutex& ReporterMutex()
{
    static std::mutex m;
    return m;
}
ProblemReporter& Reporter()
{
    static ProblemReporter r;
    return r;
}

// ---- The stored tree of one folder -------------------------------------------------------------

class Hive {
public:
    explicit Hive(std::string folder)
        : m_folder(std::move(folder)), m_file(m_folder + "/HKCU.reg"), m_lockFile(m_folder + "/HKCU.lock")
    {
    }
    ~Hive()
    {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
    }
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    // fn(const Key& root) -> LONG, on the current tree.
    template <class F>
    LONG Read(F&& fn)
    {
        std::vector<std::u16string> problems;
        LONG result;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            FlockGuard lock(OpenLock(false), LOCK_SH);
            Refresh(problems);
            result = fn(static_cast<const Key&>(m_root));
        }
        for (const auto& p : problems)
            ReportProblem(p);
        return result;
    }

    // fn(Key& root, bool& changed) -> LONG, on a copy of the current tree; a successful change is stored
    // before it becomes the current tree. With `mustStore`, an operation that changes nothing still fails
    // when the tree could not have been stored.
    template <class F>
    LONG Write(F&& fn, bool mustStore = false)
    {
        std::vector<std::u16string> problems;
        LONG result;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            int fd = OpenLock(true);
            FlockGuard lock(fd, LOCK_EX);
            Refresh(problems);
            Key copy = m_root;
            bool changed = false;
            result = fn(copy, changed);
            if (result == static_cast<LONG>(ERROR_SUCCESS) && changed) {
                if (fd < 0 || !lock.Locked())
                    result = Fail(m_lockError ? m_lockError : EACCES, u"cannot lock", m_lockFile, problems);
                else
                    result = Store(fd, copy, problems);
            } else if (result == static_cast<LONG>(ERROR_SUCCESS) && mustStore) {
                if (fd < 0 || !lock.Locked())
                    result = Fail(m_lockError ? m_lockError : EACCES, u"cannot lock", m_lockFile, problems);
                else if (::access(m_folder.c_str(), W_OK) != 0)
                    result = Fail(errno, u"cannot write in", m_folder, problems);
            }
        }
        for (const auto& p : problems)
            ReportProblem(p);
        return result;
    }

private:
    int OpenLock(bool create)
    {
        // A lock descriptor inherited through fork() shares its lock with the parent: open a new one.
        if (m_lockFd >= 0 && m_lockPid != ::getpid()) {
            ::close(m_lockFd);
            m_lockFd = -1;
        }
        if (m_lockFd >= 0 || m_folder.empty())
            return m_lockFd;
        if (create) {
            std::u16string folder = win::FromNativePath(m_folder);
            int r = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            if (r != static_cast<int>(ERROR_SUCCESS) && r != static_cast<int>(ERROR_ALREADY_EXISTS)) {
                m_lockError = ENOTDIR;
                return -1;
            }
        }
        int fd = ::open(m_lockFile.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), kFileMode);
        if (fd < 0) {
            m_lockError = errno;
            return -1;
        }
        m_lockFd = fd;
        m_lockPid = ::getpid();
        return fd;
    }

    // The change counter kept in the lock file; every stored change raises it.
    uint64_t ReadGeneration() const
    {
        if (m_lockFd < 0)
            return 0;
        uint8_t b[8] = {};
        if (::pread(m_lockFd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b))
            return 0;
        uint64_t g = 0;
        for (int i = 7; i >= 0; --i)
            g = (g << 8) | b[i];
        return g;
    }

    void WriteGeneration(uint64_t g)
    {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(g >> (8 * i));
        if (::pwrite(m_lockFd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
            // Other processes then notice the change by the file's identity alone.
        }
    }

    void Refresh(std::vector<std::u16string>& problems)
    {
        if (m_folder.empty())
            return;
        uint64_t generation = ReadGeneration();
        if (m_loaded && generation == m_generation && StatIdentity(m_file) == m_identity)
            return;
        std::string text;
        int error = 0;
        ReadStatus status = ReadWholeFile(m_file, text, &m_identity, &error);
        m_generation = generation;
        m_loaded = true;
        m_root = Key{};
        m_damaged = false;
        if (status == ReadStatus::Missing)
            return;
        if (status == ReadStatus::Failed) {
            m_damaged = true;
            Note(u"Cannot read the settings registry " + win::FromNativePath(m_file) + u": " + ErrnoText(error) +
                     u"; it is used as empty",
                 problems);
            return;
        }
        ParseResult parsed = ParseTree(text);
        m_root = std::move(parsed.root);
        if (parsed.badLines) {
            m_damaged = true;
            Note(u"The settings registry " + win::FromNativePath(m_file) + u" is damaged: " +
                     win::ToU16(std::to_string(parsed.badLines)) + u" unreadable line(s) from line " +
                     win::ToU16(std::to_string(parsed.firstBadLine)) + u" are skipped",
                 problems);
        }
    }

    LONG Store(int fd, Key& tree, std::vector<std::u16string>& problems)
    {
        if (m_damaged) {
            // Keep what could not be read beside the new file instead of losing it.
            std::string bad = m_file + ".bad";
            ::unlink(bad.c_str());
            if (::link(m_file.c_str(), bad.c_str()) == 0)
                Note(u"The damaged settings registry is kept as " + win::FromNativePath(bad), problems);
        }
        int e = ReplaceFile(m_file, FormatTree(tree), kFileMode);
        if (e)
            return Fail(e, u"cannot write", m_file, problems);
        m_damaged = false;
        m_root = std::move(tree);
        m_generation = ReadGeneration() + 1;
        WriteGeneration(m_generation);
        m_identity = StatIdentity(m_file);
        return static_cast<LONG>(ERROR_SUCCESS);
    }

    LONG Fail(int error, std::u16string_view what, const std::string& path, std::vector<std::u16string>& problems)
    {
        Note(u"Settings registry: " + std::u16string(what) + u" " + win::FromNativePath(path) + u": " +
                 ErrnoText(error),
             problems);
        DWORD code = Win32FromErrno(error);
        return static_cast<LONG>(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ERROR_ACCESS_DENIED
                                                                                            : code);
    }

    // Each distinct problem is reported once per process and folder.
    void Note(std::u16string text, std::vector<std::u16string>& problems)
    {
        if (m_reported.insert(text).second)
            problems.push_back(std::move(text));
    }

    std::mutex m_mutex;
    const std::string m_folder;
    const std::string m_file;
    const std::string m_lockFile;
    int m_lockFd = -1;
    pid_t m_lockPid = 0;
    int m_lockError = 0;
    Key m_root;
    bool m_loaded = false;
    bool m_damaged = false;
    uint64_t m_generation = 0;
    FileIdentity m_identity;
    std::set<std::u16string> m_reported;
};

std::shared_ptr<Hive> HiveFor(const std::u16string& folder)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Hive>> hives;
    std::string native = win::ToNativePath(folder);
    std::lock_guard<std::mutex> lock(mutex);
    auto& hive = hives[native];
    if (!hive)
        hive = std::make_shared<Hive>(native);
    return hive;
}

// ---- Handles ---------------------------------------------------------------------------------

struct KeyHandle : HKEY__ {
    std::shared_ptr<Hive> hive;
    std::vector<std::u16string> path;
    REGSAM access = 0;
};

std::mutex& HandlesMutex()
{
    static std::mutex m;
    return m;
}
std::unordered_set<HKEY>& Handles()
{
    static std::unordered_set<HKEY> h;
    return h;
}

// What a handle stands for, copied out so no lock is held while the tree is used.
struct Target {
    std::shared_ptr<Hive> hive;
    std::vector<std::u16string> path;
    REGSAM access = 0;
    bool predefined = false;
};

LONG Resolve(HKEY key, Target& out)
{
    if (key == HKEY_CURRENT_USER) {
        out.hive = HiveFor(StoreFolder());
        out.path.clear();
        out.access = ~REGSAM{0};
        out.predefined = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    std::lock_guard<std::mutex> lock(HandlesMutex());
    if (!key || !Handles().count(key))
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    auto* h = static_cast<KeyHandle*>(key);
    out.hive = h->hive;
    out.path = h->path;
    out.access = h->access;
    out.predefined = false;
    return static_cast<LONG>(ERROR_SUCCESS);
}

HKEY NewHandle(const Target& base, std::vector<std::u16string> path, REGSAM access)
{
    auto* h = new KeyHandle;
    h->hive = base.hive;
    h->path = std::move(path);
    h->access = (access & KEY_MAXIMUM_ALLOWED) ? KEY_ALL_ACCESS : access;
    std::lock_guard<std::mutex> lock(HandlesMutex());
    Handles().insert(h);
    return h;
}

// "a\b\c" -> {a, b, c}; null or empty -> {}. One trailing backslash is allowed.
LONG SplitPath(LPCWSTR subKey, std::vector<std::u16string>& parts)
{
    parts.clear();
    if (!subKey || !*subKey)
        return static_cast<LONG>(ERROR_SUCCESS);
    std::u16string_view s(subKey);
    if (s.front() == u'\\')
        return static_cast<LONG>(ERROR_BAD_PATHNAME);
    if (s.back() == u'\\')
        s.remove_suffix(1);
    size_t pos = 0;
    for (;;) {
        size_t sep = s.find(u'\\', pos);
        std::u16string_view part = s.substr(pos, sep == std::u16string_view::npos ? sep : sep - pos);
        if (part.empty())
            return static_cast<LONG>(ERROR_BAD_PATHNAME);
        if (part.size() > kMaxKeyNameChars)
            return static_cast<LONG>(ERROR_INVALID_PARAMETER);
        parts.emplace_back(part);
        if (sep == std::u16string_view::npos)
            return static_cast<LONG>(ERROR_SUCCESS);
        pos = sep + 1;
    }
}

// The key a handle stands for: the root for the predefined key, null when it has been deleted.
const Key* KeyOf(const Key& root, const Target& t) { return t.predefined ? &root : root.Find(t.path); }
Key* KeyOf(Key& root, const Target& t) { return t.predefined ? &root : root.Find(t.path); }

constexpr LONG kSuccess = static_cast<LONG>(ERROR_SUCCESS);
LONG Err(DWORD e) { return static_cast<LONG>(e); }

// The handle's key and the full path of a sub-key below it; the sub-key's own parts follow the
// first t.path.size() entries of full.
LONG ResolveSubKey(HKEY key, LPCWSTR subKey, Target& t, std::vector<std::u16string>& full)
{
    if (LONG r = Resolve(key, t); r != kSuccess)
        return r;
    std::vector<std::u16string> parts;
    if (LONG r = SplitPath(subKey, parts); r != kSuccess)
        return r;
    full = t.path;
    full.insert(full.end(), parts.begin(), parts.end());
    return kSuccess;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies a value out of the tree.
LONG GetValue(HKEY key, std::u16string_view name, Value& out)
{
    Target t;
    if (LONG r = Resolve(key, t); r != kSuccess)
        return r;
    if (!(t.access & KEY_QUERY_VALUE))
        return Err(ERROR_ACCESS_DENIED);
    return t.hive->Read([&](const Key& root) {
        const Key* k = KeyOf(root, t);
        if (!k)
            return Err(ERROR_KEY_DELETED);
        const Value* v = k->FindValue(name);
        if (!v)
            return Err(ERROR_FILE_NOT_FOUND);
        out = *v;
        return kSuccess;
    });
}

// Hands out a value's type and bytes by the rules of the query functions.
LONG ReturnData(DWORD type, const std::vector<uint8_t>& bytes, LPDWORD typeOut, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return Err(ERROR_INVALID_PARAMETER);
    if (typeOut)
        *typeOut = type;
    if (!dataSize)
        return kSuccess;
    DWORD room = *dataSize;
    *dataSize = static_cast<DWORD>(bytes.size());
    if (!data)
        return kSuccess;
    if (room < bytes.size())
        return Err(ERROR_MORE_DATA);
    if (!bytes.empty())
        std::copy(bytes.begin(), bytes.end(), data);
    return kSuccess;
}

std::vector<uint8_t> Utf16Bytes(std::u16string_view units)
{
    std::vector<uint8_t> b(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        b[2 * i] = static_cast<uint8_t>(units[i]);
        b[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return b;
}

std::u16string UnitsOf(const std::vector<uint8_t>& bytes)
{
    std::u16string u(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return u;
}

std::u16string WideName(LPCSTR name) { return name ? win::Utf8ToUtf16(name) : std::u16string(); }

} // namespace

void SetProblemReporter(ProblemReporter reporter)
{
    std::lock_guard<std::mutex> lock(ReporterMutex());
    Reporter() = std::move(reporter);
}

void ReportProblem(std::u16string_view text)
{
    ProblemReporter r;
    {
        std::lock_guard<std::mutex> lock(ReporterMutex());
        r = Reporter();
    }
    if (r)
        r(text);
    else
        std::fprintf(stderr, "velmo: %s\n", win::Utf16ToUtf8(text).c_str());
}

std::u16string StoreFolder()
{
    std::u16string config = win::GetUserConfigFolder();
    return config.empty() ? config : config + u"/Velmo";
}

} // namespace registry

using namespace registry;

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    if (!result)
        return Err(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    Target t;
    std::vector<std::u16string> full;
    if (LONG r = ResolveSubKey(key, subKey, t, full); r != kSuccess)
        return r;
    LONG r = t.hive->Read([&](const Key& root) {
        if (!KeyOf(root, t))
            return Err(ERROR_KEY_DELETED);
        return root.Find(full) ? kSuccess : Err(ERROR_FILE_NOT_FOUND);
    });
    if (r == kSuccess)
        *result = NewHandle(t, std::move(full), access);
    return r;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    std::u16string wide = WideName(subKey);
    return RegOpenKeyExW(key, subKey ? wide.c_str() : nullptr, options, access, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition)
{
    if (!result || !subKey)
        return Err(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    Target t;
    std::vector<std::u16string> full;
    if (LONG r = ResolveSubKey(key, subKey, t, full); r != kSuccess)
        return r;
    bool createdAny = false;
    LONG r = t.hive->Write([&](Key& root, bool& changed) {
        Key* k = KeyOf(root, t);
        if (!k)
            return Err(ERROR_KEY_DELETED);
        if (root.Find(full))
            return kSuccess;
        if (!(t.access & KEY_CREATE_SUB_KEY))
            return Err(ERROR_ACCESS_DENIED);
        for (size_t i = t.path.size(); i < full.size(); ++i) {
            bool created = false;
            k = &k->AddSubkey(full[i], &created);
            createdAny = createdAny || created;
        }
        changed = createdAny;
        return kSuccess;
    });
    if (r != kSuccess)
        return r;
    *result = NewHandle(t, std::move(full), access);
    if (disposition)
        *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return kSuccess;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition)
{
    std::u16string wide = WideName(subKey);
    return RegCreateKeyExW(key, subKey ? wide.c_str() : nullptr, reserved, nullptr, options, access, security,
                           result, disposition);
}

LONG RegCloseKey(HKEY key)
{
    if (key == HKEY_CURRENT_USER)
        return kSuccess;
    std::lock_guard<std::mutex> lock(HandlesMutex());
    if (!key || !Handles().erase(key))
        return Err(ERROR_INVALID_HANDLE);
    delete static_cast<KeyHandle*>(key);
    return kSuccess;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (reserved || (data && !dataSize))
        return Err(ERROR_INVALID_PARAMETER);
    Value v;
    if (LONG r = GetValue(key, name ? std::u16string_view(name) : std::u16string_view(), v); r != kSuccess)
        return r;
    return ReturnData(v.type, v.data, type, data, dataSize);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (reserved || (data && !dataSize))
        return Err(ERROR_INVALID_PARAMETER);
    Value v;
    if (LONG r = GetValue(key, WideName(name), v); r != kSuccess)
        return r;
    if (IsText(v.type)) {
        std::string narrow = win::Utf16ToUtf8(UnitsOf(v.data));
        v.data.assign(narrow.begin(), narrow.end());
    }
    return ReturnData(v.type, v.data, type, data, dataSize);
}

namespace {

LONG SetValue(HKEY key, std::u16string_view name, DWORD type, std::vector<uint8_t> bytes)
{
    if (name.size() > kMaxValueNameChars)
        return Err(ERROR_INVALID_PARAMETER);
    Target t;
    if (LONG r = Resolve(key, t); r != kSuccess)
        return r;
    if (!(t.access & KEY_SET_VALUE))
        return Err(ERROR_ACCESS_DENIED);
    return t.hive->Write([&](Key& root, bool& changed) {
        Key* k = KeyOf(root, t);
        if (!k)
            return Err(ERROR_KEY_DELETED);
        const Value* old = k->FindValue(name);
        changed = !old || old->type != type || old->data != bytes;
        if (changed)
            k->SetValue(name, type, std::move(bytes));
        return kSuccess;
    }, /*mustStore=*/true);
}

} // namespace

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!data && dataSize)
        return Err(ERROR_NOACCESS);
    std::vector<uint8_t> bytes(data, data + (data ? dataSize : 0));
    return SetValue(key, name ? std::u16string_view(name) : std::u16string_view(), type, std::move(bytes));
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!data && dataSize)
        return Err(ERROR_NOACCESS);
    std::vector<uint8_t> bytes(data, data + (data ? dataSize : 0));
    if (IsText(type))
        bytes = Utf16Bytes(win::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return SetValue(key, WideName(name), type, std::move(bytes));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name)
{
    Target t;
    if (LONG r = Resolve(key, t); r != kSuccess)
        return r;
    if (!(t.access & KEY_SET_VALUE))
        return Err(ERROR_ACCESS_DENIED);
    std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
    return t.hive->Write([&](Key& root, bool& changed) {
        Key* k = KeyOf(root, t);
        if (!k)
            return Err(ERROR_KEY_DELETED);
        changed = k->RemoveValue(n);
        return changed ? kSuccess : Err(ERROR_FILE_NOT_FOUND);
    });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (!subKey)
        return Err(ERROR_INVALID_PARAMETER);
    Target t;
    std::vector<std::u16string> full;
    if (LONG r = ResolveSubKey(key, subKey, t, full); r != kSuccess)
        return r;
    if (full.empty())
        return Err(ERROR_ACCESS_DENIED);
    return t.hive->Write([&](Key& root, bool& changed) {
        if (!KeyOf(root, t))
            return Err(ERROR_KEY_DELETED);
        const Key* k = root.Find(full);
        if (!k)
            return Err(ERROR_FILE_NOT_FOUND);
        if (!k->subkeys.empty())
            return Err(ERROR_ACCESS_DENIED);
        std::vector<std::u16string> parentPath(full.begin(), full.end() - 1);
        root.Find(parentPath)->RemoveSubkey(full.back());
        changed = true;
        return kSuccess;
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize)
{
    if (!name || !nameChars || reserved || (data && !dataSize))
        return Err(ERROR_INVALID_PARAMETER);
    Target t;
    if (LONG r = Resolve(key, t); r != kSuccess)
        return r;
    if (!(t.access & KEY_QUERY_VALUE))
        return Err(ERROR_ACCESS_DENIED);
    Value v;
    LONG r = t.hive->Read([&](const Key& root) {
        const Key* k = KeyOf(root, t);
        if (!k)
            return Err(ERROR_KEY_DELETED);
        if (index >= k->values.size())
            return Err(ERROR_NO_MORE_ITEMS);
        v = k->values[index];
        return kSuccess;
    });
    if (r != kSuccess)
        return r;
    if (*nameChars <= v.name.size())
        return Err(ERROR_MORE_DATA);
    v.name.copy(name, v.name.size());
    name[v.name.size()] = 0;
    *nameChars = static_cast<DWORD>(v.name.size());
    return ReturnData(v.type, v.data, type, data, dataSize);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, FILETIME* lastWriteTime)
{
    if (!name || !nameChars || reserved)
        return Err(ERROR_INVALID_PARAMETER);
    Target t;
    if (LONG r = Resolve(key, t); r != kSuccess)
        return r;
    if (!(t.access & KEY_ENUMERATE_SUB_KEYS))
        return Err(ERROR_ACCESS_DENIED);
    std::u16string sub;
    LONG r = t.hive->Read([&](const Key& root) {
        const Key* k = KeyOf(root, t);
        if (!k)
            return Err(ERROR_KEY_DELETED);
        if (index >= k->subkeys.size())
            return Err(ERROR_NO_MORE_ITEMS);
        sub = k->subkeys[index].name;
        return kSuccess;
    });
    if (r != kSuccess)
        return r;
    if (*nameChars <= sub.size())
        return Err(ERROR_MORE_DATA);
    sub.copy(name, sub.size());
    name[sub.size()] = 0;
    *nameChars = static_cast<DWORD>(sub.size());
    if (keyClass && classChars && *classChars)
        keyClass[0] = 0;
    if (classChars)
        *classChars = 0;
    return kSuccess;
}
