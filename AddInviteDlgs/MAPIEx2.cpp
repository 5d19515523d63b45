#include "AddInviteDlgs/MAPIEx2.h"

#include "platform/threads/Sync.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

namespace {

const LogSite* Site() { return LOG_SITE_NAMED("addf", u"MAPIEx2", LOG_INFO); }

// The process-wide entry points, filled by the loader, cleared when loading fails.
struct EntryPoints {
    MAPILOGONEX logonEx = nullptr;
    MAPIFREEBUFFER freeBuffer = nullptr;
    MAPIINITIALIZE initialize = nullptr;
    MAPIUNINITIALIZE uninitialize = nullptr;
    FREEPROWS freeProws = nullptr;
    PPROPFINDPROP propFindProp = nullptr;
    LPVALFINDPROP valFindProp = nullptr;
};

EntryPoints g_mapi;

// Releases an interface on every way out of a step.
template <typename I> struct Held {
    I* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

LONG HandleValue(HANDLE h) { return static_cast<LONG>(reinterpret_cast<intptr_t>(h)); }

} // namespace

CMAPIEx2::CMAPIEx2(HANDLE stopEvent) : m_hStopEvent(stopEvent)
{
    LoadEntryPoints();
    if (m_bLoaded && SUCCEEDED(MAPIInitialize(nullptr)))
        m_bInitialized = TRUE;
}

CMAPIEx2::~CMAPIEx2()
{
    if (m_bInitialized)
        MAPIUninitialize();
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
}

void CMAPIEx2::LoadEntryPoints()
{
    m_bLoaded = FALSE;
    g_mapi = {};
    m_hLibrary = LoadLibraryW(u"MAPI32.DLL");
    if (!m_hLibrary)
        return;
    EntryPoints found;
    found.logonEx = reinterpret_cast<MAPILOGONEX>(GetProcAddress(m_hLibrary, "MAPILogonEx"));
    found.freeBuffer = reinterpret_cast<MAPIFREEBUFFER>(GetProcAddress(m_hLibrary, "MAPIFreeBuffer"));
    found.initialize = reinterpret_cast<MAPIINITIALIZE>(GetProcAddress(m_hLibrary, "MAPIInitialize"));
    found.uninitialize = reinterpret_cast<MAPIUNINITIALIZE>(GetProcAddress(m_hLibrary, "MAPIUninitialize"));
    found.freeProws = reinterpret_cast<FREEPROWS>(GetProcAddress(m_hLibrary, "FreeProws@4"));
    found.propFindProp = reinterpret_cast<PPROPFINDPROP>(GetProcAddress(m_hLibrary, "PpropFindProp@12"));
    found.valFindProp = reinterpret_cast<LPVALFINDPROP>(GetProcAddress(m_hLibrary, "LpValFindProp@12"));
    // All seven or none: the library stays loaded until the destructor frees it.
    if (found.logonEx && found.freeBuffer && found.initialize && found.uninitialize && found.freeProws &&
        found.propFindProp && found.valFindProp) {
        g_mapi = found;
        m_bLoaded = TRUE;
    }
}

bool CMAPIEx2::EntryPointsLoaded() { return g_mapi.freeBuffer != nullptr; }

HRESULT CMAPIEx2::CanRead()
{
    CMAPIEx2 probe(nullptr);
    return probe.IsLoaded() ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT CMAPIEx2::MAPILogonEx(ULONG_PTR uiParam, const WCHAR* profile, const WCHAR* password, ULONG flags,
                              IMAPISession** session)
{
    if (!g_mapi.logonEx)
        return E_FAIL;
    try {
        return g_mapi.logonEx(uiParam, profile, password, flags, session);
    } catch (...) {
        return E_FAIL;
    }
}

ULONG CMAPIEx2::MAPIFreeBuffer(void* buffer)
{
    if (!g_mapi.freeBuffer)
        return 0xFFFFFFFF;
    try {
        return g_mapi.freeBuffer(buffer);
    } catch (...) {
        return 0xFFFFFFFF;
    }
}

HRESULT CMAPIEx2::MAPIInitialize(void* init) { return g_mapi.initialize ? g_mapi.initialize(init) : E_FAIL; }

void CMAPIEx2::MAPIUninitialize()
{
    if (g_mapi.uninitialize)
        g_mapi.uninitialize();
}

SPropValue* CMAPIEx2::LpValFindProp(ULONG tag, ULONG count, SPropValue* props)
{
    if (!g_mapi.valFindProp)
        return nullptr;
    try {
        return g_mapi.valFindProp(tag, count, props);
    } catch (...) {
        return nullptr;
    }
}

std::u16string CMAPIEx2::PropText(const SPropValue* value)
{
    if (!value)
        return {};
    switch (PropType(value->ulPropTag)) {
    case PT_UNICODE:
        return value->Value.lpszW ? std::u16string(value->Value.lpszW) : std::u16string();
    case PT_STRING8:
        return value->Value.lpszA ? win::Utf8ToUtf16(value->Value.lpszA) : std::u16string();
    default:
        return {};
    }
}

bool CMAPIEx2::Stopped() const { return m_hStopEvent && WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0; }

bool CMAPIEx2::GetRecipients(CImportContactUsers* users)
{
    if (Stopped())
        return false;
    if (!m_bInitialized || !users)
        return false;
    try {
        Held<IMAPISession> session;
        if (FAILED(MAPILogonEx(0, nullptr, nullptr, kMapiLogonFlags, &session.p)) || !session.p)
            return false;
        Held<IAddrBook> book;
        if (FAILED(session.p->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &book.p)) || !book.p)
            return false;
        MapiBufferPtr<SRowSet> path;
        if (FAILED(book.p->GetSearchPath(MAPI_UNICODE, &path)))
            return false;
        const ULONG rows = path ? path->cRows : 0;
        for (ULONG i = 0; i < rows; ++i) {
            if (Stopped())
                return false;
            LogWrite(Site(), u"CMAPIEx2::GetRecipients - TEST_EXIT [%ld]", HandleValue(m_hStopEvent));
            HandleEntry(path->aRow[i], book.p, users);
        }
        return true;
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("addf", u"MAPIEx2", LOG_ERROR), u"CMAPIEx2::GetRecipients");
        return false;
    }
}

bool CMAPIEx2::HandleEntry(const SRow& row, IAddrBook* addressBook, CImportContactUsers* users)
{
    LogWrite(Site(), u"CMAPIEx2::HandleEntry()");
    if (Stopped() || !addressBook)
        return false;
    try {
        const SPropValue* entryId = LpValFindProp(PR_ENTRYID, row.cValues, row.lpProps);
        if (!entryId)
            return false;
        LogWrite(Site(), u"CMAPIEx2::HandleEntry() - open entry");
        ULONG objectType = 0;
        Held<IUnknown> opened;
        if (FAILED(addressBook->OpenEntry(entryId->Value.bin.cb, entryId->Value.bin.lpb, nullptr, 0, &objectType,
                                          &opened.p)))
            return false;
        LogWrite(Site(), u"CMAPIEx2::HandleEntry() - get contents table");
        Held<IMAPIContainer> container;
        if (opened.p)
            opened.p->QueryInterface(IID_IMAPIContainer, reinterpret_cast<void**>(&container.p));
        if (!container.p) {
            LogWrite(Site(), u"CMAPIEx2::HandleEntry() - pABContainer is NULL");
            return false;
        }
        Held<IMAPITable> table;
        container.p->GetContentsTable(0, &table.p);
        if (!table.p) {
            LogWrite(Site(), u"CMAPIEx2::HandleEntry() - spMAPITable is NULL");
            return false;
        }
        LogWrite(Site(), u"CMAPIEx2::HandleEntry() - get row count");
        ULONG count = 0;
        if (FAILED(table.p->GetRowCount(0, &count)))
            return false;
        LogWrite(Site(), u"CMAPIEx2::HandleEntry() - get rows count [%ld]", static_cast<LONG>(count));
        if (count == 0)
            return true;
        LogWrite(Site(), u"CMAPIEx2::HandleEntry() - query rows");
        ULONG fetched = 0;
        while (fetched < count) {
            MapiBufferPtr<SRowSet> batch;
            if (FAILED(table.p->QueryRows(static_cast<LONG>(count - fetched), 0, &batch)))
                return false;
            if (!batch || batch->cRows == 0)
                break;
            fetched += batch->cRows;
            for (ULONG i = 0; i < batch->cRows; ++i) {
                if (Stopped())
                    return false;
                LogWrite(Site(), u"CMAPIEx2::HandleEntry - TEST_EXIT [%ld]", HandleValue(m_hStopEvent));
                LogWrite(Site(), u"CMAPIEx2::HandleEntry() - find property PR_DISPLAY_TYPE");
                const SRow& r = batch->aRow[i];
                const SPropValue* type = LpValFindProp(PR_DISPLAY_TYPE, r.cValues, r.lpProps);
                if (!type)
                    continue;
                if (type->Value.l == DT_MAILUSER) {
                    LogWrite(Site(), u"CMAPIEx2::HandleEntry() - adding recipient");
                    if (!AddRecipient(r, users))
                        return false;
                } else if (type->Value.l == DT_DISTLIST || type->Value.l == DT_PRIVATE_DISTLIST) {
                    // A list is not opened: its members are not this container's people.
                    LogWrite(Site(), u"CMAPIEx2::HandleEntry() --->found distribution list");
                    LogWrite(Site(), u"CMAPIEx2::HandleEntry() <---end distribution list");
                }
            }
        }
        return true;
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("addf", u"MAPIEx2", LOG_ERROR), u"CMAPIEx2::HandleEntry");
        return false;
    }
}

bool CMAPIEx2::AddRecipient(const SRow& row, CImportContactUsers* users)
{
    if (Stopped())
        return false;
    try {
        CObjPtr<CImportContactUser> user(new CImportContactUser);
        LogWrite(Site(), u"CMAPIEx2::AddRecipient() - FindProperty PR_ADDRTYPE");
        const SPropValue* addressType = LpValFindProp(PR_ADDRTYPE_W, row.cValues, row.lpProps);
        bool takeEmail = false;
        if (!addressType) {
            LogWrite(Site(), u"CMAPIEx2::AddRecipient() - FindProperty PR_EMAIL_ADDRESS we assume it is SMTP");
            takeEmail = true;
        } else {
            const std::u16string type = PropText(addressType);
            if (win::WStrICmp(type.c_str(), u"SMTP") == 0) {
                LogWrite(Site(), u"CMAPIEx2::AddRecipient() - FindProperty PR_EMAIL_ADDRESS since it is an SMTP");
                takeEmail = true;
            } else if (win::WStrICmp(type.c_str(), u"EX") == 0) {
                LogWrite(Site(), u"CMAPIEx2::AddRecipient() - it is an exchange - ignoring");
            }
        }
        if (takeEmail)
            if (const SPropValue* email = LpValFindProp(PR_EMAIL_ADDRESS_W, row.cValues, row.lpProps)) {
                user->SetEmail(PropText(email));
                LogWrite(Site(), u"CMAPIEx2::AddRecipient() - get email address [%s]", user->m_sEmail.c_str());
            }
        LogWrite(Site(), u"CMAPIEx2::AddRecipient() - FindProperty PR_DISPLAY_NAME");
        const SPropValue* name = LpValFindProp(PR_DISPLAY_NAME_W, row.cValues, row.lpProps);
        if (!name)
            return false;
        user->m_sDisplayName = PropText(name);
        LogWrite(Site(), u"CMAPIEx2::AddRecipient() - get mail display name [%s]", user->m_sDisplayName.c_str());
        if (!user->m_sEmail.empty() && users)
            users->SetAt(user->m_sEmail, user);
        return true;
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("addf", u"MAPIEx2", LOG_ERROR), u"CMAPIEx2::AddRecipient");
        return false;
    }
}
