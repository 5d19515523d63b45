// A scripted MAPI library for the address-book reader's tests and fuzz target: registered as
// "MAPI32.DLL" in the process's named modules, it serves one session, one address book and the
// containers of a script. Every buffer it hands out is counted and must come back once through
// MAPIFreeBuffer; every interface counts its references. A stop event can be set from inside a chosen
// QueryRows call.
#pragma once

#include "AddInviteDlgs/MAPIEx2.h"
#include "platform/threads/Sync.h"
#include "platform/win/NamedModules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mapi_test {

// One property of a row: a text (Unicode or 8-bit by its tag's type), a number or bytes.
struct Prop {
    ULONG tag;
    std::u16string text;
    std::string text8;
    LONG number = 0;
};

inline Prop Text(ULONG tag, std::u16string text) { return Prop{tag, std::move(text), {}, 0}; }
inline Prop Text8(ULONG tag, std::string text) { return Prop{(tag & 0xFFFF0000) | PT_STRING8, {}, std::move(text), 0}; }
inline Prop Number(ULONG tag, LONG value) { return Prop{tag, {}, {}, value}; }
inline Prop EntryId(std::string id) { return Prop{PR_ENTRYID, {}, std::move(id), 0}; }

using Row = std::vector<Prop>;

// A mail user row: display type 0, address type (none when empty and `withType` is off), e-mail, name.
inline Row MailUser(const std::u16string& name, const std::u16string& email, const std::u16string& type = u"SMTP",
                    bool withName = true)
{
    Row r{Number(PR_DISPLAY_TYPE, DT_MAILUSER)};
    if (!type.empty())
        r.push_back(Text(PR_ADDRTYPE_W, type));
    r.push_back(Text(PR_EMAIL_ADDRESS_W, email));
    if (withName)
        r.push_back(Text(PR_DISPLAY_NAME_W, name));
    return r;
}

struct Container {
    std::string entryId = "c";   // empty: the search-path row has no entry id
    bool opens = true;
    bool hasTable = true;
    std::optional<ULONG> promised; // the row count the table tells (default: the rows it has)
    size_t batch = 1000;           // rows a QueryRows answers at most
    std::vector<Row> rows;
};

class Library {
public:
    std::vector<Container> containers;
    bool logonFails = false;
    bool initializeFails = false;
    // Which exports exist (all by default).
    std::set<std::string> missing;
    // Set this event inside QueryRows call number `stopAtQuery` (1-based; 0: never).
    HANDLE stopEvent = nullptr;
    int stopAtQuery = 0;
    // Runs inside every QueryRows call, on the reading thread (a slow address book).
    std::function<void()> onQuery;

    int logons = 0, initializes = 0, uninitializes = 0, queries = 0, doubleFrees = 0;
    ULONG lastLogonFlags = 0, lastBookFlags = 0, lastPathFlags = 0;
    std::set<void*> buffers;
    int liveObjects = 0;

    static Library*& Current()
    {
        static Library* current = nullptr;
        return current;
    }

    Library()
    {
        Current() = this;
        Register();
    }
    ~Library()
    {
        win::UnregisterNamedModule(u"MAPI32.DLL");
        for (void* b : buffers)
            std::free(b);
        Current() = nullptr;
    }
    // Registers the module again with the exports not named in `missing`.
    void Register()
    {
        win::ModuleExports exports;
        const std::pair<const char*, FARPROC> all[] = {
            {"MAPILogonEx", reinterpret_cast<FARPROC>(&LogonEx)},
            {"MAPIFreeBuffer", reinterpret_cast<FARPROC>(&FreeBuffer)},
            {"MAPIInitialize", reinterpret_cast<FARPROC>(&Initialize)},
            {"MAPIUninitialize", reinterpret_cast<FARPROC>(&Uninitialize)},
            {"FreeProws@4", reinterpret_cast<FARPROC>(&FreeProws)},
            {"PpropFindProp@12", reinterpret_cast<FARPROC>(&PpropFindProp)},
            {"LpValFindProp@12", reinterpret_cast<FARPROC>(&LpValFindProp)},
        };
        for (const auto& [name, address] : all)
            if (!missing.count(name))
                exports.emplace_back(name, address);
        win::RegisterNamedModule(u"MAPI32.DLL", std::move(exports));
    }

    void* Allocate(size_t size)
    {
        void* p = std::calloc(1, size ? size : 1);
        buffers.insert(p);
        return p;
    }

    // A row set of `rows` as MAPI lays it out: the set, and one property array a row (its texts in the
    // same buffer).
    SRowSet* MakeRowSet(const std::vector<Row>& rows)
    {
        auto* set = static_cast<SRowSet*>(Allocate(sizeof(SRowSet) + (rows.empty() ? 0 : rows.size() - 1) * sizeof(SRow)));
        set->cRows = static_cast<ULONG>(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            size_t extra = 0;
            for (const Prop& p : rows[i])
                extra += (p.text.size() + 1) * sizeof(WCHAR) + p.text8.size() + 1;
            auto* props = static_cast<SPropValue*>(Allocate(rows[i].size() * sizeof(SPropValue) + extra + 8));
            BYTE* tail = reinterpret_cast<BYTE*>(props + rows[i].size());
            for (size_t k = 0; k < rows[i].size(); ++k) {
                const Prop& p = rows[i][k];
                SPropValue& v = props[k];
                v.ulPropTag = p.tag;
                switch (PropType(p.tag)) {
                case PT_UNICODE: {
                    auto* w = reinterpret_cast<WCHAR*>(tail);
                    std::memcpy(w, p.text.c_str(), (p.text.size() + 1) * sizeof(WCHAR));
                    v.Value.lpszW = w;
                    tail += (p.text.size() + 1) * sizeof(WCHAR);
                    break;
                }
                case PT_STRING8:
                case PT_BINARY: {
                    auto* a = reinterpret_cast<char*>(tail);
                    std::memcpy(a, p.text8.c_str(), p.text8.size() + 1);
                    if (PropType(p.tag) == PT_BINARY) {
                        v.Value.bin.cb = static_cast<ULONG>(p.text8.size());
                        v.Value.bin.lpb = reinterpret_cast<BYTE*>(a);
                    } else {
                        v.Value.lpszA = a;
                    }
                    tail += p.text8.size() + 1;
                    break;
                }
                default:
                    v.Value.l = p.number;
                }
            }
            set->aRow[i].cValues = static_cast<ULONG>(rows[i].size());
            set->aRow[i].lpProps = props;
        }
        return set;
    }

private:
    template <typename I> struct Object : I {
        ULONG refs = 1;
        Object() { ++Current()->liveObjects; }
        virtual ~Object() { --Current()->liveObjects; }
        HRESULT QueryInterface(REFIID iid, void** out) override
        {
            *out = nullptr;
            if (iid == Iid()) {
                AddRef();
                *out = this;
                return S_OK;
            }
            return E_NOINTERFACE;
        }
        virtual IID Iid() const { return GUID{}; }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override
        {
            const ULONG left = --refs;
            if (left == 0)
                delete this;
            return left;
        }
    };

    struct Table : Object<IMAPITable> {
        const Container& c;
        size_t next = 0;
        explicit Table(const Container& container) : c(container) {}
        HRESULT GetRowCount(ULONG, ULONG* count) override
        {
            *count = c.promised ? *c.promised : static_cast<ULONG>(c.rows.size());
            return S_OK;
        }
        HRESULT QueryRows(LONG rowCount, ULONG, SRowSet** rows) override
        {
            Library& lib = *Current();
            if (++lib.queries == lib.stopAtQuery && lib.stopEvent)
                SetEvent(lib.stopEvent);
            if (lib.onQuery)
                lib.onQuery();
            const size_t n = std::min({static_cast<size_t>(std::max<LONG>(rowCount, 0)), c.batch, c.rows.size() - next});
            *rows = lib.MakeRowSet(std::vector<Row>(c.rows.begin() + static_cast<ptrdiff_t>(next),
                                                    c.rows.begin() + static_cast<ptrdiff_t>(next + n)));
            next += n;
            return S_OK;
        }
    };

    struct Box : Object<IMAPIContainer> {
        const Container& c;
        explicit Box(const Container& container) : c(container) {}
        IID Iid() const override { return IID_IMAPIContainer; }
        HRESULT GetContentsTable(ULONG, IMAPITable** table) override
        {
            *table = c.hasTable ? new Table(c) : nullptr;
            return c.hasTable ? S_OK : E_FAIL;
        }
    };

    struct Book : Object<IAddrBook> {
        HRESULT OpenEntry(ULONG size, const BYTE* id, const IID*, ULONG, ULONG* type, IUnknown** opened) override
        {
            *opened = nullptr;
            const std::string key(reinterpret_cast<const char*>(id), size);
            for (const Container& c : Current()->containers)
                if (c.entryId == key && c.opens) {
                    *type = 4;
                    *opened = new Box(c);
                    return S_OK;
                }
            return E_FAIL;
        }
        HRESULT GetSearchPath(ULONG flags, SRowSet** path) override
        {
            Library& lib = *Current();
            lib.lastPathFlags = flags;
            std::vector<Row> rows;
            for (const Container& c : lib.containers)
                rows.push_back(c.entryId.empty() ? Row{Number(PR_DISPLAY_TYPE, 0)} : Row{EntryId(c.entryId)});
            *path = lib.MakeRowSet(rows);
            return S_OK;
        }
    };

    struct Session : Object<IMAPISession> {
        HRESULT OpenAddressBook(ULONG_PTR, const IID*, ULONG flags, IAddrBook** book) override
        {
            Current()->lastBookFlags = flags;
            *book = new Book;
            return S_OK;
        }
        HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override { return S_OK; }
    };

    static HRESULT LogonEx(ULONG_PTR, const WCHAR*, const WCHAR*, ULONG flags, IMAPISession** session)
    {
        Library& lib = *Current();
        ++lib.logons;
        lib.lastLogonFlags = flags;
        if (lib.logonFails)
            return E_FAIL;
        *session = new Session;
        return S_OK;
    }
    static ULONG FreeBuffer(void* buffer)
    {
        Library& lib = *Current();
        if (!buffer)
            return 0;
        if (!lib.buffers.erase(buffer)) {
            ++lib.doubleFrees;
            return 0x80070057;
        }
        std::free(buffer);
        return 0;
    }
    static HRESULT Initialize(void*)
    {
        ++Current()->initializes;
        return Current()->initializeFails ? E_FAIL : S_OK;
    }
    static void Uninitialize() { ++Current()->uninitializes; }
    static void FreeProws(SRowSet*) {}
    static SPropValue* PpropFindProp(SPropValue*, ULONG, ULONG) { return nullptr; }
    // MAPI finds a property by its id, whatever its type.
    static SPropValue* LpValFindProp(ULONG tag, ULONG count, SPropValue* props)
    {
        for (ULONG i = 0; props && i < count; ++i)
            if (PropId(props[i].ulPropTag) == PropId(tag))
                return &props[i];
        return nullptr;
    }
};

} // namespace mapi_test
